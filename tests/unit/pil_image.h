#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Python's PIL (tests/unit/pil_image.py), run as an independent reader of picture files.

struct PilPicture {
    QString format;  // PIL's name of the file format ("BMP", "PNG")
    QString mode;    // PIL's pixel mode ("RGB", "P", ...)
    int width = 0;
    int height = 0;
    QByteArray rgb;  // the pixels as RGB bytes (RGBA from PilReadRgba), top row first
    QString error;   // what went wrong; empty when the file was read
};

// The picture file as PIL reads it.
PilPicture PilRead(const QString& path);

// The same with the pixels as RGBA bytes: transparent colours of the file as alpha, 16-bit
// samples cut to their high byte.
PilPicture PilReadRgba(const QString& path);

// Empty when the frame file shows the block xs..xe x ys..ye of the source picture file
// (transparent parts over black, pixels outside the source black), each channel within
// the tolerance; else what differs.
QString PilCompareCrop(const QString& frame, const QString& source, int xs, int ys, int xe, int ye,
                       int tolerance = 0);
