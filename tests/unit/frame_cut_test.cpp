/*
 * Checks how a block of a picture becomes a 24-bit frame: copied at 1:1, scaled by the nearest
 * pixel, and black where the block leaves the picture. Picture builds a small image of distinct
 * colours, Cut runs CutFrame on an empty frame, and ExpectFrame compares the result with lists
 * that name the picture column and row behind each frame column and row. A block is given as xs,
 * ys, xe, ye with both corners included, so {1, 1, 4, 3} is 4 columns by 3 rows.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstring>
#include <vector>

#include "util/Pixe2.h"

namespace {

constexpr int kW = 7;
constexpr int kH = 5;

// Every pixel of the reference picture has its own colour.
QRgb ColourAt(int x, int y) {
    // Red grows by 30 a column and green by 40 a row, so these two alone tell the pixels apart.
    // Blue reaches 378 at (6, 4), of which qRgb keeps the low eight bits, 122.
    return qRgb(20 + 30 * x, 10 + 40 * y, (x * 5 + y * 3) * 9);
}

QImage Picture(QImage::Format format = QImage::Format_RGB32) {
    // Painted as RGB32 first and converted last, because setPixel takes a colour table index, not
    // a colour, in the indexed and mono formats.
    QImage picture(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            picture.setPixel(x, y, ColourAt(x, y));
        }
    }
    return picture.convertToFormat(format);
}

// The frame cut into a new frame.
QImage Cut(const QImage& picture, const CutBlock& block, int32_t w, int32_t h) {
    QImage frame;
    CutFrame(picture, block, w, h, frame);
    return frame;
}

QRgb FramePixel(const QImage& frame, int x, int y) {
    const uchar* bgr = frame.constScanLine(y) + 3 * x;
    return qRgb(bgr[2], bgr[1], bgr[0]);
}

// Checks that frame pixel (x, y) shows picture pixel (columns[x], rows[y]), black where
// that lies outside the picture.
void ExpectFrame(const QImage& frame, const std::vector<int64_t>& columns,
                 const std::vector<int64_t>& rows, const QImage& picture) {
    // A failed ASSERT leaves only this helper, not the calling test, which goes on with its next
    // case. The size checks come first so that no pixel outside the frame is read.
    ASSERT_EQ(frame.format(), QImage::Format_BGR888);
    ASSERT_EQ(frame.width(), static_cast<int>(columns.size()));
    ASSERT_EQ(frame.height(), static_cast<int>(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < columns.size(); ++x) {
            const int64_t sx = columns[x];
            const int64_t sy = rows[y];
            const bool inside = sx >= 0 && sx < picture.width() && sy >= 0 && sy < picture.height();
            const QRgb expected =
                inside ? picture.pixel(static_cast<int>(sx), static_cast<int>(sy)) : qRgb(0, 0, 0);
            ASSERT_EQ(FramePixel(frame, static_cast<int>(x), static_cast<int>(y)),
                      expected | 0xFF000000)
                << "frame pixel " << x << "," << y;
        }
    }
}

TEST(CutFrame, CopiesScalesAndFillsWhatLiesOutsideWithBlack) {
    struct Case {
        const char* what;
        CutBlock block;
        std::vector<int64_t> columns;  // the picture column shown in each frame column
        std::vector<int64_t> rows;
    };
    // The lists have as many entries as the block has columns and rows, so all these are 1:1
    // copies. At the far end xe is 2147483647, where xe + 1 no longer fits in 32 bits.
    const Case cases[] = {
        {"block inside", {1, 1, 4, 3}, {1, 2, 3, 4}, {1, 2, 3}},
        {"whole picture", {0, 0, 6, 4}, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}},
        {"single pixel", {6, 4, 6, 4}, {6}, {4}},
        {"past the left and top", {-2, -1, 2, 1}, {-2, -1, 0, 1, 2}, {-1, 0, 1}},
        {"past the right and bottom", {5, 3, 8, 6}, {5, 6, 7, 8}, {3, 4, 5, 6}},
        {"wholly outside", {10, 10, 11, 11}, {10, 11}, {10, 11}},
        {"at the far end of the numbers",
         {2147483644, 0, 2147483647, 0},
         {2147483644, 2147483645, 2147483646, 2147483647},
         {0}},
        {"at the near end of the numbers",
         {-2147483647 - 1, 0, -2147483647 - 1, 1},
         {-2147483648LL},
         {0, 1}},
    };
    const QImage picture = Picture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage frame = Cut(picture, c.block, static_cast<int32_t>(c.columns.size()),
                                 static_cast<int32_t>(c.rows.size()));
        ExpectFrame(frame, c.columns, c.rows, picture);
    }
}

TEST(CutFrame, ScalesABlockOfAnotherSizeToTheFrameByTheNearestPixel) {
    struct Case {
        const char* what;
        CutBlock block;
        std::vector<int64_t> columns;
        std::vector<int64_t> rows;
    };
    // A frame pixel shows the block pixel under its centre: offset (2x + 1) * block / (2 * frame),
    // rounded down. Two columns in three give 2/6, 6/6 and 10/6, so offsets 0, 1, 1 and columns 4,
    // 5, 5. For 2147483647 columns in two, the second is 3 * 2147483647 / 4 = 1610612735, with a
    // product beyond 32 bits.
    const Case cases[] = {
        {"twice as big", {2, 1, 3, 2}, {2, 2, 3, 3}, {1, 1, 2, 2}},
        {"half as big", {0, 0, 3, 3}, {1, 3}, {1, 3}},
        {"two columns into three", {4, 0, 5, 0}, {4, 5, 5}, {0}},
        {"wider, same height", {0, 2, 2, 2}, {0, 0, 1, 1, 2, 2}, {2}},
        {"partly outside", {5, 3, 8, 6}, {6, 8}, {4, 6}},
        {"a block of 2147483647 columns", {0, 0, 2147483646, 0}, {536870911, 1610612735}, {0}},
    };
    const QImage picture = Picture();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage frame = Cut(picture, c.block, static_cast<int32_t>(c.columns.size()),
                                 static_cast<int32_t>(c.rows.size()));
        ExpectFrame(frame, c.columns, c.rows, picture);
    }
}

TEST(CutFrame, CopiesFromEveryPictureFormat) {
    const QImage::Format formats[] = {
        QImage::Format_RGB32,  QImage::Format_ARGB32,  QImage::Format_ARGB32_Premultiplied,
        QImage::Format_RGB888, QImage::Format_BGR888,  QImage::Format_RGBA8888,
        QImage::Format_RGB16,  QImage::Format_RGBA64,  QImage::Format_Indexed8,
        QImage::Format_Mono,   QImage::Format_MonoLSB, QImage::Format_Grayscale8,
    };
    for (const auto format : formats) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // Mono, Grayscale8 or RGB16 cannot hold all the painted colours, so the cuts below are
        // compared with what is left after this conversion rather than with Picture().
        const QImage picture = Picture(format);
        // What the picture holds in its own format, as opaque colours.
        const QImage reference = picture.convertToFormat(QImage::Format_RGB32);
        ExpectFrame(Cut(picture, {1, 1, 4, 3}, 4, 3), {1, 2, 3, 4}, {1, 2, 3}, reference);
        ExpectFrame(Cut(picture, {-1, 0, 5, 4}, 7, 5), {-1, 0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4},
                    reference);
    }
}

// The pictures read straight from their own rows: 32-bit ones, and 24-bit ones, also
// as the PNG decoder gives them (lines one filter byte apart, the memory ending with the last
// pixel, so that a read past it shows under the sanitizers).
TEST(CutFrame, CopiesRowsOfPackedPicturesOfEveryWidthAndOffset) {
    constexpr int kWidth = 45;
    QImage reference(kWidth, 2, QImage::Format_RGB32);
    for (int x = 0; x < kWidth; ++x) {
        reference.setPixel(x, 0, qRgb(x, 255 - x, x * 5));
        reference.setPixel(x, 1, qRgb(x * 3, x, 100));
    }
    const QImage rgb = reference.convertToFormat(QImage::Format_RGB888);
    constexpr qsizetype kLine = 3 * kWidth + 1;
    // Two lines without padding after the second: 136 bytes for the first with its spare byte, 135
    // for the last, 271 in all.
    std::vector<uchar> decoded(kLine + 3 * kWidth);
    for (int y = 0; y < 2; ++y) {
        std::memcpy(decoded.data() + kLine * y, rgb.constScanLine(y), 3 * kWidth);
    }
    // The last picture uses the bytes of decoded without copying them, so decoded has to outlive
    // this array.
    const QImage pictures[] = {
        reference,
        reference.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        rgb,
        reference.convertToFormat(QImage::Format_BGR888),
        reference.convertToFormat(QImage::Format_ARGB32),
        reference.convertToFormat(QImage::Format_RGBA8888),
        QImage(decoded.data(), kWidth, 2, kLine, QImage::Format_RGB888),
    };
    for (const QImage& picture : pictures) {
        for (int width = 1; width <= 40; ++width) {
            // Starts three columns left of the picture, at every offset from 0 to 3, and where the
            // block ends on the last column, which is 45 - 40 = 5 for the widest one.
            for (const int xs : {-3, 0, 1, 2, 3, kWidth - width}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << picture.format() << ", line " << picture.bytesPerLine()
                             << ", width " << width << " from " << xs);
                std::vector<int64_t> columns;
                for (int x = 0; x < width; ++x) {
                    columns.push_back(xs + x);
                }
                ExpectFrame(Cut(picture, {xs, 0, xs + width - 1, 1}, width, 2), columns, {0, 1},
                            reference);
            }
        }
    }
}

TEST(CutFrame, ShowsTransparentPixelsOverBlack) {
    QImage picture(2, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(200, 100, 50, 0));
    picture.setPixel(1, 0, qRgba(200, 100, 50, 255));
    const QImage frame = Cut(picture, {0, 0, 1, 0}, 2, 1);
    EXPECT_EQ(FramePixel(frame, 0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(FramePixel(frame, 1, 0), qRgb(200, 100, 50));
}

// Every alpha over every sample value of a row, in both orders of 32-bit samples with alpha,
// rounded as Qt rounds the picture over black (the premultiplied pixel).
TEST(CutFrame, ShowsEveryAlphaOverBlackAsQtPremultipliesIt) {
    QImage picture(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // The column sets the samples and the row the alpha. Blue meets every value from 0 to
            // 255 as well, since 7 is odd and so x * 7 modulo 256 does not repeat within a row.
            picture.setPixel(x, y, qRgba(x, 255 - x, (x * 7) & 255, y));
        }
    }
    const QImage overBlack = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (const auto format : {QImage::Format_ARGB32, QImage::Format_RGBA8888}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const QImage frame = Cut(picture.convertToFormat(format), {0, 0, 255, 255}, 256, 256);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                ASSERT_EQ(FramePixel(frame, x, y), overBlack.pixel(x, y) | 0xFF000000)
                    << "pixel " << x << "," << y;
            }
        }
    }
}

TEST(CutFrame, KeepsItsOwnCopyOfThePixels) {
    for (const auto format : {QImage::Format_BGR888, QImage::Format_RGB32}) {
        QImage picture = Picture(format);
        const QImage frame = Cut(picture, {0, 0, kW - 1, kH - 1}, kW, kH);
        // A frame that merely pointed at the picture's memory would turn white here.
        picture.fill(Qt::white);
        ExpectFrame(frame, {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, Picture());
    }
}

TEST(CutFrame, ReusesAFrameOfItsSizeAndOverwritesEveryPixel) {
    const QImage picture = Picture();
    const struct {
        const char* what;
        CutBlock block;
        std::vector<int64_t> columns;
        std::vector<int64_t> rows;
    } cases[] = {
        {"1:1, partly outside", {-2, 3, 1, 5}, {-2, -1, 0, 1}, {3, 4, 5}},
        {"1:1, wholly outside", {-9, -9, -6, -7}, {-9, -8, -7, -6}, {-9, -8, -7}},
        {"scaled, partly outside", {5, 3, 12, 8}, {6, 8, 10, 12}, {4, 6, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No expected pixel is white, so one left unwritten in the reused frame would show.
        QImage frame = NewDib24(4, 3);
        frame.fill(Qt::white);
        const uchar* memory = frame.constBits();
        CutFrame(picture, c.block, 4, 3, frame);
        EXPECT_EQ(frame.constBits(), memory);
        ExpectFrame(frame, c.columns, c.rows, picture);
    }
    // Wrong width, wrong format, and no image at all: none can be reused as a 4 by 3 BGR888 frame,
    // so CutFrame has to put a new one in its place.
    for (const auto& other :
         {QImage(3, 3, QImage::Format_BGR888), QImage(4, 3, QImage::Format_RGB32), QImage()}) {
        QImage frame = other;
        CutFrame(picture, {0, 0, 3, 2}, 4, 3, frame);
        ExpectFrame(frame, {0, 1, 2, 3}, {0, 1, 2}, picture);
    }
}

TEST(NewDib24, AFreshFrameIsBlackWhateverItsMemoryHeldBefore) {
    for (int round = 0; round < 3; ++round) {
        {
            QImage used(7, 5, QImage::Format_BGR888);  // its memory goes back when it goes
            // An allocator often hands the same freed block out again, so the 0xAB bytes may turn
            // up under the new frame.
            std::memset(used.bits(), 0xAB, static_cast<size_t>(used.sizeInBytes()));
        }
        const QImage frame = NewDib24(7, 5);
        // sizeInBytes counts the padding too: rows of 21 bytes fill up to 24, so 120 bytes are
        // checked.
        const uchar* bytes = frame.constBits();
        EXPECT_TRUE(std::all_of(bytes, bytes + frame.sizeInBytes(), [](uchar b) { return b == 0; }))
            << "round " << round;
    }
}

TEST(CutFrame, RefusesABlockOrFrameWithoutPixels) {
    const QImage picture = Picture();
    // A block from 5 to 4 has 4 - 5 + 1 = 0 columns. The widest block has 4294967296, a count that
    // would wrap to 0 in 32 bits.
    const struct {
        CutBlock block;
        int32_t w, h;
    } cases[] = {
        {{5, 0, 4, 0}, 1, 1},
        {{0, 5, 0, 4}, 1, 1},
        {{-2147483647 - 1, 0, 2147483647, 0}, 1, 1},  // 2^32 columns
        {{0, 0, 0, 0}, 0, 1},
        {{0, 0, 0, 0}, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(Cut(picture, c.block, c.w, c.h), std::invalid_argument);
    }
}

TEST(CutFrame, AnEmptyPictureGivesABlackFrame) {
    // An image without pixels has width 0 and height 0, so no list entry can lie inside it and
    // black is expected everywhere.
    ExpectFrame(Cut(QImage(), {0, 0, 1, 1}, 2, 2), {-1, -1}, {-1, -1}, QImage());
}

}  // namespace
