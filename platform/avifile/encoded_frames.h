#pragma once

#include "platform/avifile/bitmap_converter.h"
#include "platform/avifile/frame_coder.h"

#include <vector>

// Frames compressed by a libavcodec encoder, set up from the codec table without frame
// delay. FFmpeg's call order: each frame sent is followed by receiving packets until the
// encoder asks for more, and Finish sends the null frame and writes what is left.
class EncodedFrames : public FrameCoder {
  public:
    // Throws AviFailure (AVIERR_NOCOMPRESSOR) when the encoder cannot be opened.
    EncodedFrames(const CodecRow& row, const EncoderSettings& settings, int width, int height,
                  AVRational timeBase);

    const AVCodecParameters& Parameters() const override { return *parameters_; }
    bool StoresBitmaps() const override { return false; }
    // Throws AviFailure (AVIERR_INTERNAL) also when the encoder held the frame back.
    void Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) override;
    void Finish(AviMuxer& muxer) override;

  private:
    [[noreturn]] void failEncoder(HRESULT code, const char* step, int averror) const;
    // Receives and writes packets until the encoder wants a frame or has ended.
    void writePackets(AviMuxer& muxer);
    // An input frame the encoder holds no reference to (FFV1 keeps the last one): one of
    // a few kept for reuse, so that no frame is allocated or copied once they exist.
    AVFrame* writableFrame();

    std::string codecName_;
    AvCodecContextPtr context_;
    std::unique_ptr<BitmapConverter> converter_;
    std::vector<AvFramePtr> frames_;
    AvPacketPtr packet_;
    AvCodecParametersPtr parameters_;
    int64_t framesSent_ = 0;
    int64_t packetsWritten_ = 0;
};
