#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <vector>

// Test pictures for the clipboard and window tests: patterns in the formats and depths
// programs copy.

// The colour of pixel (x, y) of a pattern: unlike its neighbours' in every channel that
// moves, never pure red (its green is never 0).
QRgb PatternColour(int x, int y);

// A w x h pattern (Format_RGB32) of PatternColour.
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
