#pragma once

#include "platform/avifile/frame_coder.h"

// Frames stored as they come: uncompressed 24-bit RGB, bottom-up, rows padded to 4 bytes,
// as a device-independent bitmap holds them. Every frame is a key frame.
class StoredFrames : public FrameCoder {
  public:
    StoredFrames(int width, int height);

    const AVCodecParameters& Parameters() const override { return *parameters_; }
    bool StoresBitmaps() const override { return true; }
    void Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) override;
    void Finish(AviMuxer&) override {}

  private:
    AvCodecParametersPtr parameters_;
    std::unique_ptr<uint8_t[]> rows_;  // the bottom-up copy of a top-down frame
};
