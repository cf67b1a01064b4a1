#include "platform/clipboard/clipboard_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/clipboard/png_decoder.h"
#include "platform/errors/error.h"

namespace {

const char* const kBitmapFormats[] = {"image/bmp", "image/x-bmp", "image/x-ms-bmp",
                                      "image/x-win-bitmap"};

uint32_t ReadLe(const QByteArray& bytes, qsizetype at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

// Where the pixels of a bare device-independent bitmap start, counted from the start of
// a bitmap file that holds it after a 14-byte file header; nullopt when the bytes do not
// start with one of the known info headers.
std::optional<uint32_t> DibPixelOffset(const QByteArray& dib) {
    if (dib.size() < 12) {
        return std::nullopt;
    }
    const uint32_t headerSize = ReadLe(dib, 0, 4);
    if (headerSize == 12) {  // core header: 16-bit sizes, 3-byte colour entries
        const uint32_t bits = ReadLe(dib, 10, 2);
        const uint32_t colours = bits <= 8 ? 1u << bits : 0;
        return 14 + headerSize + 3 * colours;
    }
    const bool known = headerSize == 40 || headerSize == 52 || headerSize == 56 ||
                       headerSize == 64 || headerSize == 108 || headerSize == 124;
    if (!known || dib.size() < 40) {
        return std::nullopt;
    }
    const uint32_t bits = ReadLe(dib, 14, 2);
    const uint32_t compression = ReadLe(dib, 16, 4);
    const uint32_t coloursUsed = ReadLe(dib, 32, 4);
    if (bits > 32 || coloursUsed > 256) {
        return std::nullopt;
    }
    const uint32_t colours = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? 1u << bits : 0);
    // A plain info header is followed by its colour masks: three for bit fields, four for
    // bit fields with alpha. The longer headers hold them inside.
    uint32_t masks = 0;
    if (headerSize == 40 && compression == 3) {
        masks = 12;
    } else if (headerSize == 40 && compression == 6) {
        masks = 16;
    }
    return 14 + headerSize + masks + 4 * colours;
}

// A bitmap file holding the bare bitmap, or the bytes as they are when they are no bare
// bitmap.
QByteArray WithFileHeader(const QByteArray& bytes) {
    if (bytes.startsWith("BM")) {
        return bytes;
    }
    const auto offset = DibPixelOffset(bytes);
    if (!offset) {
        return bytes;
    }
    QByteArray file(14, '\0');
    const auto fileSize = static_cast<uint32_t>(14 + bytes.size());
    file[0] = 'B';
    file[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        file[2 + i] = static_cast<char>(fileSize >> (8 * i));
        file[10 + i] = static_cast<char>(*offset >> (8 * i));
    }
    return file + bytes;
}

uint32_t ReadBe16(const QByteArray& bytes, qsizetype at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 8 |
           static_cast<uint8_t>(bytes[at + 1]);
}

// Whether run-length coded pixels from `at` on reach their end-of-bitmap mark: pairs of a
// count and a value; a count of 0 starts an escape (end of line, end of bitmap, a move, or
// a run of literal pixels padded to an even length).
bool WholeRunLengths(const QByteArray& file, qsizetype at, bool eightBits) {
    for (;;) {
        if (at + 2 > file.size()) {
            return false;
        }
        const auto count = static_cast<uint8_t>(file[at]);
        const auto value = static_cast<uint8_t>(file[at + 1]);
        at += 2;
        if (count != 0 || value == 0) {
            continue;  // a run, or the end of a line
        }
        if (value == 1) {
            return true;
        }
        if (value == 2) {
            at += 2;  // a move right and up
            continue;
        }
        const qsizetype bytes = eightBits ? value : (value + 1) / 2;
        at += bytes + (bytes & 1);
    }
}

// What the header of a bitmap file says.
struct BitmapHeader {
    int64_t width = 0;
    int64_t height = 0;  // without its sign, which only says the order of the rows
    uint32_t bits = 0;
    uint32_t compression = 0;
    qsizetype pixels = 0;  // where the pixels start
};

std::optional<BitmapHeader> ReadBitmapHeader(const QByteArray& file) {
    const auto start = DibPixelOffset(file.mid(14));
    if (!start || file.size() < 14 + 12) {
        return std::nullopt;
    }
    const bool core = ReadLe(file, 14, 4) == 12;
    BitmapHeader header;
    header.width =
        core ? int64_t{ReadLe(file, 18, 2)} : int64_t{static_cast<int32_t>(ReadLe(file, 18, 4))};
    header.height = std::abs(core ? int64_t{ReadLe(file, 20, 2)}
                                  : int64_t{static_cast<int32_t>(ReadLe(file, 22, 4))});
    header.bits = ReadLe(file, core ? 24 : 28, 2);
    header.compression = core ? 0 : ReadLe(file, 30, 4);
    header.pixels = std::max<qsizetype>(ReadLe(file, 10, 4), *start);
    return header;
}

// Whether a bitmap file holds every row its header promises. Qt's reader keeps the rows it
// did not get as they were in fresh memory, which may hold an earlier picture.
bool WholeBitmap(const QByteArray& file) {
    const auto header = ReadBitmapHeader(file);
    if (!header || header->width <= 0 || header->height == 0 || header->bits == 0 ||
        header->bits > 32) {
        return true;  // a header the reader refuses
    }
    if (header->pixels > file.size()) {
        return false;
    }
    switch (header->compression) {
        case 0:  // plain rows
        case 3:  // rows with colour masks
        case 6: {
            const int64_t rowBytes = (header->width * header->bits + 31) / 32 * 4;
            return (file.size() - header->pixels) / rowBytes >= header->height;
        }
        case 1:
            return WholeRunLengths(file, header->pixels, true);
        case 2:
            return WholeRunLengths(file, header->pixels, false);
        default:
            return true;  // not a kind the reader takes
    }
}

// Whether a JPEG goes on to its end mark after the first scan starts: libjpeg makes grey
// rows of a scan that the bytes end in.
bool WholeJpeg(const QByteArray& data) {
    qsizetype at = 2;  // after the start mark
    while (at + 4 <= data.size()) {
        if (static_cast<uint8_t>(data[at]) != 0xFF) {
            return true;  // no structure known here: the reader judges
        }
        const auto marker = static_cast<uint8_t>(data[at + 1]);
        if (marker == 0xFF) {
            ++at;  // a fill byte
        } else if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;  // a mark without a length
        } else if (marker == 0xDA) {
            return data.indexOf("\xFF\xD9", at + 2 + ReadBe16(data, at + 2)) >= 0;
        } else {
            at += 2 + ReadBe16(data, at + 2);
        }
    }
    return false;
}

// Whether a GIF goes on to its trailer, block by block: Qt's reader shows what it decoded
// of a frame the bytes end in.
bool WholeGif(const QByteArray& data) {
    const auto byte = [&](qsizetype at) { return static_cast<uint8_t>(data[at]); };
    const auto skipTable = [&](qsizetype at, uint8_t flags) {
        return (flags & 0x80) != 0 ? at + 3 * (qsizetype{2} << (flags & 7)) : at;
    };
    const auto skipSubBlocks = [&](qsizetype at) -> std::optional<qsizetype> {
        for (;;) {
            if (at >= data.size()) {
                return std::nullopt;
            }
            const uint8_t size = byte(at);
            at += 1 + size;
            if (size == 0) {
                return at;
            }
        }
    };
    if (data.size() < 13) {
        return false;
    }
    std::optional<qsizetype> at = skipTable(13, byte(10));
    while (at && *at < data.size()) {
        switch (byte(*at)) {
            case 0x3B:  // the trailer
                return true;
            case 0x21:  // an extension: its label, then sub-blocks
                at = skipSubBlocks(*at + 2);
                break;
            case 0x2C:  // a frame: its descriptor, colour table, code size, sub-blocks
                if (*at + 10 > data.size()) {
                    return false;
                }
                at = skipSubBlocks(skipTable(*at + 10, byte(*at + 9)) + 1);
                break;
            default:
                return true;  // no structure known here: the reader judges
        }
    }
    return false;
}

// Whether the bytes hold all of the picture that their header announces, for the formats
// whose readers make a picture of as much as there is. The other readers refuse short
// bytes themselves.
bool HoldsWholePicture(const QByteArray& format, const QByteArray& data) {
    if (format == "bmp") {
        return WholeBitmap(data);
    }
    if (format == "jpeg" || format == "jpg") {
        return WholeJpeg(data);
    }
    if (format == "gif") {
        return WholeGif(data);
    }
    if (format == "xbm") {  // C source text: the pixels end with the closing brace
        const qsizetype open = data.indexOf('{');
        return open >= 0 && data.indexOf('}', open) >= 0;
    }
    return true;
}

// Throws when a picture of that size is larger than the program reads.
void RequireReadableSize(int64_t width, int64_t height) {
    if (width > 0 && height > 0 && width * height > kMostPicturePixels) {
        throw Error(PictureTooLargeMessage(width, height));
    }
}

// The same, for the size that the picture's header gives. Qt's bitmap reader refuses a
// bitmap beyond its own limit without a size: that one is read here.
void RequireReadableSize(QImageReader& reader, const QByteArray& data) {
    const auto bitmap = reader.format() == "bmp" ? ReadBitmapHeader(data) : std::nullopt;
    if (bitmap) {
        RequireReadableSize(bitmap->width, bitmap->height);
    } else {
        RequireReadableSize(reader.size().width(), reader.size().height());
    }
}

bool IsBitmapFormat(const QString& type) {
    for (const char* bitmap : kBitmapFormats) {
        if (type.compare(QLatin1String(bitmap), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool IsReadableImageFormat(const QString& type) {
    static const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    for (const QByteArray& known : readable) {
        if (type.compare(QLatin1String(known), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList PictureFormatsByPreference(const QStringList& offered) {
    QStringList png;
    QStringList bitmaps;
    QStringList others;
    for (const QString& type : offered) {
        if (type.compare(QLatin1String("image/png"), Qt::CaseInsensitive) == 0) {
            png << type;
        } else if (IsBitmapFormat(type)) {
            bitmaps << type;
        } else if (type.startsWith(QLatin1String("image/"), Qt::CaseInsensitive) &&
                   IsReadableImageFormat(type)) {
            others << type;
        }
    }
    return png + bitmaps + others;
}

QStringList PictureFormats() {
    QStringList known;
    for (const char* bitmap : kBitmapFormats) {
        known << QLatin1String(bitmap);
    }
    for (const QByteArray& readable : QImageReader::supportedMimeTypes()) {
        known << QString::fromLatin1(readable).toLower();
    }
    known << QStringLiteral("image/png");
    known.removeDuplicates();
    return PictureFormatsByPreference(known);
}

std::string PictureTooLargeMessage(int64_t width, int64_t height) {
    return "クリップボードの画像 (" + std::to_string(width) + " x " + std::to_string(height) +
           ") は大きすぎます: 読み込めるのは合わせて " + std::to_string(kMostPicturePixels) +
           " 画素 (16384 x 16384) までです";
}

QImage DecodeClipboardPicture(const QByteArray& bytes) {
    if (IsPng(bytes)) {
        return DecodePng(bytes);
    }
    // Qt's readers keep to a limit of their own, far below ours; let them take any picture
    // of our limit, at up to 64 bits per pixel. The limit is one for the process, set once
    // by the first decode, whichever thread it runs on.
    [[maybe_unused]] static const bool limited = [] {
        QImageReader::setAllocationLimit(static_cast<int>(kMostPicturePixels * 8 >> 20));
        return true;
    }();
    QByteArray data = WithFileHeader(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return {};
    }
    RequireReadableSize(reader, data);
    if (!HoldsWholePicture(reader.format(), data)) {
        return {};
    }
    QImage picture = reader.read();
    // For readers that cannot tell the size beforehand.
    RequireReadableSize(picture.width(), picture.height());
    return picture;
}
