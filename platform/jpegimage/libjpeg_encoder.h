#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A picture as libjpeg's encoder gets it: height rows of width pixels of three bytes in
// the order blue, green, red; row y starts at top + y * stride.
struct BgrRows {
    const uint8_t* top;
    ptrdiff_t stride;
    int width;
    int height;
};

// Compresses the rows, top to bottom, one jpeg_write_scanlines call per row, as a baseline
// JFIF file (TJPEGImage states the settings) at the quality (0 to 255; the library counts
// below 1 as 1 and above 100 as 100). The file's bytes are the first bytes of out, which
// grows as needed and is never shrunk; returns their number.
// Throws Error "JPEG エラー #<code>" with the library's message code when it fails (a size
// beyond 65500, a picture without rows, memory exhausted); out's bytes are undefined then.
size_t EncodeBaselineJpeg(const BgrRows& rows, int quality, std::vector<uint8_t>& out);
