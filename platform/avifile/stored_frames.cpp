#include "platform/avifile/stored_frames.h"

#include "platform/avifile/failure.h"

StoredFrames::StoredFrames(int width, int height)
    : parameters_(avcodec_parameters_alloc()), packet_(av_packet_alloc()) {
    if (!parameters_ || !packet_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    parameters_->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters_->codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters_->codec_tag = 0;  // BI_RGB
    parameters_->format = AV_PIX_FMT_BGR24;
    parameters_->bits_per_coded_sample = 24;
    parameters_->width = width;
    parameters_->height = height;
}

void StoredFrames::Put(const uint8_t* bitmap, int rowBytes, int64_t pos, AviMuxer& muxer) {
    // The packet borrows the caller's bitmap: the muxer writes it before this returns.
    av_packet_unref(packet_.get());
    packet_->data = const_cast<uint8_t*>(bitmap);
    packet_->size = rowBytes * parameters_->height;
    packet_->pts = pos;
    packet_->dts = pos;
    packet_->duration = 1;
    packet_->flags = AV_PKT_FLAG_KEY;
    muxer.Write(packet_.get());
    packet_->data = nullptr;
    packet_->size = 0;
}
