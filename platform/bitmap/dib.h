#pragma once

#include <cstdint>

// Bytes in one row of a 24-bit device-independent bitmap of the given width: three per
// pixel, padded with zeros to a multiple of 4 (the stride of BMP files and AVI frames).
constexpr int64_t DibRowBytes(int64_t width) {
    return (width * 3 + 3) & ~int64_t{3};
}
