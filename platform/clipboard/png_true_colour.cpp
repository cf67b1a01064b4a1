#include "platform/clipboard/png_true_colour.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/clipboard/fuzz_build.h"
#include "platform/clipboard/picture_memory.h"
#include "platform/clipboard/png_filters.h"

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Bytes after the rows: Qt reads whole lines of bytesPerLine, one byte more than the last
// row holds after its filter byte; vector readers of the picture's rows may load a block of
// 16 bytes that starts in the last pixels.
constexpr size_t kSlack = 16;

}  // namespace

QImage InflateTrueColourPng(const QByteArray& data, int width, int height, bool alpha) {
    const size_t step = alpha ? 4 : 3;
    const size_t rowBytes = step * static_cast<size_t>(width);
    const size_t stride = 1 + rowBytes;  // the filter type first
    const size_t rowsBytes = stride * static_cast<size_t>(height);
    PictureMemory memory = TakePictureMemory(rowsBytes + kSlack);
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(
        libdeflate_alloc_decompressor());
    if (!memory.bytes || !inflater) {
        return {};
    }
    uint8_t* const rows = memory.bytes.get();
    // Exactly the rows, no byte more or less, and the data's check sum right (the fuzz build
    // skips the zlib header and check sum).
    const auto size = static_cast<size_t>(data.size());
    const libdeflate_result inflated =
        kFuzzBuild && size > 2 ? libdeflate_deflate_decompress(inflater.get(), data.constData() + 2,
                                                               size - 2, rows, rowsBytes, nullptr)
                               : libdeflate_zlib_decompress(inflater.get(), data.constData(), size,
                                                            rows, rowsBytes, nullptr);
    if (inflated != LIBDEFLATE_SUCCESS) {
        return {};
    }
    std::memset(rows + rowsBytes, 0, kSlack);
    if (!UnfilterPngRows(rows, stride, static_cast<size_t>(height), step)) {
        return {};
    }
    // RGB rows stay where they were undone: the picture is read between the filter bytes.
    if (!alpha) {
        return PictureOverMemory(std::move(memory), 1, width, height,
                                 static_cast<qsizetype>(stride), QImage::Format_RGB888);
    }
    // RGBA rows move down over the filter bytes, so that every row starts on a whole pixel
    // of 4 bytes; each row's place ends before the next row starts.
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        std::memmove(rows + rowBytes * y, rows + stride * y + 1, rowBytes);
    }
    return PictureOverMemory(std::move(memory), 0, width, height, static_cast<qsizetype>(rowBytes),
                             QImage::Format_RGBA8888);
}
