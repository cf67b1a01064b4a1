#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

// Pictures for the clipboard tests: patterns in the formats and depths programs copy.

// A w x h pattern whose every pixel differs from its neighbours.
QImage PatternPicture(int w, int h);

// A w x h picture of noise (seeded), which compresses badly: a large transfer.
QImage NoisePicture(int w, int h, uint32_t seed);

// The picture encoded by Qt's writer ("PNG", "BMP", "GIF" ...).
QByteArray EncodedPicture(const QImage& picture, const char* format);

struct ClipboardPictureCase {
    const char* what;
    QString mimeType;
    QByteArray bytes;
    QImage expected;  // what reading the bytes must give, pixel for pixel
};

// PNG of every bit depth and colour type, BMP of 1, 8 and 24 bits, and PPM.
std::vector<ClipboardPictureCase> PictureCases();

// True when both have the same size and the same colours (alpha included) everywhere.
bool SamePixels(const QImage& a, const QImage& b);
