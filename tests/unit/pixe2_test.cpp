/*
 * Tests MakeDib24, which turns a QImage in place into 24-bit BGR rows padded to four bytes. A
 * computed colour pattern is drawn, converted to each source format and passed in, then the bytes
 * are compared with the same pattern computed again. Further cases cover a bitmap already in the
 * target format, translucent pixels and a null image.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "util/Pixe2.h"

namespace {

// Colours every source format can hold exactly (each channel 0 or 255).
const QRgb kPalette[] = {0xFF000000, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00,
                         0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

QRgb expectedAt(int x, int y, bool monochrome) {
    // Neighbouring pixels differ, in monochrome too, so shifted rows or columns show up. At x=2,
    // y=1 the index is 11 % 8 = 3, green; in monochrome 3 % 2 = 1, white.
    const int i = (x * 3 + y * 5) % 8;
    return monochrome ? kPalette[i % 2] : kPalette[i];
}

QImage referencePicture(int w, int h, bool monochrome) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, expectedAt(x, y, monochrome));
        }
    }
    return image;
}

// Reads the 24-bit rows byte by byte: blue, green, red.
void expectDib24(const QImage& image, int w, int h, bool monochrome) {
    // A failed ASSERT leaves only this helper, so the caller goes on to its next size.
    ASSERT_EQ(image.format(), QImage::Format_BGR888);
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    // Rounds up to four bytes: width 5 takes 15 bytes and is padded to 16, width 33 takes 99 and
    // is padded to 100.
    EXPECT_EQ(image.bytesPerLine(), (w * 3 + 3) / 4 * 4);
    for (int y = 0; y < h; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const QRgb c = expectedAt(x, y, monochrome);
            ASSERT_EQ(row[3 * x + 0], qBlue(c)) << x << "," << y;
            ASSERT_EQ(row[3 * x + 1], qGreen(c)) << x << "," << y;
            ASSERT_EQ(row[3 * x + 2], qRed(c)) << x << "," << y;
        }
    }
}

TEST(MakeDib24, KeepsThePictureFromEveryClipboardFormat) {
    const struct {
        QImage::Format format;
        bool monochrome;
    } formats[] = {
        {QImage::Format_Mono, true},      {QImage::Format_MonoLSB, true},
        {QImage::Format_Indexed8, false}, {QImage::Format_RGB16, false},
        {QImage::Format_RGB555, false},   {QImage::Format_RGB32, false},
        {QImage::Format_ARGB32, false},   {QImage::Format_ARGB32_Premultiplied, false},
        {QImage::Format_RGB888, false},   {QImage::Format_BGR888, false},
        {QImage::Format_RGBA8888, false},
    };
    for (const auto& f : formats) {
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {5, 4}, {33, 7}}) {
            SCOPED_TRACE(testing::Message() << "format " << f.format << " size " << w << "x" << h);
            QImage image = referencePicture(w, h, f.monochrome).convertToFormat(f.format);
            ASSERT_EQ(image.format(), f.format);
            MakeDib24(image);
            expectDib24(image, w, h, f.monochrome);
        }
    }
}

TEST(MakeDib24, LeavesA24BitBitmapAsItIs) {
    QImage image = referencePicture(5, 3, false).convertToFormat(QImage::Format_BGR888);
    // constBits does not detach, so an equal pointer after the call means the pixels stayed in the
    // same memory.
    const uchar* before = image.constBits();
    const QByteArray bytes(reinterpret_cast<const char*>(before), image.sizeInBytes());
    MakeDib24(image);
    EXPECT_EQ(image.constBits(), before);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()),
              bytes);
}

TEST(MakeDib24, ShowsTranslucentPixelsOverBlack) {
    for (auto format : {QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage image(2, 1, QImage::Format_ARGB32);
        // Over black each channel is scaled by alpha / 255: red 255 becomes 128 and green 128
        // becomes about 64.25, hence the tolerance of 1. The second pixel has alpha 0, so its
        // colour must vanish.
        image.setPixel(0, 0, qRgba(255, 128, 0, 128));
        image.setPixel(1, 0, qRgba(10, 20, 30, 0));
        image = image.convertToFormat(format);
        MakeDib24(image);
        const uchar* row = image.constScanLine(0);
        EXPECT_EQ(row[0], 0);
        EXPECT_NEAR(row[1], 64, 1);
        EXPECT_NEAR(row[2], 128, 1);
        EXPECT_EQ(row[3], 0);
        EXPECT_EQ(row[4], 0);
        EXPECT_EQ(row[5], 0);
    }
}

TEST(MakeDib24, LeavesAnEmptyBitmapEmpty) {
    QImage image;
    MakeDib24(image);
    EXPECT_TRUE(image.isNull());
}

}  // namespace
