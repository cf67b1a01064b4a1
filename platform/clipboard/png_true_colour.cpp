#include "platform/clipboard/png_true_colour.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "platform/clipboard/fuzz_build.h"
#include "platform/clipboard/png_filters.h"

namespace {

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// One row of samples into 32-bit pixels (0xAARRGGBB words).
void StoreRgb(const uint8_t* samples, QRgb* pixels, int width) {
    for (int x = 0; x < width; ++x, samples += 3) {
        pixels[x] = qRgb(samples[0], samples[1], samples[2]);
    }
}

void StoreRgba(const uint8_t* samples, QRgb* pixels, int width) {
    for (int x = 0; x < width; ++x, samples += 4) {
        pixels[x] = qRgba(samples[0], samples[1], samples[2], samples[3]);
    }
}

}  // namespace

QImage InflateTrueColourPng(const QByteArray& data, int width, int height, bool alpha) {
    const size_t step = alpha ? 4 : 3;
    const size_t rowBytes = step * static_cast<size_t>(width);
    const size_t stride = 1 + rowBytes;  // the filter type first
    const size_t rowsBytes = stride * static_cast<size_t>(height);
    const std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[rowsBytes]);
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> inflater(
        libdeflate_alloc_decompressor());
    if (!rows || !inflater) {
        return {};
    }
    // Exactly the rows, no byte more or less, and the data's check sum right (the fuzz build
    // skips the zlib header and check sum).
    const auto size = static_cast<size_t>(data.size());
    const libdeflate_result inflated =
        kFuzzBuild && size > 2
            ? libdeflate_deflate_decompress(inflater.get(), data.constData() + 2, size - 2,
                                            rows.get(), rowsBytes, nullptr)
            : libdeflate_zlib_decompress(inflater.get(), data.constData(), size, rows.get(),
                                         rowsBytes, nullptr);
    if (inflated != LIBDEFLATE_SUCCESS) {
        return {};
    }
    QImage picture(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull()) {
        return {};
    }
    const std::vector<uint8_t> zeros(rowBytes);
    const uint8_t* previous = zeros.data();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = rows.get() + stride * static_cast<size_t>(y);
        if (!UnfilterPngRow(row[0], row + 1, previous, rowBytes, step)) {
            return {};
        }
        auto* pixels = reinterpret_cast<QRgb*>(picture.scanLine(y));
        alpha ? StoreRgba(row + 1, pixels, width) : StoreRgb(row + 1, pixels, width);
        previous = row + 1;
    }
    return picture;
}
