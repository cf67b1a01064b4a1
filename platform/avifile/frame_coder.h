#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/avifile/av_handles.h"
#include "platform/avifile/avi_muxer.h"
#include "platform/avifile/codec_table.h"

// Turns the frames of one stream, 24-bit blue-green-red bitmaps, into the packets of its
// codec.
class FrameCoder {
  public:
    virtual ~FrameCoder() = default;

    // The stream's parameters, for the muxer's header.
    virtual const AVCodecParameters& Parameters() const = 0;

    // Whether frames are stored as given (raw RGB, bottom-up).
    virtual bool StoresBitmaps() const = 0;

    // Compresses the frame at position pos and writes its packet, flagged as a key frame
    // exactly when the codec made it one, through the muxer before returning. The frame's
    // top row starts at topRow and each next row rowStride bytes further (negative for a
    // bottom-up bitmap); the rows are read where they lie. Throws AviFailure.
    virtual void Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) = 0;

    // Ends the stream before the coder is dropped: writes through the muxer whatever the
    // codec still holds (nothing, for the codecs of the table). Throws AviFailure.
    virtual void Finish(AviMuxer& muxer) = 0;
};

// The coder of the codec's row for frames of width x height, frame times in timeBase,
// driven by the options (codec_table.h). Throws AviFailure (AVIERR_NOCOMPRESSOR) when
// the encoder cannot be opened.
std::unique_ptr<FrameCoder> MakeFrameCoder(const CodecRow& row, const AVICOMPRESSOPTIONS& options,
                                           int width, int height, AVRational timeBase);
