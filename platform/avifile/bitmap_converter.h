#pragma once

#include <cstdint>

#include "platform/avifile/av_handles.h"

// Converts 24-bit bottom-up device-independent bitmaps (blue-green-red rows padded to
// 4 bytes) into frames of an encoder's pixel format, with slice threads: RGB stays RGB,
// YUV is BT.601 in the range asked for.
class BitmapConverter {
  public:
    // Throws AviFailure (AVIERR_NOCOMPRESSOR) when libswscale cannot convert to the format.
    BitmapConverter(int width, int height, AVPixelFormat format, bool fullRange, int threads);

    // Converts the bitmap (rows of rowBytes bytes, the last row first in memory) into the
    // frame, whose buffers are allocated and writable. The bitmap is read, not copied.
    // Throws AviFailure when the conversion fails.
    void Convert(const uint8_t* bitmap, int rowBytes, AVFrame* frame);

  private:
    int height_;
    SwsContextPtr scaler_;
    AvFramePtr source_;  // wraps the caller's bitmap
    const uint8_t* wrapped_ = nullptr;
};
