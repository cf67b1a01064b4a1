#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/avifile/frame_coder.h"

// Motion JPEG frames compressed by libjpeg-turbo: each frame a baseline JFIF picture with its
// quantisation and Huffman tables, colours as full-range BT.601 YCbCr (JFIF) without chroma
// subsampling. Every frame is a key frame.
class JpegFrames : public FrameCoder {
  public:
    // qscale (2 to 31, codec_table.h) scales one quantisation table for all three
    // components: the MPEG-1 intra matrix times qscale / 8, rounded down and held to 255, with
    // a DC step of 8. Throws AviFailure (AVIERR_MEMORY) when memory runs out.
    JpegFrames(const CodecRow& row, int qscale, int width, int height);

    const AVCodecParameters& Parameters() const override { return *parameters_; }
    bool StoresBitmaps() const override { return false; }
    // Throws AviFailure (AVIERR_INTERNAL) when libjpeg fails.
    void Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) override;
    void Finish(AviMuxer&) override {}

  private:
    std::string codecName_;
    AvCodecParametersPtr parameters_;
    std::array<unsigned int, 64> table_{};
    std::vector<uint8_t> compressed_;  // the last frame's file, and room for the next
};
