#pragma once

#include <optional>

#include "platform/avifile/av_handles.h"
#include "platform/avifile/failure.h"
#include "platform/avifile/output_file.h"

// libavformat's AVI muxer over an OutputFile, with one video stream. Every packet is
// written and committed to the file at once.
class AviMuxer {
  public:
    // Begins the file and writes its header for one stream of these parameters and time
    // base. bottomUpRgb: raw RGB frames are stored bottom-up, as device-independent bitmaps.
    // Throws AviFailure; the file then has no complete header.
    AviMuxer(OutputFile& file, const AVCodecParameters& parameters, AVRational timeBase,
             bool bottomUpRgb);

    // Writes one packet (times in the time base given above) and commits it. Throws AviFailure
    // (AVIERR_FILEWRITE); after that the movie is failed and every call fails the same way.
    void Write(AVPacket* packet);

    // Writes the index and the trailer and finishes the file. Throws AviFailure.
    void Finish();

  private:
    void guarded(const auto& step);

    OutputFile& file_;
    AVRational timeBase_;
    AvFormatContextPtr context_;
    std::optional<AviFailure> failure_;
};
