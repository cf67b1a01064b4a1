/*
 * Computes test pictures from x, y and k alone, so a test can make the expected frame again at any
 * time. RgbBytes brings a picture into the byte layout of the decoded movie frames, and Psnr then
 * measures how far two such byte strings differ.
 */
#include "tests/support/test_frames.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QImage DetailedFrame(int width, int height, int k) {
    QImage image(width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic, so overflow wraps by rule. Without the + 1, the top left pixel
            // of frame 0 would hash to 0.
            uint32_t h = static_cast<uint32_t>(x) * 73856093u ^
                         static_cast<uint32_t>(y) * 19349663u ^
                         static_cast<uint32_t>(k + 1) * 83492791u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            // Format_BGR888 stores blue first, then green, then red; each takes another byte of
            // the hash.
            line[3 * x] = static_cast<uchar>(h);
            line[3 * x + 1] = static_cast<uchar>(h >> 8);
            line[3 * x + 2] = static_cast<uchar>(h >> 16);
        }
    }
    return image;
}

QImage SmoothFrame(int width, int height, int k) {
    QImage image(width, height, QImage::Format_BGR888);
    const double spotX = (k * 5) % width;
    const double spotY = (k * 3) % height;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - spotX, y - spotY);
            // A raised cosine: 50 at the centre, 25 at distance 6 and 0 at 12, so the spot has no
            // hard edge.
            const double spot = d < 12 ? 25 * (1 + std::cos(std::numbers::pi * d / 12)) : 0;
            const auto level = [](double v) {
                return static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L));
            };
            // Blue stays within 30 to 180, green and red within 68 to 238, so the clamp cuts
            // nothing off.
            line[3 * x] = level(80 + 50 * std::sin((x + y) / 31.0 + k / 5.0) + spot);
            line[3 * x + 1] = level(128 + 60 * std::cos(y / 17.0 - k / 9.0) + spot);
            line[3 * x + 2] = level(128 + 60 * std::sin(x / 23.0 + k / 7.0) + spot);
        }
    }
    return image;
}

QByteArray RgbBytes(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    bytes.reserve(qsizetype{rgb.width()} * rgb.height() * 3);
    // Copied row by row because QImage pads rows to 4 bytes: 3 pixels are 9 bytes in a 12-byte
    // row.
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

double Psnr(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size() || a.isEmpty())
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Through uchar first, since a signed char would turn 200 into -56.
        const double d = static_cast<uchar>(a[i]) - static_cast<uchar>(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99;
    // A mean squared error of 1 gives about 48.1 dB; the zero case has returned above, before it
    // could divide.
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}
