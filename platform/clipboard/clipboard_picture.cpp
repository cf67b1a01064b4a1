#include "platform/clipboard/clipboard_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <cstdint>
#include <optional>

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

QImage DecodeClipboardPicture(const QByteArray& bytes) {
    QByteArray data = WithFileHeader(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}
