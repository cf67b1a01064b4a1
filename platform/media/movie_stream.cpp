#include "platform/media/movie_stream.h"

#include <algorithm>

#include "platform/errors/error.h"

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& cause) {
    throw Error(path + " を再生できません: " + cause);
}

}  // namespace

MovieStream::MovieStream(const std::string& path) : path_(path), packet_(av_packet_alloc()) {
    if (!packet_)
        fail(path_, AvErrorText(AVERROR(ENOMEM)));
    Input input = openInput();
    format_ = std::move(input.format);
    stream_ = input.stream;
    indexed_ = input.indexed;
    openDecoder(kFrameThreads);
    const AVRational rate = av_guess_frame_rate(format_.get(), format_->streams[stream_], nullptr);
    if (rate.num > 0 && rate.den > 0)
        frameRate_ = av_q2d(rate);
    size_ = QSize(codec_->width, codec_->height);
    if (size_.isEmpty())
        fail(path_, "映像の大きさがわかりません");
    listFrames();
    switchesThreads_ = indexed_ && keyFrames_.size() == frames_.size() &&
                       (codec_->codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0;
    if (switchesThreads_)
        openDecoder(kSliceThreads);
}

MovieStream::~MovieStream() = default;

MovieStream::Input MovieStream::openInput() const {
    // Our movies are AVI files: no other demuxer reads the file, whatever its bytes say.
    const AVInputFormat* avi = av_find_input_format("avi");
    if (avi == nullptr)
        fail(path_, "AVI を読めるライブラリがありません");
    AVFormatContext* raw = nullptr;
    int result = avformat_open_input(&raw, path_.c_str(), avi, nullptr);
    if (result < 0)
        fail(path_, AvErrorText(result));
    Input input{AvInputContextPtr(raw), -1, false};
    // What the file's own index lists; the demuxer adds the packets it reads later (while
    // the stream's details are looked for) to the same list.
    std::vector<bool> listed;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        listed.push_back(avformat_index_get_entries_count(raw->streams[i]) > 0);
    result = avformat_find_stream_info(raw, nullptr);
    if (result < 0)
        fail(path_, AvErrorText(result));
    input.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (input.stream < 0)
        fail(path_, "映像がありません");
    input.indexed = static_cast<size_t>(input.stream) < listed.size() &&
                    listed[static_cast<size_t>(input.stream)];
    return input;
}

void MovieStream::openDecoder(int threadTypes) {
    const AVStream* stream = format_->streams[stream_];
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (decoder == nullptr)
        fail(path_, "この映像の形式を読めるデコーダーがありません");
    // The decoder in use stays until its successor is open.
    AvCodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        fail(path_, AvErrorText(AVERROR(ENOMEM)));
    int result = avcodec_parameters_to_context(codec.get(), stream->codecpar);
    if (result >= 0) {
        // Frame threads, where allowed and the decoder has them, take precedence.
        codec->thread_count = 0;
        codec->thread_type = threadTypes;
        result = avcodec_open2(codec.get(), decoder, nullptr);
    }
    if (result < 0)
        fail(path_, AvErrorText(result));
    codec_ = std::move(codec);
}

void MovieStream::listFrames() {
    AVStream* stream = format_->streams[stream_];
    if (indexed_) {
        const int count = avformat_index_get_entries_count(stream);
        frames_.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
            frames_.push_back({entry->timestamp, (entry->flags & AVINDEX_KEYFRAME) != 0});
        }
    } else {
        // No index: every packet of the stream is one frame; only the first is known to be
        // a key frame.
        while (av_read_frame(format_.get(), packet_.get()) >= 0) {
            if (packet_->stream_index == stream_) {
                const int64_t ts = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
                frames_.push_back({ts, frames_.empty()});
            }
            av_packet_unref(packet_.get());
        }
    }
    // The first frame counts as a key frame whatever the index says: decoding starts there.
    keyFrames_.push_back(0);
    for (size_t i = 1; i < frames_.size(); ++i) {
        if (frames_[i].key)
            keyFrames_.push_back(static_cast<int64_t>(i));
    }
    if (!indexed_)
        RestartAt(0);
}

int64_t MovieStream::KeyFrameBefore(int64_t n) const {
    return *std::prev(std::upper_bound(keyFrames_.begin(), keyFrames_.end(), n));
}

void MovieStream::RestartAt(int64_t k) {
    avcodec_flush_buffers(codec_.get());
    forgetInput();
    if (indexed_ && av_seek_frame(format_.get(), stream_, frames_[static_cast<size_t>(k)].timestamp,
                                  AVSEEK_FLAG_BACKWARD) >= 0) {
        nextNumber_ = k;
        return;
    }
    // From the start: the file is opened again, which places the demuxer at its first
    // packet. Until that succeeds the place is unknown, so a failed opening (the file gone
    // or cut short) leaves the open file in place and is tried, and reported, again by the
    // next RestartAt.
    nextNumber_ = kUnknownPlace;
    Input input = openInput();
    format_ = std::move(input.format);
    stream_ = input.stream;
    nextNumber_ = 0;
}

bool MovieStream::receive(AVFrame* frame) {
    for (;;) {
        const int result = avcodec_receive_frame(codec_.get(), frame);
        if (result == 0)
            return true;
        if (result != AVERROR(EAGAIN) || (drained_ && !held_))
            return false;
        if (!held_) {
            // At the end of the file the packet is left empty, which asks the decoder for
            // the frames it still holds.
            drained_ = av_read_frame(format_.get(), packet_.get()) < 0;
            if (!drained_ && packet_->stream_index != stream_) {
                av_packet_unref(packet_.get());
                continue;
            }
        }
        // A decoder that holds frames to be taken first refuses the packet for now: it is sent
        // again once they are taken. A damaged packet, refused for good, gives no frame; the
        // frames after it are numbered by their time stamps.
        held_ = avcodec_send_packet(codec_.get(), packet_.get()) == AVERROR(EAGAIN);
        if (!held_)
            av_packet_unref(packet_.get());
    }
}

void MovieStream::forgetInput() {
    av_packet_unref(packet_.get());
    held_ = false;
    drained_ = false;
}

int64_t MovieStream::numberOf(const AVFrame& frame, int64_t counted) const {
    const int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        return counted;
    const auto found =
        std::lower_bound(frames_.begin(), frames_.end(), ts,
                         [](const FrameEntry& entry, int64_t t) { return entry.timestamp < t; });
    if (found == frames_.end() || found->timestamp != ts)
        return counted;
    return found - frames_.begin();
}

void MovieStream::SetPlayback(bool playback) {
    if (!switchesThreads_ || playback == playback_)
        return;
    openDecoder(playback ? kFrameThreads : kSliceThreads);
    playback_ = playback;
    forgetInput();
    nextNumber_ = kUnknownPlace;
}

MovieStream::Decoded MovieStream::Next() {
    Decoded decoded;
    AvFramePtr frame(av_frame_alloc());
    if (!frame || !receive(frame.get()))
        return decoded;
    decoded.number = numberOf(*frame, nextNumber_);
    decoded.frame = std::move(frame);
    nextNumber_ = decoded.number + 1;
    return decoded;
}
