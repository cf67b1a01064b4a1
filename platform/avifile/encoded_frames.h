#pragma once

#include "platform/avifile/bitmap_converter.h"
#include "platform/avifile/frame_coder.h"

#include <vector>

// Frames compressed by a libavcodec encoder, set up from the codec table without frame
// delay: each frame in gives its packet at once.
class EncodedFrames : public FrameCoder {
  public:
    // Throws AviFailure (AVIERR_NOCOMPRESSOR) when the encoder cannot be opened.
    EncodedFrames(const CodecRow& row, const EncoderSettings& settings, int width, int height,
                  AVRational timeBase);

    const AVCodecParameters& Parameters() const override { return *parameters_; }
    bool StoresBitmaps() const override { return false; }
    void Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) override;

  private:
    struct ParametersDeleter {
        void operator()(AVCodecParameters* p) const noexcept { avcodec_parameters_free(&p); }
    };
    [[noreturn]] void failEncoder(const char* step, int averror) const;
    // An input frame the encoder holds no reference to (FFV1 keeps the last one): one of
    // a few kept for reuse, so that no frame is allocated or copied once they exist.
    AVFrame* writableFrame();

    std::string codecName_;
    AvCodecContextPtr context_;
    std::unique_ptr<BitmapConverter> converter_;
    std::vector<AvFramePtr> frames_;
    AvPacketPtr packet_;
    std::unique_ptr<AVCodecParameters, ParametersDeleter> parameters_;
};
