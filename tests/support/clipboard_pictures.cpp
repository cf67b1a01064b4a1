/*
 * Makes the test pictures, either computed from the coordinates or drawn from a seeded generator,
 * and encodes them in memory. PictureCases derives its variants from one small pattern and pairs
 * the encoded bytes of each with the picture they came from, which SamePixels can then compare
 * with a decoded one.
 */
#include "tests/support/clipboard_pictures.h"

#include <QBuffer>
#include <random>

QRgb PatternColour(int x, int y) {
    // Pixel (1, 2) gives red 54, green 150 and blue 205. Green wraps at y = 4 (270 becomes 14) but
    // cannot reach 0, since y * 60 + 30 is never a multiple of 4.
    return qRgb((x * 40 + y * 7) % 256, (y * 60 + 30) % 256, (x * 25 + y * 90) % 256);
}

QImage PatternPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            picture.setPixel(x, y, PatternColour(x, y));
        }
    }
    return picture;
}

QImage NoisePicture(int w, int h, uint32_t seed) {
    QImage picture(w, h, QImage::Format_RGB32);
    // The standard fixes the sequence of mt19937, so a seed gives the same picture on every run.
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The top byte stays 0xFF, the opaque form of an RGB32 pixel; the noise fills the
            // other three.
            line[x] = 0xFF000000u | (random() & 0xFFFFFFu);
        }
    }
    return picture;
}

QByteArray EncodedPicture(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

std::vector<ClipboardPictureCase> PictureCases() {
    const QImage rgb = PatternPicture(23, 17);
    QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
    // One fully transparent and one half transparent pixel; ARGB32 is not premultiplied, so both
    // keep their colour.
    alpha.setPixel(0, 0, qRgba(10, 20, 30, 0));
    alpha.setPixel(1, 0, qRgba(10, 20, 30, 128));
    const QImage palette = rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const QImage mono = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The expected picture is the one already converted, so colours lost in going to a palette or
    // to 1 bit do not count as differences.
    const auto png = [](const char* what, const QImage& picture) {
        return ClipboardPictureCase{what, QStringLiteral("image/png"),
                                    EncodedPicture(picture, "PNG"), picture};
    };
    const auto bmp = [](const char* what, const QImage& picture) {
        return ClipboardPictureCase{what, QStringLiteral("image/bmp"),
                                    EncodedPicture(picture, "BMP"), picture};
    };
    return {
        png("PNG 24 bits", rgb),
        png("PNG with alpha", alpha),
        png("PNG palette", palette),
        png("PNG 16 bits a channel", rgb.convertToFormat(QImage::Format_RGBA64)),
        png("PNG grey", rgb.convertToFormat(QImage::Format_Grayscale8)),
        png("PNG 1 bit", mono),
        bmp("BMP 24 bits", rgb),
        bmp("BMP 8 bits", palette),
        bmp("BMP 1 bit", mono),
        {"PPM (another image type)", QStringLiteral("image/x-portable-pixmap"),
         EncodedPicture(rgb, "PPM"), rgb},
    };
}

bool SamePixels(const QImage& a, const QImage& b) {
    // Both go to ARGB32 first, because a reader may return another pixel format than the one that
    // was encoded.
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
