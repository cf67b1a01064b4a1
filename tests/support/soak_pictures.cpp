/*
 * Draws the numbered pictures and reads their numbers back. The background is drawn once and
 * shared; each picture is that background plus a moving square and a stamp. SoakPicture draws on a
 * new copy, while SoakPictures repairs and redraws two buffers in turn. DrawStamp and ReadStamp
 * must agree on bit order and block positions.
 */
#include "tests/support/soak_pictures.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace {

// A desktop: a light background, a few windows with title bars and lines of text.
QImage Background() {
    QImage picture(kSoakPictureWidth, kSoakPictureHeight, QImage::Format_RGB32);
    picture.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter painter(&picture);
    const QRect windows[] = {{120, 140, 900, 620}, {700, 300, 1000, 700}, {60, 760, 600, 280}};
    int shade = 0;
    for (const QRect& window : windows) {
        painter.fillRect(window, QColor(0xf0, 0xf0, 0xf0));
        painter.fillRect(window.x(), window.y(), window.width(), 28,
                         QColor(0x20 + shade, 0x30, 0x60));
        painter.setPen(QColor(0x20, 0x20, 0x20));
        for (int line = 0; line * 22 + 60 < window.height(); ++line) {
            painter.drawText(window.x() + 12, window.y() + 60 + line * 22,
                             QStringLiteral("%1: the quick brown fox jumps over the lazy dog")
                                 .arg(line * 7 + shade));
        }
        shade += 40;
    }
    return picture;
}

void DrawStamp(QImage& picture, int k) {
    // For k = 5 the low half is 0x0005 and the high half 0xfffa.
    const uint32_t bits = (k & 0xffffu) | ((~k & 0xffffu) << kStampBits);
    for (int i = 0; i < 2 * kStampBits; ++i) {
        const QRgb colour = (bits >> i) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = kStampTop; y < kStampTop + kStampBlock; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            std::fill_n(row + kStampLeft + i * kStampBlock, kStampBlock, colour);
        }
    }
}

// Drawn at the first call, which paints text and so needs a QGuiApplication by then.
const QImage& TheBackground() {
    static const QImage background = Background();
    return background;
}

// x runs from 64 to 1823 and y from 128 to 983, so the square stays inside the picture and below
// the stamp, which ends at row 64. For k = 100 it lies at (1364, 828).
QRect Square(int k) {
    constexpr int kSide = 96;
    return {64 + (k * 13) % (kSoakPictureWidth - 64 - kSide),
            128 + (k * 7) % (kSoakPictureHeight - 128 - kSide), kSide, kSide};
}

// Draws what changes from picture to picture: the square and the stamp.
void DrawChanges(QImage& picture, int k) {
    // The temporary painter ends with this statement, before DrawStamp writes to the rows
    // directly.
    QPainter(&picture).fillRect(Square(k), QColor::fromHsv((k * 5) % 360, 200, 230));
    DrawStamp(picture, k);
}

}  // namespace

QImage SoakPicture(int k) {
    QImage picture = TheBackground().copy();
    DrawChanges(picture, k);
    return picture;
}

SoakPictures::SoakPictures() : buffers_{TheBackground().copy(), TheBackground().copy()} {}

QImage SoakPictures::Picture(int k) {
    QImage& buffer = buffers_[k % 2];
    // Null until the buffer's first square; the buffer is plain background then, so the restore
    // changes nothing. The old stamp needs no restore, as DrawStamp repaints all its blocks.
    QRect& square = squares_[k % 2];
    // The background where the buffer's last square was.
    QPainter(&buffer).drawImage(square.topLeft(), TheBackground(), square);
    square = Square(k);
    DrawChanges(buffer, k);
    return buffer;
}

int ReadStamp(const uchar* middleRow, int bytesPerPixel, int scale) {
    uint32_t bits = 0;
    for (int i = 0; i < 2 * kStampBits; ++i) {
        // The middle of block i: for i = 0 it is 48 at full size and 6 at scale 8.
        const int x = (kStampLeft + i * kStampBlock + kStampBlock / 2) / scale;
        const uchar* pixel = middleRow + x * bytesPerPixel;
        const int sum = pixel[0] + pixel[1] + pixel[2];
        // White needs a channel average above 192 and black one below 64; anything between is
        // unreadable.
        if (sum > 3 * 192) {
            bits |= 1u << i;
        } else if (sum >= 3 * 64) {
            return -1;
        }
    }
    const uint32_t k = bits & 0xffffu;
    // A row all black or all white fails here, since its two halves are equal instead of inverted.
    return (bits >> kStampBits) == (~k & 0xffffu) ? static_cast<int>(k) : -1;
}
