/*
 * Checks how an output name selects a kind of output and how a frame number goes into it, and the
 * arithmetic of the capture rectangle. Two corners in either order become a block with ordered
 * sides. Extents are measured in 64 bits, so that one check can refuse a frame by its sides and
 * another by its pixel count without the numbers having wrapped before.
 */
#include <gtest/gtest.h>

#include <array>

#include "app/capture_rectangle.h"
#include "app/frame_names.h"
#include "platform/errors/error.h"

namespace {

TEST(OutputKindOf, TakesTheExtensionOfTheNameInAnyLetterCase) {
    // Only the part after the last dot of the last path component counts, and what is neither bmp
    // nor jpg, such as .jpeg or no extension, falls to okAvi.
    const std::pair<const char*, TOutputKind> cases[] = {
        {"/out/shot.BMP", okBmp},
        {"/out/shot.bmp", okBmp},
        {"/out/shot.Bmp", okBmp},
        {"/out/shot.jpg", okJpeg},
        {"/out/SHOT.JPG", okJpeg},
        {"/out/shot.jpeg", okAvi},
        {"/out/shot.avi", okAvi},
        {"/out/shot", okAvi},
        {"shot.bmp", okBmp},
        {"/a.bmp/shot", okAvi},  // the "." stands before the last "/"
        {"/out/shot.bmp.avi", okAvi},
        {"/out/shot.avi.bmp", okBmp},
        {"/out/shot.bmp ", okAvi},
        {"/out/新規.bmp", okBmp},
        {"/out/shot.ＢＭＰ", okAvi},  // full-width letters are not A to Z
        {"", okAvi},
    };
    for (const auto& [name, kind] : cases) {
        EXPECT_EQ(OutputKindOf(name), kind) << name;
    }
}

TEST(MakeFrameFileName, NumbersTheBaseNameWithAtLeastThreeDigits) {
    struct Case {
        const char* outFileName;
        int32_t frameNo;
        const char* expected;
    };
    // The number goes between the base name and the extension, padded with zeros to three digits
    // but not cut, so 1000 takes four. With a.jpeg the extension is not stripped from the base but
    // still appended, which gives a.jpeg000.jpeg.
    const Case cases[] = {
        {"/out/shot.bmp", 0, "/out/shot000.bmp"},
        {"/out/shot.bmp", 1, "/out/shot001.bmp"},
        {"/out/shot.bmp", 12, "/out/shot012.bmp"},
        {"/out/shot.bmp", 999, "/out/shot999.bmp"},
        {"/out/shot.bmp", 1000, "/out/shot1000.bmp"},
        {"/out/shot.bmp", 2147483647, "/out/shot2147483647.bmp"},
        {"/out/SHOT.JPG", 1, "/out/SHOT001.JPG"},  // the extension keeps its letter case
        {"/out/a.b.bmp", 0, "/out/a.b000.bmp"},
        {"/out/shot", 3, "/out/shot003"},
        {"shot.bmp", 4, "shot004.bmp"},
        {"/x.y/shot", 5, "/x.y/shot005"},
        {"/out/新規.bmp", 7, "/out/新規007.bmp"},
        {"/出力/連番.jpg", 10, "/出力/連番010.jpg"},
        // StripExtension keeps an extension of four or more characters.
        {"/out/a.jpeg", 0, "/out/a.jpeg000.jpeg"},
        {"/out/.bmp", 0, "/out/000.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeFrameFileName(c.outFileName, c.frameNo), c.expected)
            << c.outFileName << " " << c.frameNo;
    }
}

TEST(CaptureRectangle, MeasuresIn64Bits) {
    // The extent is last - first + 1, both ends included: 41 - 50 + 1 = -8 for a reversed pair.
    // The widest one, 4294967296, would wrap to 0 in 32 bits.
    const struct {
        int32_t first, last;
        int64_t extent;
    } cases[] = {
        {0, 0, 1},
        {10, 19, 10},
        {0, 639, 640},
        {50, 41, -8},
        {0, 2147483647, 2147483648},
        {-2147483647 - 1, 2147483647, 4294967296},
        {2147483647, -2147483647 - 1, -4294967294},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RectangleExtent(c.first, c.last), c.extent) << c.first << ".." << c.last;
    }
    EXPECT_EQ(SizeText(640, 480), "640x480");
    EXPECT_EQ(SizeText(-8, 5), "-8x5");
    EXPECT_EQ(SizeText(4294967296, 1), "4294967296x1");
}

TEST(CaptureRectangle, AFrameSideLiesIn1To2147483647) {
    const struct {
        int64_t width, height;
        bool valid;
    } cases[] = {
        {1, 1, true},  {2147483647, 1, true}, {1, 2147483647, true},  {0, 1, false},
        {1, 0, false}, {-8, 5, false},        {2147483648, 1, false}, {1, 4294967296, false},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(RequireFrameSize(c.width, c.height)) << c.width << "x" << c.height;
            continue;
        }
        try {
            RequireFrameSize(c.width, c.height);
            // Reached only when nothing was thrown; without it an accepted size would pass
            // unnoticed.
            ADD_FAILURE() << c.width << "x" << c.height << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "取り込み範囲 " + SizeText(c.width, c.height) +
                          " は使えません（幅と高さは 1 から 2147483647 まで）");
        }
    }
}

TEST(CaptureRectangle, NoFrameHasMorePixelsThanTheLargestPicture) {
    // The limit is on the product: 16384 x 16384 is exactly 268435456, and one more row is too
    // much. Two sides of 2147483647 multiply to about 4.6e18, which still fits in int64_t.
    const struct {
        int64_t width, height;
        bool valid;
    } cases[] = {
        {1, 1, true},
        {16384, 16384, true},
        {268435456, 1, true},
        {1, 268435456, true},
        {16384, 16385, false},
        {268435457, 1, false},
        {2147483647, 2147483647, false},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(RequireFrameWithinPictureLimit(c.width, c.height))
                << c.width << "x" << c.height;
            continue;
        }
        try {
            RequireFrameWithinPictureLimit(c.width, c.height);
            ADD_FAILURE() << c.width << "x" << c.height << " accepted";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "取り込み範囲 " + SizeText(c.width, c.height) +
                          " は大きすぎます（幅 x 高さ は 268435456 画素まで）");
        }
    }
}

// The corners of a drag under way or typed the other way round: the block between them.
TEST(CaptureRectangle, TheBlockBetweenTwoCornersInEitherOrder) {
    // Each axis is put in order by itself: from (50, 40) to (41, 44) only the x values change
    // places, giving 41, 40, 50, 44.
    const struct {
        int32_t xs, ys, xe, ye;
        CutBlock block;
    } cases[] = {
        {10, 20, 109, 69, {10, 20, 109, 69}},
        {50, 40, 41, 44, {41, 40, 50, 44}},
        {50, 40, 60, 30, {50, 30, 60, 40}},
        {5, 5, 2, 3, {2, 3, 5, 5}},
        {30, 30, 30, 30, {30, 30, 30, 30}},
        {-5, 7, 3, -2, {-5, -2, 3, 7}},
        {2147483647, 0, -2147483647 - 1, 0, {-2147483647 - 1, 0, 2147483647, 0}},
    };
    for (const auto& c : cases) {
        const CutBlock b = BlockBetween(c.xs, c.ys, c.xe, c.ye);
        // Arrays compare the four values in one expectation; the extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        EXPECT_EQ((std::array{b.xs, b.ys, b.xe, b.ye}),
                  (std::array{c.block.xs, c.block.ys, c.block.xe, c.block.ye}))
            << c.xs << "," << c.ys << " - " << c.xe << "," << c.ye;
    }
}

}  // namespace
