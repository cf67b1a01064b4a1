/*
 * Checks DecodeClipboardPicture against two other PNG readers, Qt's and PIL's, and against files
 * made wrong on purpose. WritePng builds a file in memory through libpng from a PngKind and a
 * seed, so the same arguments give the same bytes. Valid files go through ExpectAsPilAndQt, which
 * compares premultiplied pixels. Other tests patch chunks at byte offsets, redo the check sum
 * where the fault should lie elsewhere, and mostly expect a null picture or an Error. The last
 * test holds a copy of one picture while another is decoded.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <random>
#include <vector>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"
#include "tests/unit/pil_image.h"

namespace {

// A PNG file as another program may write it, through libpng.
struct PngKind {
    const char* what;
    int colourType;
    int depth;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk
    int paletteEntries = 0;     // 0: as many as the depth can index
    int filter = 0;          // one filter for every row (PNG_FILTER_SUB, ...); 0: libpng's choice
    int sampleValues = 256;  // samples of 8 bits are random below this (few: ties)
};

int Channels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        default:
            return 1;
    }
}

// Random samples for every row; palette indexes stay below the palette's size.
std::vector<std::vector<png_byte>> Rows(const PngKind& kind, int width, int height,
                                        int paletteEntries, std::mt19937& random) {
    // Rounded up to whole bytes: 37 grey pixels of 1 bit give (37 + 7) / 8 = 5 bytes, 37 RGB
    // pixels of 16 bits give 222. The leading size_t{1} keeps the product from being computed as
    // int.
    const size_t rowBytes = (size_t{1} * width * Channels(kind.colourType) * kind.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(rowBytes));
    for (auto& row : rows) {
        for (auto& byte : row) {
            byte = static_cast<png_byte>(random() % kind.sampleValues);
        }
        // Below 8 bits a byte packs several indexes, so a modulo on the byte would not limit them;
        // there the default palette size of 1 << depth makes every index valid.
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE && kind.depth == 8) {
            for (auto& index : row) {
                index = static_cast<png_byte>(index % paletteEntries);
            }
        }
    }
    return rows;
}

// Gives the file's bytes, or an empty array after a reported test failure. The generator is seeded
// afresh on each call, so two seeds give two different pictures of one size.
QByteArray WritePng(const PngKind& kind, int width, int height, unsigned seed = 1) {
    std::mt19937 random(seed);
    QByteArray file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by a long jump back to this point, so it has to be set before the
    // calls that write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write " << kind.what;
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t size) {
            static_cast<QByteArray*>(png_get_io_ptr(p))
                ->append(reinterpret_cast<char*>(data), static_cast<qsizetype>(size));
        },
        nullptr);
    png_set_IHDR(png, info, width, height, kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const int entries = kind.paletteEntries != 0 ? kind.paletteEntries : 1 << kind.depth;
    std::vector<png_color> palette(entries);
    std::vector<png_byte> alphas(entries);
    for (int i = 0; i < entries; ++i) {
        palette[i] = {static_cast<png_byte>(random()), static_cast<png_byte>(random()),
                      static_cast<png_byte>(random())};
        // Entry 0 is wholly transparent and entry 1 opaque, so both extremes are present even in a
        // palette of two.
        alphas[i] = static_cast<png_byte>(i == 0 ? 0 : i == 1 ? 255 : random());
    }
    if (kind.filter != 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, kind.filter);
    }
    auto rows = Rows(kind, width, height, entries, random);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(png, info, palette.data(), entries);
    }
    if (kind.transparency) {
        // The first sample of the picture is the transparent colour or grey.
        png_color_16 colour{};
        const png_byte* first = rows[0].data();
        // Reads sample i of the first row in the file's layout: 16-bit samples are big-endian
        // pairs, and below 8 bits the first pixel is in the top bits, so byte 0xB2 at depth 4
        // gives 0xB. Samples 0 to 2 are asked for whatever the colour type, so the row needs at
        // least three bytes, or six at 16 bits.
        const auto sample = [&](int i) -> png_uint_16 {
            if (kind.depth == 16) {
                return static_cast<png_uint_16>(first[2 * i] << 8 | first[2 * i + 1]);
            }
            return static_cast<png_uint_16>(first[i] >> (8 - std::min(kind.depth, 8)));
        };
        colour.gray = sample(0);
        colour.red = sample(0);
        colour.green = sample(1);
        colour.blue = sample(2);
        // PNG takes palette entries without a listed alpha as opaque, so the cut at 5 gives larger
        // palettes both kinds of entry. For grey and RGB the count is 0 and the chunk takes the
        // colour instead.
        const int alphaCount = kind.colourType == PNG_COLOR_TYPE_PALETTE ? std::min(entries, 5) : 0;
        png_set_tRNS(png, info, alphas.data(), alphaCount, &colour);
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) {
        pointers.push_back(row.data());
    }
    // libpng keeps these pointers and does not copy the rows, so rows and pointers must live until
    // png_write_png returns.
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

QImage QtDecoded(const QByteArray& file) {
    return QImage::fromData(file, "PNG");
}

// Every pixel with its alpha, as the rest of the program sees it: the colour of a wholly
// transparent pixel does not count.
QImage Argb(const QImage& picture) {
    return picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Empty when both pictures have the same pixels and alpha; else the first difference.
std::string FirstDifference(const QImage& got, const QImage& want) {
    if (got.size() != want.size()) {
        return "size differs";
    }
    const QImage a = Argb(got);
    const QImage b = Argb(want);
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       QString::number(a.pixel(x, y), 16).toStdString() + " against " +
                       QString::number(b.pixel(x, y), 16).toStdString();
            }
        }
    }
    return {};
}

// Decodes the file written by WritePng and compares the picture with Qt's reader and with
// PIL's. PIL cuts 16-bit samples to their high byte; Qt's reader, and ours, round them (and
// the colour times the alpha may round the other way once more).
void ExpectAsPilAndQt(const PngKind& kind, int width, int height, const QTemporaryDir& dir) {
    const QByteArray file = WritePng(kind, width, height);
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing flushes the buffered bytes before the Python process opens the path.
    out.close();

    const QImage got = DecodeClipboardPicture(file);
    ASSERT_FALSE(got.isNull());
    ASSERT_EQ(got.size(), QSize(width, height));
    const QImage qt = QtDecoded(file);
    // The pixel comparison converts both sides to a format with alpha, which would hide a
    // difference in whether the pictures have an alpha channel at all.
    EXPECT_EQ(got.hasAlphaChannel(), qt.hasAlphaChannel());
    EXPECT_EQ(FirstDifference(got, qt), "") << "against Qt's reader";

    const PilPicture pil = PilReadRgba(path);
    ASSERT_TRUE(pil.error.isEmpty()) << pil.error.toStdString();
    ASSERT_EQ(pil.rgb.size(), qsizetype{4} * width * height);
    // Sample 0x12FF is cut to 0x12 by PIL but rounds to 0x13; premultiplying may add one more
    // step.
    const int tolerance = kind.depth == 16 ? 2 : 0;
    const QImage argb = Argb(got);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = argb.pixel(x, y);
            const auto* want = reinterpret_cast<const uchar*>(pil.rgb.constData()) +
                               4 * (qsizetype{y} * width + x);
            // PIL's colours are not multiplied by alpha, so they are brought to the form of p
            // first; a wholly transparent pixel then is 0 in every channel on both sides.
            const QRgb w = qPremultiply(qRgba(want[0], want[1], want[2], want[3]));
            const int channels[][2] = {{qRed(p), qRed(w)},
                                       {qGreen(p), qGreen(w)},
                                       {qBlue(p), qBlue(w)},
                                       {qAlpha(p), qAlpha(w)}};
            for (int i = 0; i < 4; ++i) {
                ASSERT_LE(std::abs(channels[i][0] - channels[i][1]), tolerance)
                    << "pixel " << x << "," << y << " channel " << i;
            }
        }
    }
}

TEST(PngDecoder, ReadsEveryColourTypeAndDepthAsPilAndQtDo) {
    const PngKind cases[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
        {"grey 8, transparent grey", PNG_COLOR_TYPE_GRAY, 8, false, true},
        {"grey 16, transparent grey", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
        {"palette 8 of 3 colours", PNG_COLOR_TYPE_PALETTE, 8, false, false, 3},
        {"palette 1, transparent entries", PNG_COLOR_TYPE_PALETTE, 1, false, true},
        {"palette 2, transparent entries", PNG_COLOR_TYPE_PALETTE, 2, false, true},
        {"palette 4, transparent entries", PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {"palette 8, transparent entries", PNG_COLOR_TYPE_PALETTE, 8, false, true},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 8, transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"interlaced grey 1", PNG_COLOR_TYPE_GRAY, 1, true},
        {"interlaced palette 4, transparent entries", PNG_COLOR_TYPE_PALETTE, 4, true, true},
        {"interlaced RGB 8", PNG_COLOR_TYPE_RGB, 8, true},
        {"interlaced RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAsPilAndQt(c, 37, 23, dir);  // odd sizes: partial bytes, short interlace passes
    }
}

TEST(PngDecoder, UndoesEveryRowFilterOfEightBitColourAsPilAndQtDo) {
    const struct {
        const char* what;
        int filter;
    } filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                   {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
                   {"paeth", PNG_FILTER_PAETH}, {"libpng's choice", 0}};
    const struct {
        const char* what;
        int colourType;
    } colours[] = {{"RGB 8", PNG_COLOR_TYPE_RGB}, {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA}};
    // One pixel wide (no left neighbour), one row (no row above), wider, and large enough for
    // its data to span several IDAT chunks.
    const QSize sizes[] = {{1, 9}, {9, 1}, {1, 1}, {61, 17}, {97, 41}};
    // Any samples, and samples of a few values, where the Paeth filter's distances tie.
    const int sampleValues[] = {256, 3};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& colour : colours) {
        for (const auto& filter : filters) {
            for (const QSize size : sizes) {
                for (const int values : sampleValues) {
                    SCOPED_TRACE(std::string(colour.what) + ", filter " + filter.what + ", " +
                                 std::to_string(size.width()) + " x " +
                                 std::to_string(size.height()) + ", samples below " +
                                 std::to_string(values));
                    const PngKind kind{colour.what, colour.colourType, 8,     false, false,
                                       0,           filter.filter,     values};
                    ExpectAsPilAndQt(kind, size.width(), size.height(), dir);
                }
            }
        }
    }
}

// Byte offsets of the chunks of a file: where each starts (its length field).
std::vector<qsizetype> ChunkStarts(const QByteArray& file) {
    std::vector<qsizetype> starts;
    // The walk starts behind the 8-byte signature. A chunk is length, type, data and check sum, 12
    // bytes besides its data, so the 13-byte header at 8 leads to 33. The bound keeps the read of
    // the length inside the file and drops a tail too short for a chunk.
    for (qsizetype at = 8; at + 12 <= file.size();
         at += 12 + qFromBigEndian<uint32_t>(file.constData() + at)) {
        starts.push_back(at);
    }
    return starts;
}

// Gives the first chunk of the type, or -1 when there is none.
qsizetype ChunkAt(const QByteArray& file, const char* type) {
    for (const qsizetype at : ChunkStarts(file)) {
        if (file.mid(at + 4, 4) == type) {
            return at;
        }
    }
    return -1;
}

// The chunk's check sum computed again after its type or data changed.
void Reseal(QByteArray& file, qsizetype at) {
    // The sum covers the 4-byte type and the data but not the length field, and is stored right
    // behind the data. The length must already be right, since it decides both the range and the
    // place.
    const auto length = qFromBigEndian<uint32_t>(file.constData() + at);
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(file.constData() + at + 4), length + 4);
    qToBigEndian<uint32_t>(static_cast<uint32_t>(crc), file.data() + at + 8 + length);
}

QByteArray WithSize(QByteArray file, uint32_t width, uint32_t height) {
    // The header chunk starts at 8, so its data starts at 16 with the width, followed by the
    // height at 20. The new check sum leaves the size as the only thing wrong, and taking the file
    // by value keeps the caller's bytes unchanged.
    qToBigEndian(width, file.data() + 16);
    qToBigEndian(height, file.data() + 20);
    Reseal(file, 8);
    return file;
}

TEST(PngDecoder, RefusesDamagedFiles) {
    // Random pixels do not compress: the data spans several IDAT chunks.
    const QByteArray file = WritePng({"RGB 8", PNG_COLOR_TYPE_RGB, 8}, 96, 96);
    // Shows that the undamaged file is accepted, so each refusal below comes from the damage.
    ASSERT_FALSE(DecodeClipboardPicture(file).isNull());
    const qsizetype idat = ChunkAt(file, "IDAT");
    const qsizetype iend = ChunkAt(file, "IEND");
    // Besides the header and the end chunk there must be at least three data chunks, so that
    // ChunkStarts(file)[2] is a cut between two of them.
    ASSERT_GT(ChunkStarts(file).size(), 4u);

    const auto changed = [&](qsizetype at, char value) {
        QByteArray damaged = file;
        damaged[at] = value;
        return damaged;
    };
    const auto resealed = [&](QByteArray damaged, qsizetype chunk) {
        Reseal(damaged, chunk);
        return damaged;
    };
    // Offsets follow the chunk layout: 33 is the end of the header chunk, 29 the first byte of its
    // check sum, 24 its bit depth. At idat + 8 the low four bits name the compression method, and
    // 0x79 makes it 9 instead of deflate's 8. Writing J over the first letter of IDAT keeps it a
    // capital, which marks a chunk that a reader must know.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"the signature alone", file.left(8)},
        {"cut inside the header", file.left(20)},
        {"the header alone", file.left(33)},
        {"cut inside the first data chunk", file.left(idat + 100)},
        {"cut after the first data chunk", file.left(ChunkStarts(file)[2])},
        {"cut in the middle", file.left(file.size() / 2)},
        {"without the end chunk", file.left(iend)},
        {"the end chunk's check sum cut", file.left(file.size() - 1)},
        {"wrong check sum of the header", changed(29, static_cast<char>(file[29] ^ 1))},
        {"a header value changed, check sum not", changed(24, 16)},
        {"wrong check sum of the data",
         changed(idat + 8 + 500, static_cast<char>(file[idat + 508] ^ 0x40))},
        {"wrong check sum of the end chunk", changed(file.size() - 1, 0)},
        {"the data's compression header changed, check sum redone",
         resealed(changed(idat + 8, 0x79), idat)},
        {"a width of 0", WithSize(file, 0, 64)},
        {"an unknown critical chunk", resealed(changed(idat + 4, 'J'), idat)},
        {"a bit depth RGB does not have", resealed(changed(24, 4), 8)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(DecodeClipboardPicture(c.bytes).isNull()) << c.what;
    }
}

TEST(PngDecoder, RefusesDeclaredSizesBeyondTheLimitBeforeReadingThem) {
    const QByteArray file = WritePng({"RGB 8", PNG_COLOR_TYPE_RGB, 8}, 16, 16);
    const struct {
        uint32_t width;
        uint32_t height;
    } sizes[] = {
        {100000, 100000}, {16385, 16385}, {16384 * 16384 + 1, 1}, {0x7FFFFFFF, 0x7FFFFFFF}};
    // The third size is one row with a single pixel more than 16384 x 16384, which must not throw
    // at the end of this test. The sides of the last size would wrap to 1 if multiplied in 32
    // bits, so it catches a product computed too narrowly.
    for (const auto& s : sizes) {
        try {
            DecodeClipboardPicture(WithSize(file, s.width, s.height));
            ADD_FAILURE() << "read " << s.width << " x " << s.height;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), PictureTooLargeMessage(s.width, s.height));
        }
    }
    // Within the limit, the small data does not give the pixels the header promises.
    EXPECT_TRUE(DecodeClipboardPicture(WithSize(file, 16384, 16384)).isNull());
}

TEST(PngDecoder, RefusesDataThatInflatesBeyondThePicture) {
    // A 16 x 16 grey picture whose data inflates to 4 MB of zeros.
    QByteArray file = WritePng({"grey 8", PNG_COLOR_TYPE_GRAY, 8}, 16, 16);
    const qsizetype idat = ChunkAt(file, "IDAT");
    // The picture needs only 16 * (1 + 16) = 272 inflated bytes, counting one filter byte for each
    // row; these are 4194304.
    const QByteArray zeros(4 << 20, '\0');
    // compressBound gives the largest size compress2 may need; compress2 then puts the true size
    // in the same variable, and truncate drops the rest.
    uLongf size = compressBound(zeros.size());
    QByteArray packed(static_cast<qsizetype>(size), '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                        reinterpret_cast<const Bytef*>(zeros.constData()), zeros.size(), 9),
              Z_OK);
    packed.truncate(static_cast<qsizetype>(size));
    // Length and type come first, 8 bytes; the four zeros appended after the data only hold the
    // place of the check sum until Reseal fills it in.
    QByteArray chunk(8, '\0');
    qToBigEndian<uint32_t>(static_cast<uint32_t>(packed.size()), chunk.data());
    chunk.replace(4, 4, "IDAT");
    chunk += packed + QByteArray(4, '\0');
    const qsizetype after = idat + 12 + qFromBigEndian<uint32_t>(file.constData() + idat);
    file = file.left(idat) + chunk + file.mid(after);
    Reseal(file, idat);
    EXPECT_TRUE(DecodeClipboardPicture(file).isNull());
}

TEST(PngDecoder, ShowsPaletteIndexesBeyondThePaletteAsOpaqueBlack) {
    // Indexes 0 to 255 into a palette of 3 colours (written as one of 256, then cut).
    const QByteArray whole = WritePng({"palette 8", PNG_COLOR_TYPE_PALETTE, 8}, 16, 16);
    const qsizetype plte = ChunkAt(whole, "PLTE");
    // Keeps the length and type fields and the first 9 data bytes, three colours of 3 bytes, then
    // room for the check sum. The copied length still says 768 until the next line sets it to 9,
    // which Reseal relies on.
    QByteArray chunk = whole.mid(plte, 8 + 9) + QByteArray(4, '\0');
    qToBigEndian<uint32_t>(9, chunk.data());
    QByteArray file = whole.left(plte) + chunk + whole.mid(plte + 12 + 3 * 256);
    Reseal(file, plte);
    const QImage got = DecodeClipboardPicture(file);
    ASSERT_FALSE(got.isNull());
    // The uncut file has the same indexes and a full palette, so Qt's reading gives both the index
    // of each pixel and the right colour for indexes 0 to 2.
    const QImage indexes = QtDecoded(whole);
    ASSERT_EQ(indexes.format(), QImage::Format_Indexed8);
    const QImage listed = Argb(got);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int index = indexes.pixelIndex(x, y);
            EXPECT_EQ(listed.pixel(x, y), index < 3 ? indexes.pixel(x, y) : qRgb(0, 0, 0))
                << x << "," << y << " index " << index;
        }
    }
}

// The memory of a decoded screenshot is kept for the next picture of its size: it is taken
// only once the picture and every copy of it are gone, never while one is still shown or cut,
// and a picture decoded into it has its own pixels only.
TEST(PngDecoder, APictureKeepsItsPixelsWhileTheNextOfItsSizeIsDecoded) {
    for (const int colourType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        SCOPED_TRACE(colourType == PNG_COLOR_TYPE_RGB ? "RGB 8" : "RGBA 8");
        const PngKind kind{"8-bit colour", colourType, 8};
        // Same kind and size but another seed, so pixels left over from the other picture would
        // show as a difference.
        const QByteArray files[] = {WritePng(kind, 61, 17, 1), WritePng(kind, 61, 17, 2)};
        QImage copy;  // as the view holds the picture
        {
            const QImage shown = DecodeClipboardPicture(files[0]);
            // QImage copies share their pixels, so copy keeps the first picture's memory in use
            // after shown is gone.
            copy = shown;
            const QImage next = DecodeClipboardPicture(files[1]);
            EXPECT_EQ(FirstDifference(next, QtDecoded(files[1])), "");
        }
        EXPECT_EQ(FirstDifference(copy, QtDecoded(files[0])), "");
        // Drops the last reference to the first picture, so from here on its memory may be taken
        // again.
        copy = QImage();
        // Each decoded picture is a temporary that dies with its statement, so a round may be
        // given the memory of the round before, which held the other file's pixels.
        for (int round = 0; round < 4; ++round) {
            const QByteArray& file = files[round % 2];
            EXPECT_EQ(FirstDifference(DecodeClipboardPicture(file), QtDecoded(file)), "");
        }
    }
}

}  // namespace
