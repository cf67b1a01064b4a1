#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/avifile/av_handles.h"

// Converts 24-bit blue-green-red bitmaps, top-down or bottom-up, into frames of an
// encoder's pixel format, with slice threads: RGB stays RGB, YUV is BT.601 in the range
// asked for.
class BitmapConverter {
  public:
    // Throws AviFailure (AVIERR_NOCOMPRESSOR) when libswscale cannot convert to the format.
    BitmapConverter(int width, int height, AVPixelFormat format, bool fullRange, int threads);

    // Converts the bitmap (its top row at topRow, each next row rowStride bytes further,
    // negative for a bottom-up bitmap) into the frame, whose buffers are allocated and
    // writable. The bitmap is first copied into rows with room after them: libswscale's
    // SIMD readers load whole blocks of pixels, past the end of a narrow bitmap's last row
    // (which faulted where that row ended a page). Throws AviFailure when the conversion
    // fails.
    void Convert(const uint8_t* topRow, ptrdiff_t rowStride, AVFrame* frame);

  private:
    int height_;
    size_t rowBytes_;   // the pixels of a row, 3 bytes each
    ptrdiff_t stride_;  // of the padded copy: whole 64-byte blocks
    SwsContextPtr scaler_;
    AvFramePtr source_;  // holds the padded copy
};
