/*
 * Chooses how a stream's frames are coded: stored as they are, by libjpeg, or by a libavcodec
 * encoder.
 */
#include "platform/avifile/frame_coder.h"

#include "platform/avifile/encoded_frames.h"
#include "platform/avifile/jpeg_frames.h"
#include "platform/avifile/stored_frames.h"

std::unique_ptr<FrameCoder> MakeFrameCoder(const CodecRow& row, const AVICOMPRESSOPTIONS& options,
                                           int width, int height, AVRational timeBase) {
    if (row.fcc == kFccUncompressed)
        return std::make_unique<StoredFrames>(width, height);
    const EncoderSettings settings = SettingsFor(row, options, width, height);
    // Of the settings, libjpeg takes only the qscale; the time base matters to the libavcodec
    // encoder alone.
    if (row.libjpeg)
        return std::make_unique<JpegFrames>(row, settings.qscale, width, height);
    return std::make_unique<EncodedFrames>(row, settings, width, height, timeBase);
}
