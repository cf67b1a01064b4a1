/*
 * Checks the way from the bytes on the clipboard to a picture. Helpers build bitmap bytes field by
 * field or encode a pattern, and the tests compare the decoded pixels with the formula that drew
 * them. DecodeClipboardPicture is tested alone first: bytes that are no whole picture must give a
 * null image, and a picture beyond the pixel limit an Error. The QtClipboardTest cases then pass
 * such bytes through the application's real clipboard, where an unreadable picture must arrive as
 * an Error with the kClipboardUnsupported text. That clipboard and the installed backend are
 * shared by the whole process, so each test has to leave both as it found them.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/errors/error.h"
#include "tests/support/clipboard_pictures.h"

namespace {

// Writes the lowest size bytes of value, least significant first, as bitmap headers store numbers:
// 40 in 4 bytes becomes 28 00 00 00. Higher bytes are dropped without notice.
void Append(QByteArray& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.append(static_cast<char>(value >> (8 * i)));
    }
}

// A bare bitmap as Windows programs hand it over: a 40-byte info header, then colour
// masks or a colour table, then rows padded to 4 bytes (bottom-up unless topDown).
// Pixel (x, y) has colour index (x + 2y) mod the table size, or the pattern's colour.
QByteArray Dib(int w, int h, int bits, bool topDown, uint32_t compression,
               const std::vector<QRgb>& table, uint32_t coloursUsed) {
    // With 4 or 8 bits the table must not be empty, because the pixel loop takes the colour index
    // modulo its size.
    QByteArray dib;
    Append(dib, 40, 4);
    Append(dib, static_cast<uint32_t>(w), 4);
    // A negative height marks rows stored from the top down. The cast keeps its two's complement
    // bits: -3 is written as FD FF FF FF.
    Append(dib, static_cast<uint32_t>(topDown ? -h : h), 4);
    Append(dib, 1, 2);
    Append(dib, static_cast<uint32_t>(bits), 2);
    Append(dib, compression, 4);
    Append(dib, 0, 4);  // image size: may be 0 for uncompressed rows
    Append(dib, 0, 4);
    Append(dib, 0, 4);
    // 0 stands for the full table of 2^bits entries, so a 4-bit bitmap written with 0 here needs
    // 16 colours in table.
    Append(dib, coloursUsed, 4);
    Append(dib, 0, 4);
    // The masks put 12 bytes between header and pixels, which then start at byte 52 instead of 40.
    // A reader that overlooked them would take them for the first three 32-bit pixels.
    if (compression == 3) {  // bit fields: red, green, blue masks
        Append(dib, 0x00FF0000, 4);
        Append(dib, 0x0000FF00, 4);
        Append(dib, 0x000000FF, 4);
    }
    for (const QRgb c : table) {
        // A QRgb is 0xAARRGGBB, so its low bytes first give blue, green, red, the order of a
        // bitmap's colour table. The mask leaves the fourth byte of the entry 0.
        Append(dib, static_cast<uint32_t>(c & 0xFFFFFF), 4);
    }
    // Rounds the bits of a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 +
    // 31) / 32 = 4 words, 16 bytes, the last of them padding.
    const int rowSize = (w * bits + 31) / 32 * 4;
    for (int row = 0; row < h; ++row) {
        // The pattern is computed for the row as seen, not as stored: with h = 3 and bottom-up
        // order, the first stored row is y = 2.
        const int y = topDown ? row : h - 1 - row;
        // The zero fill supplies the padding, and in 32-bit pixels the fourth byte, which is not
        // written below.
        QByteArray line(rowSize, '\0');
        for (int x = 0; x < w; ++x) {
            if (bits == 4) {
                const int index = (x + 2 * y) % static_cast<int>(table.size());
                // Two pixels share a byte, the left one in the high half. The odd pixel is
                // combined with what is there, since a plain assignment would wipe out its left
                // neighbour.
                line[x / 2] = static_cast<char>(line[x / 2] | (x % 2 == 0 ? index << 4 : index));
            } else if (bits == 8) {
                line[x] = static_cast<char>((x + 2 * y) % static_cast<int>(table.size()));
            } else {
                const QRgb c = PatternColour(x, y);
                const int bytes = bits / 8;
                line[x * bytes] = static_cast<char>(qBlue(c));
                line[x * bytes + 1] = static_cast<char>(qGreen(c));
                line[x * bytes + 2] = static_cast<char>(qRed(c));
            }
        }
        dib.append(line);
    }
    return dib;
}

// Compares colours only: alpha is forced to opaque on both sides, as the fourth byte of a 32-bit
// bitmap is 0 here and says nothing about the colour. A failed ASSERT leaves this helper at the
// first wrong pixel, but the calling test goes on.
void ExpectPixels(const QImage& got, int w, int h, const std::function<QRgb(int, int)>& colour) {
    ASSERT_FALSE(got.isNull());
    ASSERT_EQ(got.size(), QSize(w, h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(got.pixel(x, y) | 0xFF000000, colour(x, y) | 0xFF000000) << x << "," << y;
        }
    }
}

TEST(DecodeClipboardPicture, ReadsPngAndBmpOfEveryDepth) {
    const QImage rgb = PatternPicture(9, 7);
    QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
    // A fully transparent pixel that still has a colour. ExpectPixels wants the 1, 2, 3 back
    // although alpha is 0, so a decoder that multiplied colours by alpha would fail.
    alpha.setPixel(0, 0, qRgba(1, 2, 3, 0));
    const struct {
        const char* what;
        QImage picture;
        const char* format;
    } cases[] = {
        {"PNG RGB", rgb, "PNG"},
        {"PNG with alpha", alpha, "PNG"},
        {"PNG palette", rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "PNG"},
        {"PNG 16 bits", rgb.convertToFormat(QImage::Format_RGBA64), "PNG"},
        {"PNG grey", rgb.convertToFormat(QImage::Format_Grayscale8), "PNG"},
        {"PNG grey 16 bits", rgb.convertToFormat(QImage::Format_Grayscale16), "PNG"},
        {"PNG 1 bit", rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither), "PNG"},
        {"BMP 24 bits", rgb, "BMP"},
        {"BMP 8 bits", rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither), "BMP"},
        {"BMP 1 bit", rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither), "BMP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = EncodedPicture(c.picture, c.format);
        // The expected colours come from the picture that was encoded, not from rgb, because the
        // palette, grey and 1-bit conversions have already changed them.
        const QImage expected = c.picture.convertToFormat(QImage::Format_ARGB32);
        const auto colour = [&](int x, int y) { return expected.pixel(x, y); };
        const QImage got = DecodeClipboardPicture(file);
        ExpectPixels(got, 9, 7, colour);
        // ExpectPixels ignores alpha, so it is checked here, at the one pixel made transparent
        // above.
        EXPECT_EQ(qAlpha(got.pixel(0, 0)), qAlpha(expected.pixel(0, 0)));
        if (QByteArray(c.format) == "BMP") {
            SCOPED_TRACE("without its file header");
            // The file header of a BMP is 14 bytes long; what follows it is the bare bitmap that
            // Windows programs put on the clipboard.
            ExpectPixels(DecodeClipboardPicture(file.mid(14)), 9, 7, colour);
        }
    }
}

TEST(DecodeClipboardPicture, ReadsBareBitmapsWithTheirTablesAndMasks) {
    std::vector<QRgb> sixteen;
    for (int i = 0; i < 16; ++i) {
        // Red alone differs between all 16 entries (0, 16, ... 240), so any wrong index shows up
        // as a wrong colour.
        sixteen.push_back(qRgb(i * 16, 255 - i * 16, (i * 50) % 256));
    }
    // Four colours for an 8-bit bitmap, with the count given in the header. A reader that assumed
    // 256 entries would look for the pixels far past their start.
    const std::vector<QRgb> four(sixteen.begin(), sixteen.begin() + 4);
    const auto indexed = [](const std::vector<QRgb>& table) {
        // The same index formula as in Dib; the two must change together. The table is captured by
        // copy, as the function is called after the argument's scope has ended.
        return [table](int x, int y) { return table[(x + 2 * y) % table.size()]; };
    };
    const struct {
        const char* what;
        QByteArray dib;
        std::function<QRgb(int, int)> colour;
    } cases[] = {
        {"24 bits", Dib(5, 3, 24, false, 0, {}, 0), PatternColour},
        {"24 bits top-down", Dib(5, 3, 24, true, 0, {}, 0), PatternColour},
        {"32 bits", Dib(5, 3, 32, false, 0, {}, 0), PatternColour},
        {"32 bits with colour masks", Dib(5, 3, 32, false, 3, {}, 0), PatternColour},
        {"8 bits, a short table", Dib(5, 3, 8, false, 0, four, 4), indexed(four)},
        {"4 bits, a full table", Dib(5, 3, 4, false, 0, sixteen, 0), indexed(sixteen)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPixels(DecodeClipboardPicture(c.dib), 5, 3, c.colour);
    }
}

TEST(DecodeClipboardPicture, GivesANullImageForWhatIsNoPicture) {
    const QByteArray png = EncodedPicture(PatternPicture(4, 4), "PNG");
    // Besides empty bytes and text, these are a header-sized block of zeros, a PNG that stops
    // after the width in its first chunk (8 + 4 + 4 + 4 bytes), and a valid 40-byte bitmap header
    // with no pixels behind it.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a picture"),
        QByteArray(40, '\0'),
        png.left(20),
        Dib(5, 3, 24, false, 0, {}, 0).left(40),
    };
    for (const auto& bytes : cases) {
        EXPECT_TRUE(DecodeClipboardPicture(bytes).isNull()) << bytes.toHex().left(40).data();
    }
}

// A 6 x 5 GIF (made with PIL): pixel (x, y) has colour (x + 2y) mod 4 of black, red, green,
// blue.
const QByteArray kGif = QByteArray::fromRawData(
    "\x47\x49\x46\x38\x37\x61\x06\x00\x05\x00\x81\x00\x00\x00\x00\x00\xff\x00\x00"
    "\x00\xff\x00\x00\x00\xff\x2c\x00\x00\x00\x00\x06\x00\x05\x00\x00\x08\x12\x00"
    "\x01\x04\x10\x30\x40\x20\x41\x83\x05\x07\x26\x3c\xa8\x10\xa1\xc0\x80\x00\x3b",
    57);

// A 6 x 2 bitmap file of run-length coded 8-bit pixels: row 0 (the bottom one) in colour 1,
// row 1 in colour 2, then the end-of-bitmap mark.
QByteArray RunLengthBitmap() {
    QByteArray file("BM");
    Append(file, 0, 4);
    Append(file, 0, 4);
    // Where the pixels start: 14 bytes of file header, 40 of info header and three colours of 4
    // bytes, 66 in all. It must follow any change to the table.
    Append(file, 14 + 40 + 3 * 4, 4);
    Append(file, 40, 4);
    Append(file, 6, 4);
    Append(file, 2, 4);
    Append(file, 1, 2);
    Append(file, 8, 2);
    Append(file, 1, 4);  // 8-bit run lengths
    Append(file, 0, 4);
    Append(file, 0, 4);
    Append(file, 0, 4);
    Append(file, 3, 4);
    Append(file, 0, 4);
    for (const QRgb c : {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)}) {
        Append(file, c & 0xFFFFFF, 4);
    }
    // Each pair is a count and a colour index: 06 01 is six pixels of colour 1. A count of 0 is a
    // command instead: 00 00 ends the row, 00 01 the bitmap.
    file.append(
        QByteArray::fromHex("0601"
                            "0000"
                            "0602"
                            "0001"));
    return file;
}

// Pictures in every format a clipboard owner may offer, whole. The bytes of a bitmap are
// all pixels to its end; other formats end with a mark or trailer after their pixels.
struct WholePicture {
    const char* what;
    QByteArray bytes;
    // When set, CutPoints also takes off just the last byte, and even that must make the picture
    // unreadable.
    bool pixelsToTheEnd = false;
};
// Both cut-short tests go through this list. An entry must decode when whole, which
// RefusesAPictureWhoseBytesEndBeforeItDoes asserts before it cuts anything.
std::vector<WholePicture> PicturesOfEveryFormat() {
    const QImage rgb = PatternPicture(40, 30);
    return {
        {"BMP 24 bits", EncodedPicture(rgb, "BMP"), true},
        {"bare bitmap 24 bits", EncodedPicture(rgb, "BMP").mid(14), true},
        {"BMP 8 bits", EncodedPicture(rgb.convertToFormat(QImage::Format_Indexed8), "BMP"), true},
        {"bare bitmap 32 bits with masks", Dib(40, 30, 32, false, 3, {}, 0), true},
        {"bare bitmap top-down", Dib(40, 30, 24, true, 0, {}, 0), true},
        {"BMP run lengths", RunLengthBitmap(), true},
        {"PNG", EncodedPicture(rgb, "PNG")},
        {"JPEG", EncodedPicture(rgb, "JPEG")},
        {"GIF", kGif},
        {"XBM", EncodedPicture(rgb.convertToFormat(QImage::Format_Mono), "XBM")},
        {"PPM", EncodedPicture(rgb, "PPM"), true},
        {"ICO", EncodedPicture(rgb, "ICO"), true},
    };
}

// Where the bytes of a whole picture are cut: inside the header, halfway, inside the last
// tenth, and for a format of pixels to the end, one byte short.
std::vector<qsizetype> CutPoints(const WholePicture& whole) {
    const qsizetype size = whole.bytes.size();
    // The first cut is at most 30 bytes, or a third of a small picture. The 74 bytes of
    // RunLengthBitmap are cut after 24, 37 and 66, the last exactly where its runs begin, and then
    // after 73.
    std::vector<qsizetype> cuts = {std::min<qsizetype>(30, size / 3), size / 2, size * 9 / 10};
    if (whole.pixelsToTheEnd) {
        cuts.push_back(size - 1);
    }
    return cuts;
}

TEST(DecodeClipboardPicture, RefusesAPictureWhoseBytesEndBeforeItDoes) {
    for (const auto& picture : PicturesOfEveryFormat()) {
        SCOPED_TRACE(picture.what);
        // Without this, a format that cannot be read at all would pass every cut below.
        ASSERT_FALSE(DecodeClipboardPicture(picture.bytes).isNull());
        for (const qsizetype cut : CutPoints(picture)) {
            EXPECT_TRUE(DecodeClipboardPicture(picture.bytes.left(cut)).isNull())
                << "cut after " << cut << " of " << picture.bytes.size() << " bytes";
        }
    }
}

TEST(DecodeClipboardPicture, ReadsPicturesUpToItsOwnLimitAndNamesTheSizeOfLargerOnes) {
    // Far beyond the 128 MiB that Qt's readers allow by default: a large screen shot.
    QImage large(5800, 5800, QImage::Format_RGB32);
    // At 4 bytes a pixel the picture takes 134,560,000 bytes, against 134,217,728 in 128 MiB. With
    // sides below 5793 it would fit Qt's default limit and the test would prove nothing.
    large.fill(qRgb(10, 20, 30));
    const QImage got = DecodeClipboardPicture(EncodedPicture(large, "PNG"));
    ASSERT_EQ(got.size(), QSize(5800, 5800));
    EXPECT_EQ(got.pixel(5799, 5799), qRgb(10, 20, 30));

    // Headers of pictures at the limit and beyond it (the pixels are not needed to tell).
    const auto bitmapHeader = [](int w, int h) {
        QByteArray dib;
        Append(dib, 40, 4);
        Append(dib, static_cast<uint32_t>(w), 4);
        Append(dib, static_cast<uint32_t>(h), 4);
        Append(dib, 1, 2);
        Append(dib, 32, 2);
        // The fields so far take 16 bytes; 24 zeros complete the 40-byte header. With 32 bits a
        // pixel no colour table is needed.
        dib.append(QByteArray(24, '\0'));
        return dib;
    };
    QByteArray gif = kGif;
    for (const int at : {6, 7, 8, 9, 30, 31, 32, 33}) {
        // The first write gives gif its own bytes, so the shared kGif stays intact for the other
        // tests.
        gif[at] = '\xff';  // the screen and the frame: 65535 x 65535
    }
    const struct {
        const char* what;
        QByteArray bytes;
        // Null for a picture within the limit, else the size the error must name. 16384 x 16384
        // and 65536 x 4096 are both exactly 268435456 pixels, and one more column adds 16384. The
        // GIF's product, 4294836225, no longer fits a signed 32-bit integer.
        const char* size;
    } cases[] = {
        {"bitmap at the limit", bitmapHeader(16384, 16384), nullptr},
        {"bitmap at the limit in another shape", bitmapHeader(65536, 4096), nullptr},
        {"bitmap one column beyond", bitmapHeader(16385, 16384), "16385 x 16384"},
        {"GIF", gif, "65535 x 65535"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            EXPECT_TRUE(DecodeClipboardPicture(c.bytes).isNull());  // its pixels are missing
            // Reached only if nothing was thrown, so a picture beyond the limit that merely gives
            // a null image fails here.
            EXPECT_EQ(c.size, nullptr) << "no error";
        } catch (const Error& e) {
            // Must be an ASSERT: the message below is built by appending c.size, which may not be
            // null there.
            ASSERT_NE(c.size, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()),
                      std::string("クリップボードの画像 (") + c.size +
                          ") は大きすぎます: 読み込めるのは合わせて 268435456 画素 (16384 x "
                          "16384) までです");
        }
    }
}

TEST(PictureFormatsByPreference, PutsPngFirstThenBitmapsThenOtherPictures) {
    // Names are matched in any case but come back as they were offered. Types that are no picture,
    // Qt's own image type and formats without a reader are left out, so the result may be empty.
    const struct {
        QStringList offered;
        QStringList expected;
    } cases[] = {
        {{"text/plain", "image/bmp", "image/png", "TARGETS"}, {"image/png", "image/bmp"}},
        {{"image/jpeg", "image/x-MS-bmp", "application/x-qt-image"},
         {"image/x-MS-bmp", "image/jpeg"}},
        {{"IMAGE/PNG", "image/x-bmp"}, {"IMAGE/PNG", "image/x-bmp"}},
        {{"text/plain", "application/x-qt-image"}, {}},
        {{"image/x-no-such-format"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PictureFormatsByPreference(c.offered), c.expected)
            << c.offered.join(u',').toStdString();
    }
}

class QtClipboardTest : public testing::Test {
  protected:
    // The clipboard outlives each test, so it is emptied on both sides: no test sees an earlier
    // picture or leaves one behind.
    void SetUp() override { QGuiApplication::clipboard()->clear(); }
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    static void Offer(const QString& type, const QByteArray& bytes) {
        auto* data = new QMimeData;
        data->setData(type, bytes);
        // The clipboard takes ownership of data, which must not be deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
    }
    QtClipboard clipboard_;
};

TEST_F(QtClipboardTest, TakesAPictureInAnyOfferedFormatAndLeavesItThere) {
    const QImage picture = PatternPicture(6, 5);
    const auto colour = [&](int x, int y) { return picture.pixel(x, y); };
    const struct {
        const char* what;
        std::function<void()> offer;
    } cases[] = {
        {"PNG", [&] { Offer("image/png", EncodedPicture(picture, "PNG")); }},
        {"BMP", [&] { Offer("image/bmp", EncodedPicture(picture, "BMP")); }},
        {"bare bitmap", [&] { Offer("image/bmp", EncodedPicture(picture, "BMP").mid(14)); }},
        {"Qt image", [&] { QGuiApplication::clipboard()->setImage(picture); }},
        {"PNG beside text",
         [&] {
             auto* data = new QMimeData;
             data->setText("text");
             data->setData("image/png", EncodedPicture(picture, "PNG"));
             QGuiApplication::clipboard()->setMimeData(data);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.offer();
        EXPECT_TRUE(clipboard_.HasBitmap());
        ExpectPixels(clipboard_.ReadBitmap(), 6, 5, colour);
        EXPECT_TRUE(clipboard_.HasBitmap()) << "reading leaves the clipboard as it is";
        clipboard_.Empty();
        EXPECT_FALSE(clipboard_.HasBitmap());
        // Either no data object or one without formats counts as empty.
        const QMimeData* left = QGuiApplication::clipboard()->mimeData();
        EXPECT_TRUE(left == nullptr || left->formats().isEmpty()) << "every format is removed";
    }
}

TEST_F(QtClipboardTest, ReportsWhatOffersNoReadablePicture) {
    // The "nothing" case has to stay first: it offers nothing itself and relies on the clipboard
    // emptied by SetUp, as the loop does not clear it between cases.
    const struct {
        const char* what;
        std::function<void()> offer;
    } cases[] = {
        {"nothing", [] {}},
        {"text", [] { QGuiApplication::clipboard()->setText("テキスト"); }},
        {"a picture type with broken bytes", [] { Offer("image/png", "broken"); }},
        {"a PNG whose last check sum is wrong",
         [] {
             QByteArray png = EncodedPicture(PatternPicture(9, 7), "PNG");
             // The last four bytes of a PNG are the check sum of its end chunk. Flipping one bit
             // there leaves all pixels whole, so only the check sum can cause the refusal.
             png[png.size() - 1] = static_cast<char>(png[png.size() - 1] ^ 1);
             Offer("image/png", png);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.offer();
        try {
            clipboard_.ReadBitmap();
            ADD_FAILURE() << "a picture was read";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), kClipboardUnsupported);
        }
    }
}

TEST_F(QtClipboardTest, APictureCutShortIsRefusedAfterAnotherWasRead) {
    // The memory of the picture read before is free again when the cut one is read: none of
    // it may come back as pixels.
    for (const auto& picture : PicturesOfEveryFormat()) {
        SCOPED_TRACE(picture.what);
        for (const qsizetype cut : CutPoints(picture)) {
            // Repeated before every cut, so that each cut picture is read straight after a whole
            // one. Turned by 180 degrees, its pixels lie elsewhere than in the pattern.
            Offer("image/bmp", EncodedPicture(PatternPicture(40, 30).mirrored(true, true), "BMP"));
            // The image is not kept: it is destroyed at the end of this statement, which frees its
            // memory before the cut picture is read.
            ASSERT_EQ(clipboard_.ReadBitmap().size(), QSize(40, 30));
            Offer("image/bmp", picture.bytes.left(cut));  // read by what the bytes are
            try {
                const QImage got = clipboard_.ReadBitmap();
                ADD_FAILURE() << "a picture of " << got.width() << " x " << got.height()
                              << " was read from " << cut << " bytes";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), kClipboardUnsupported);
            }
        }
    }
}

TEST_F(QtClipboardTest, TheProgramUsesQtsClipboardUntilAnotherBackendIsInstalled) {
    class Fake : public ClipboardBackend {
      public:
        bool HasBitmap() override { return true; }
        QImage ReadBitmap() override { return PatternPicture(1, 1); }
        void Empty() override {}
    };
    // The clipboard is empty, so Qt's backend answers false where Fake answers true; the answer
    // shows which one is in use.
    EXPECT_FALSE(ClipboardHasBitmap());
    // The call returns the backend installed before, here none. This holds only if every other
    // test has removed its own.
    EXPECT_EQ(SetClipboardBackend(std::make_unique<Fake>()), nullptr);
    EXPECT_TRUE(ClipboardHasBitmap());
    EXPECT_EQ(ReadClipboardBitmap().size(), QSize(1, 1));
    // Null brings back Qt's clipboard, and Fake is handed back. The checks above are EXPECTs, so a
    // failed one still lets the test get here; otherwise Fake would serve the tests that follow.
    EXPECT_NE(SetClipboardBackend(nullptr), nullptr);
    EXPECT_FALSE(ClipboardHasBitmap());
}

}  // namespace
