#include "platform/clipboard/png_decoder.h"

#include <zlib.h>

#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <stb/stb_image.h>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/fuzz_build.h"
#include "platform/clipboard/png_true_colour.h"
#include "platform/clipboard/stb_png.h"
#include "platform/errors/error.h"

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr qsizetype kSignatureSize = 8;
constexpr int kPaletteEntries = 256;

// What the chunks of a whole, undamaged file say about its picture.
struct PngLayout {
    int64_t width = 0;
    int64_t height = 0;
    int depth = 0;
    int colourType = 0;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk
    qsizetype palette = -1;     // where the PLTE chunk starts, if there is one
    uint32_t paletteLength = 0;
    int64_t compressedBytes = 0;  // of all IDAT chunks
    int dataChunks = 0;           // IDAT chunks
};

uint32_t ReadBe32(const QByteArray& bytes, qsizetype at) {
    return qFromBigEndian<uint32_t>(bytes.constData() + at);
}

bool IsChunk(const QByteArray& bytes, qsizetype at, const char* type) {
    return std::memcmp(bytes.constData() + at + 4, type, 4) == 0;
}

// The bit depths each colour type allows.
bool ValidDepth(int colourType, int depth) {
    switch (colourType) {
        case 0:  // grey
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:  // palette
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:  // RGB
        case 4:  // grey and alpha
        case 6:  // RGBA
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// Reads the header chunk at `at`; nullopt when it is none a PNG may have. Throws for a
// picture larger than the program reads.
std::optional<PngLayout> ReadHeader(const QByteArray& bytes, qsizetype at) {
    if (!IsChunk(bytes, at, "IHDR") || ReadBe32(bytes, at) != 13) {
        return std::nullopt;
    }
    const char* data = bytes.constData() + at + 8;
    PngLayout layout;
    layout.width = ReadBe32(bytes, at + 8);
    layout.height = ReadBe32(bytes, at + 12);
    layout.depth = static_cast<uint8_t>(data[8]);
    layout.colourType = static_cast<uint8_t>(data[9]);
    const auto compression = static_cast<uint8_t>(data[10]);
    const auto filter = static_cast<uint8_t>(data[11]);
    const auto interlace = static_cast<uint8_t>(data[12]);
    constexpr int64_t kMostSide = 0x7FFFFFFF;
    if (layout.width == 0 || layout.height == 0 || layout.width > kMostSide ||
        layout.height > kMostSide || !ValidDepth(layout.colourType, layout.depth) ||
        compression != 0 || filter != 0 || interlace > 1) {
        return std::nullopt;
    }
    if (layout.width * layout.height > kMostPicturePixels) {
        throw Error(PictureTooLargeMessage(layout.width, layout.height));
    }
    layout.interlaced = interlace == 1;
    return layout;
}

// Walks the chunks from the signature to IEND, checking each one's length and check sum,
// and the order of the chunks the picture depends on. nullopt for a file that is cut short
// or damaged.
std::optional<PngLayout> ReadLayout(const QByteArray& bytes) {
    std::optional<PngLayout> layout;
    bool seenData = false;
    for (qsizetype at = kSignatureSize;;) {
        if (bytes.size() - at < 12) {
            return std::nullopt;  // cut short before IEND
        }
        const uint32_t length = ReadBe32(bytes, at);
        if (length > 0x7FFFFFFFu || length > bytes.size() - at - 12) {
            return std::nullopt;
        }
        const auto* typeAndData = reinterpret_cast<const Bytef*>(bytes.constData() + at + 4);
        if (crc32(0, typeAndData, length + 4) != ReadBe32(bytes, at + 8 + length) && !kFuzzBuild) {
            return std::nullopt;
        }
        const bool critical = (typeAndData[0] & 0x20) == 0;
        if (!layout) {
            layout = ReadHeader(bytes, at);
            if (!layout) {
                return std::nullopt;
            }
        } else if (IsChunk(bytes, at, "IEND")) {
            const bool needsPalette = layout->colourType == 3;
            return seenData && (!needsPalette || layout->palette >= 0) ? layout : std::nullopt;
        } else if (IsChunk(bytes, at, "IDAT")) {
            seenData = true;
            layout->compressedBytes += length;
            ++layout->dataChunks;
        } else if (IsChunk(bytes, at, "PLTE")) {
            if (seenData || layout->palette >= 0 || length == 0 || length % 3 != 0 ||
                length > 3 * kPaletteEntries) {
                return std::nullopt;
            }
            layout->palette = at;
            layout->paletteLength = length;
        } else if (IsChunk(bytes, at, "tRNS")) {
            layout->transparency = true;
        } else if (critical) {
            return std::nullopt;  // a chunk the picture depends on that we do not know
        }
        at += 12 + length;
    }
}

// The data of the IDAT chunks joined, from a file whose chunks ReadLayout has walked; the
// data of a single chunk are not copied (the result then lives no longer than the bytes).
QByteArray JoinedData(const QByteArray& bytes, const PngLayout& layout) {
    if (layout.dataChunks == 1) {
        for (qsizetype at = kSignatureSize;; at += 12 + ReadBe32(bytes, at)) {
            if (IsChunk(bytes, at, "IDAT")) {
                return QByteArray::fromRawData(bytes.constData() + at + 8, ReadBe32(bytes, at));
            }
        }
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(layout.compressedBytes));
    for (qsizetype at = kSignatureSize; !IsChunk(bytes, at, "IEND");) {
        const qsizetype length = ReadBe32(bytes, at);
        if (IsChunk(bytes, at, "IDAT")) {
            data.append(bytes.constData() + at + 8, length);
        }
        at += 12 + length;
    }
    return data;
}

// The file with its palette grown to 256 entries (opaque black after the file's own): the
// reader takes the colour of every index from its table, listed entries or not, and
// the picture must never show what the memory held.
QByteArray WithFullPalette(const QByteArray& bytes, const PngLayout& layout) {
    QByteArray chunk(12 + 3 * kPaletteEntries, '\0');
    qToBigEndian<uint32_t>(3 * kPaletteEntries, chunk.data());
    std::memcpy(chunk.data() + 4, "PLTE", 4);
    std::memcpy(chunk.data() + 8, bytes.constData() + layout.palette + 8, layout.paletteLength);
    const auto* typeAndData = reinterpret_cast<const Bytef*>(chunk.constData() + 4);
    qToBigEndian<uint32_t>(crc32(0, typeAndData, 4 + 3 * kPaletteEntries),
                           chunk.data() + 8 + 3 * kPaletteEntries);
    const qsizetype after = layout.palette + 12 + layout.paletteLength;
    return bytes.left(layout.palette) + chunk + bytes.mid(after);
}

// The most any one allocation of the reader needs for this picture: the pixels at 4
// samples of up to 16 bits, the inflated rows with their filter bytes, the compressed data
// gathered in one piece; each may grow to twice its first guess.
size_t MostAllocation(const PngLayout& layout) {
    const int64_t pixels = layout.width * layout.height * 4 * (layout.depth == 16 ? 2 : 1);
    const int64_t rows = pixels + layout.height * (layout.interlaced ? 8 : 1);
    return static_cast<size_t>(2 * std::max({pixels, rows, layout.compressedBytes}) + 4096);
}

// Reorders 8-bit red-green-blue-alpha pixels into the blue-green-red-alpha words of
// Format_(A)RGB32.
void SwapRedAndBlue(uint32_t* pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t p = qFromLittleEndian(pixels[i]);
        pixels[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
    }
}

}  // namespace

bool IsPng(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray::fromRawData(kSignature, kSignatureSize));
}

QImage DecodePng(const QByteArray& bytes) {
    if (!IsPng(bytes)) {
        return {};
    }
    const std::optional<PngLayout> layout = ReadLayout(bytes);
    if (!layout) {
        return {};
    }
    // 8-bit colour as screenshots are saved goes the fast way; the rest through stb_image.
    const bool trueColour = layout->colourType == 2 || layout->colourType == 6;
    if (trueColour && layout->depth == 8 && !layout->interlaced && !layout->transparency) {
        return InflateTrueColourPng(JoinedData(bytes, *layout), static_cast<int>(layout->width),
                                    static_cast<int>(layout->height), layout->colourType == 6);
    }
    const QByteArray file = layout->colourType == 3 ? WithFullPalette(bytes, *layout) : bytes;
    const auto* data = reinterpret_cast<const stbi_uc*>(file.constData());
    const int size = static_cast<int>(std::min<qsizetype>(file.size(), INT32_MAX));
    const bool wide = layout->depth == 16;
    int width = 0;
    int height = 0;
    int channels = 0;
    StbPngLimitAllocations(MostAllocation(*layout));
    void* pixels = wide ? static_cast<void*>(
                              stbi_load_16_from_memory(data, size, &width, &height, &channels, 4))
                        : stbi_load_from_memory(data, size, &width, &height, &channels, 4);
    StbPngLimitAllocations(0);
    if (pixels == nullptr) {
        return {};
    }
    if (width != layout->width || height != layout->height) {
        std::free(pixels);
        return {};
    }
    const bool alpha = layout->colourType == 4 || layout->colourType == 6 || layout->transparency;
    if (!wide) {
        SwapRedAndBlue(static_cast<uint32_t*>(pixels), int64_t{width} * height);
    }
    const QImage::Format format = wide ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                       : (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const qsizetype bytesPerLine = qsizetype{width} * (wide ? 8 : 4);
    QImage picture(static_cast<uchar*>(pixels), width, height, bytesPerLine, format, std::free,
                   pixels);
    if (picture.isNull()) {
        std::free(pixels);
    }
    return picture;
}
