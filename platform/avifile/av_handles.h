#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

// Owners of FFmpeg's handles: each frees its handle the way FFmpeg asks for.

struct AvFormatContextDeleter {
    void operator()(AVFormatContext* c) const noexcept { avformat_free_context(c); }
};
// A context opened for reading by avformat_open_input: closing it also closes its file.
struct AvInputContextDeleter {
    void operator()(AVFormatContext* c) const noexcept { avformat_close_input(&c); }
};
struct AvCodecContextDeleter {
    void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct SwsContextDeleter {
    void operator()(SwsContext* c) const noexcept { sws_freeContext(c); }
};
// An AVIOContext made by avio_alloc_context: its buffer (which FFmpeg may have replaced)
// goes with it.
struct AvioContextDeleter {
    void operator()(AVIOContext* c) const noexcept {
        av_freep(&c->buffer);
        avio_context_free(&c);
    }
};
struct AvCodecParametersDeleter {
    void operator()(AVCodecParameters* p) const noexcept { avcodec_parameters_free(&p); }
};

using AvFormatContextPtr = std::unique_ptr<AVFormatContext, AvFormatContextDeleter>;
using AvInputContextPtr = std::unique_ptr<AVFormatContext, AvInputContextDeleter>;
using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AvioContextPtr = std::unique_ptr<AVIOContext, AvioContextDeleter>;
using AvCodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersDeleter>;

// An option dictionary, owned from its first entry on. FFmpeg's calls take the address of
// the raw pointer and may replace or free the dictionary (avcodec_open2 leaves only what
// it did not take): hand them Slot() and keep the owner.
class AvDictionary {
  public:
    AvDictionary() = default;
    AvDictionary(const AvDictionary&) = delete;
    AvDictionary& operator=(const AvDictionary&) = delete;
    ~AvDictionary() { av_dict_free(&dict_); }

    // Adds or replaces an entry. False when memory runs out.
    bool Set(const char* key, const char* value) { return av_dict_set(&dict_, key, value, 0) >= 0; }
    AVDictionary** Slot() { return &dict_; }
    // The first entry left, null when none is.
    const AVDictionaryEntry* First() const {
        return av_dict_get(dict_, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    }

  private:
    AVDictionary* dict_ = nullptr;
};

// FFmpeg's text for an error code (what av_err2str gives), e.g. "No space left on device".
inline std::string AvErrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(buffer, sizeof buffer, code);
    return buffer;
}
