#include "platform/avifile/avi_muxer.h"

AviMuxer::AviMuxer(OutputFile& file, const AVCodecParameters& parameters, AVRational timeBase,
                   bool bottomUpRgb)
    : file_(file), timeBase_(timeBase), borrowed_(av_packet_alloc()) {
    if (!borrowed_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    AVFormatContext* context = nullptr;
    int ret = avformat_alloc_output_context2(&context, nullptr, "avi", nullptr);
    if (ret < 0)
        Fail(AVIERR_INTERNAL, "AVI: " + CauseOfAvError(ret));
    context_.reset(context);
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (stream == nullptr)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    ret = avcodec_parameters_copy(stream->codecpar, &parameters);
    if (ret < 0)
        Fail(AVIERR_MEMORY, CauseOfAvError(ret));
    stream->time_base = timeBase;
    stream->avg_frame_rate = av_inv_q(timeBase);
    context->pb = file_.Begin();

    AvDictionary options;
    if (bottomUpRgb && !options.Set("flipped_raw_rgb", "1"))
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    ret = avformat_write_header(context, options.Slot());
    if (ret < 0) {
        // The muxer refused the stream before writing, or the file refused the header.
        if (context->pb->error != 0)
            file_.Commit();
        Fail(AVIERR_INTERNAL, "AVI: " + CauseOfAvError(ret));
    }
    file_.Commit();
}

void AviMuxer::guarded(const auto& step) {
    if (failure_)
        throw *failure_;
    try {
        step();
    } catch (const AviFailure& failure) {
        failure_ = failure;
        throw;
    }
}

namespace {

// Bytes the file takes per packet beyond its data: the chunk header and padding, and what
// the index and trailer hold for it (an entry of the old index and one of the OpenDML
// index); then what the trailer and the next part's headers take at most besides.
constexpr int64_t kChunkBytes = 8 + 1;
constexpr int64_t kIndexBytesPerPacket = 16 + 8;
constexpr int64_t kTrailerBytes = 64 * 1024;

}  // namespace

void AviMuxer::Write(AVPacket* packet) {
    if (refused_)
        throw *refused_;
    try {
        file_.Reserve(packet->size + kChunkBytes + kIndexBytesPerPacket * (packets_ + 1) +
                      kTrailerBytes);
    } catch (const AviFailure& failure) {
        refused_ = failure;
        throw;
    }
    ++packets_;
    guarded([&] {
        packet->stream_index = 0;
        av_packet_rescale_ts(packet, timeBase_, context_->streams[0]->time_base);
        const int ret = av_write_frame(context_.get(), packet);
        if (ret < 0 && context_->pb->error == 0)
            Fail(AVIERR_INTERNAL, "AVI: " + CauseOfAvError(ret));
        file_.Commit();
    });
}

void AviMuxer::WriteKeyFrame(const uint8_t* data, size_t size, int64_t pos) {
    AVPacket* packet = borrowed_.get();
    av_packet_unref(packet);
    // The muxer writes the packet's bytes before Write returns, so they need not be its own.
    packet->data = const_cast<uint8_t*>(data);
    packet->size = static_cast<int>(size);
    packet->pts = pos;
    packet->dts = pos;
    packet->duration = 1;
    packet->flags = AV_PKT_FLAG_KEY;
    Write(packet);
    packet->data = nullptr;
    packet->size = 0;
}

void AviMuxer::Finish() {
    guarded([&] {
        const int ret = av_write_trailer(context_.get());
        if (ret < 0 && context_->pb->error == 0)
            Fail(AVIERR_FILEWRITE, "AVI: " + CauseOfAvError(ret));
        file_.Finish();
    });
}
