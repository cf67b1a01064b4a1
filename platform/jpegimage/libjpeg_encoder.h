#pragma once

#include <array>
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

// How the picture is compressed. By default as TJPEGImage states: the library's standard
// tables scaled by the quality, Y sampled 2 x 2 and Cb, Cr 1 x 1.
struct JpegSettings {
    int quality = 75;  // 0 to 255; the library counts below 1 as 1 and above 100 as 100
    // Instead of the standard tables and the quality: this one table for every component,
    // 64 values from 1 to 255 in natural (row by row) order.
    const std::array<unsigned int, 64>* table = nullptr;
    // Cb and Cr sampled as finely as Y (4:4:4) instead.
    bool fullChroma = false;
};

// Compresses the rows, top to bottom, one jpeg_write_scanlines call per row, as a baseline
// JFIF file with every table it uses (the settings say which; otherwise as TJPEGImage
// states). The file's bytes are the first bytes of out, which grows as needed and is never
// shrunk; returns their number.
// Throws Error "JPEG エラー #<code>" with the library's message code when it fails (a size
// beyond 65500, a picture without rows, memory exhausted); out's bytes are undefined then.
size_t EncodeBaselineJpeg(const BgrRows& rows, const JpegSettings& settings,
                          std::vector<uint8_t>& out);
