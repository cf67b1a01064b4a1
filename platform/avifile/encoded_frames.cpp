/*
 * Compresses bitmaps with a libavcodec encoder and passes each packet to the muxer within the call
 * that produced it. The constructor opens the encoder, copies the stream parameters from the
 * opened context and builds the pixel converter. After that, Put converts the rows into a reusable
 * frame, sends it and drains the encoder, while two running counts of frames and packets show
 * whether anything was held back. Finish comes last, since the encoder accepts no more frames
 * after the null one.
 */
#include "platform/avifile/encoded_frames.h"

#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avifile/failure.h"

EncodedFrames::EncodedFrames(const CodecRow& row, const EncoderSettings& settings, int width,
                             int height, AVRational timeBase)
    : codecName_(row.name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.encoder.c_str());
    if (codec == nullptr)
        Fail(AVIERR_NOCOMPRESSOR,
             "「" + codecName_ + "」のエンコーダー " + settings.encoder + " がありません");
    const AVPixelFormat format = av_get_pix_fmt(settings.pixelFormat.c_str());
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    parameters_.reset(avcodec_parameters_alloc());
    if (!context_ || !packet_ || !parameters_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));

    AVCodecContext& c = *context_;
    c.width = width;
    c.height = height;
    c.pix_fmt = format;
    c.time_base = timeBase;
    // The inverse of the time base: with a time base of 1/15 the rate is 15/1, so one tick is one
    // frame.
    c.framerate = av_inv_q(timeBase);
    c.gop_size = settings.keyFrameEvery;
    // A B-frame refers to a later frame, so the encoder would have to hold it back and Put would
    // fail its count.
    c.max_b_frames = 0;
    c.thread_count = settings.threads;
    c.thread_type = FF_THREAD_SLICE;  // frame threads would delay frames
    c.color_range = settings.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_SMPTE170M;
    // A bit rate takes precedence over a fixed qscale. With neither, the private options, the crf
    // or the encoder's own defaults decide the quality.
    if (settings.bitRate > 0) {
        c.bit_rate = settings.bitRate;
    } else if (settings.qscale > 0) {
        c.flags |= AV_CODEC_FLAG_QSCALE;
        // The encoder counts quality in lambda units, FF_QP2LAMBDA (118) to one qscale step:
        // qscale 4 gives 472.
        c.global_quality = settings.qscale * FF_QP2LAMBDA;
    }

    AvDictionary options;
    bool stored = true;
    for (const auto& [key, value] : settings.privateOptions)
        stored = options.Set(key.c_str(), value.c_str()) && stored;
    if (settings.crf >= 0)
        stored = options.Set("crf", std::to_string(settings.crf).c_str()) && stored;
    if (!stored)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    // Opening removes from the dictionary each option the encoder recognised, so an entry still
    // there afterwards is a setting that would have had no effect.
    const int ret = avcodec_open2(&c, codec, options.Slot());
    if (ret < 0)
        failEncoder(AVIERR_NOCOMPRESSOR, "を開けません: ", ret);
    if (const AVDictionaryEntry* unused = options.First())  // what the encoder did not take
        Fail(AVIERR_NOCOMPRESSOR,
             "「" + codecName_ + "」のエンコーダーが設定 " + unused->key + " を受け付けません");

    // Copied only after opening, because the encoder fills in its extradata there. The copy also
    // brings the context's codec tag, so the row's own code has to be set after it.
    int r = avcodec_parameters_from_context(parameters_.get(), &c);
    if (r < 0)
        Fail(AVIERR_MEMORY, CauseOfAvError(r));
    parameters_->codec_tag = row.fcc;

    writableFrame();  // the first one now, so that a failure shows at once

    converter_ = std::make_unique<BitmapConverter>(width, height, format, settings.fullRange,
                                                   settings.conversionThreads);
}

void EncodedFrames::failEncoder(HRESULT code, const char* step, int averror) const {
    Fail(code, "「" + codecName_ + "」のエンコーダー" + step + CauseOfAvError(averror));
}

// Returns the first frame whose buffers nobody else refers to, adding a new one while there are
// fewer than three. An encoder that keeps one frame back thus makes the pool grow to two and then
// alternate.
AVFrame* EncodedFrames::writableFrame() {
    constexpr size_t kMostFrames = 3;
    for (const AvFramePtr& frame : frames_) {
        if (av_frame_is_writable(frame.get()))
            return frame.get();
    }
    if (frames_.size() == kMostFrames) {
        // With every frame still referenced, the first gets buffers of its own, and the encoder's
        // reference keeps the old pixels unchanged.
        const int ret = av_frame_make_writable(frames_.front().get());
        if (ret < 0)
            Fail(AVIERR_MEMORY, CauseOfAvError(ret));
        return frames_.front().get();
    }
    AvFramePtr frame(av_frame_alloc());
    if (!frame)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    frame->format = context_->pix_fmt;
    frame->width = context_->width;
    frame->height = context_->height;
    // Needs the format and size set above; alignment 0 lets libavutil choose the one that suits
    // the processor.
    const int ret = av_frame_get_buffer(frame.get(), 0);
    if (ret < 0)
        Fail(AVIERR_MEMORY, CauseOfAvError(ret));
    frames_.push_back(std::move(frame));
    return frames_.back().get();
}

void EncodedFrames::Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) {
    AVFrame* frame = writableFrame();
    converter_->Convert(topRow, rowStride, frame);
    // Counted in ticks of the time base: position 30 at 1/15 is shown after two seconds.
    frame->pts = pos;
    frame->quality = context_->global_quality;  // a fixed qscale is taken from each frame

    const int ret = avcodec_send_frame(context_.get(), frame);
    if (ret < 0)
        failEncoder(AVIERR_INTERNAL, ": ", ret);
    ++framesSent_;
    writePackets(muxer);
    // Every frame must be in the file when the call returns: an encoder that holds one
    // back breaks the promise of AVIStreamWrite.
    if (packetsWritten_ < framesSent_)
        Fail(AVIERR_INTERNAL, "「" + codecName_ + "」のエンコーダーがフレームを遅らせました");
}

void EncodedFrames::Finish(AviMuxer& muxer) {
    const int ret = avcodec_send_frame(context_.get(), nullptr);
    // AVERROR_EOF means that the null frame was sent before; the encoder can still be drained.
    if (ret < 0 && ret != AVERROR_EOF)
        failEncoder(AVIERR_INTERNAL, ": ", ret);
    writePackets(muxer);
}

void EncodedFrames::writePackets(AviMuxer& muxer) {
    for (;;) {
        const int ret = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder wants another frame, EOF that it has been flushed and is empty;
        // both are normal ends of the loop.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return;
        if (ret < 0)
            failEncoder(AVIERR_INTERNAL, ": ", ret);
        // One tick, which is one frame in this time base.
        packet_->duration = 1;
        muxer.Write(packet_.get());
        av_packet_unref(packet_.get());
        ++packetsWritten_;
    }
}
