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
    // writable. The bitmap is read where it lies, not copied. Throws AviFailure when the
    // conversion fails.
    void Convert(const uint8_t* topRow, ptrdiff_t rowStride, AVFrame* frame);

  private:
    int height_;
    SwsContextPtr scaler_;
    AvFramePtr source_;  // wraps the caller's bitmap
    const uint8_t* wrapped_ = nullptr;
};
