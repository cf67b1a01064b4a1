#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes in one row of a 24-bit device-independent bitmap of the given width: three per
// pixel, padded with zeros to a multiple of 4 (the stride of BMP files and AVI frames).
constexpr int64_t DibRowBytes(int64_t width) {
    return (width * 3 + 3) & ~int64_t{3};
}

// Copies a picture of the given rows into a bitmap's bottom-up rows: its top row, at topRow
// with each next row rowStride bytes further, becomes the last row of dst. Each row is
// rowLength bytes; dst rows are dstRowBytes apart, and what lies between stays as it was.
inline void CopyRowsBottomUp(uint8_t* dst, ptrdiff_t dstRowBytes, const uint8_t* topRow,
                             ptrdiff_t rowStride, size_t rowLength, int rows) {
    for (int y = 0; y < rows; ++y)
        std::memcpy(dst + static_cast<ptrdiff_t>(rows - 1 - y) * dstRowBytes,
                    topRow + static_cast<ptrdiff_t>(y) * rowStride, rowLength);
}
