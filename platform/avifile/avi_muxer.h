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
    // (AVIERR_FILEWRITE); after that every later Write fails the same way. Room for the
    // packet and for the index and trailer of every packet so far is reserved first: a disk
    // without that room refuses the packet before the muxer sees it, and the movie can still
    // be finished. A packet that fails later (a write error, or where the file system cannot
    // reserve room) leaves the movie failed: Finish fails the same way then.
    void Write(AVPacket* packet);

    // Writes the bytes, which stay the caller's, as the key frame at pos, one time-base unit
    // long, as Write does.
    void WriteKeyFrame(const uint8_t* data, size_t size, int64_t pos);

    // Writes the index and the trailer and finishes the file. Throws AviFailure.
    void Finish();

  private:
    void guarded(const auto& step);

    OutputFile& file_;
    AVRational timeBase_;
    AvFormatContextPtr context_;
    AvPacketPtr borrowed_;  // WriteKeyFrame's packet, which borrows the caller's bytes
    int64_t packets_ = 0;
    std::optional<AviFailure> refused_;  // a packet refused for want of room
    std::optional<AviFailure> failure_;  // the muxer failed inside: the movie is lost
};
