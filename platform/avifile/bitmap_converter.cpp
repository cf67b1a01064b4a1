/*
 * Turns packed 24-bit bitmaps into encoder frames with libswscale. The constructor fixes size,
 * format and colour handling once and allocates one padded source frame; each Convert overwrites
 * that frame and scales from it, so calls on one object must not overlap.
 */
#include "platform/avifile/bitmap_converter.h"

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avifile/failure.h"

// Rows are rounded up to 64 bytes: a width of 33 has 99 bytes of pixels and a stride of 128.
BitmapConverter::BitmapConverter(int width, int height, AVPixelFormat format, bool fullRange,
                                 int threads)
    : height_(height),
      rowBytes_(static_cast<size_t>(width) * 3),
      stride_(static_cast<ptrdiff_t>((rowBytes_ + 63) / 64 * 64)),
      scaler_(sws_alloc_context()),
      source_(av_frame_alloc()) {
    if (!scaler_ || !source_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    SwsContext* s = scaler_.get();
    av_opt_set_int(s, "srcw", width, 0);
    av_opt_set_int(s, "srch", height, 0);
    av_opt_set_int(s, "src_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(s, "dstw", width, 0);
    av_opt_set_int(s, "dsth", height, 0);
    av_opt_set_int(s, "dst_format", format, 0);
    av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(s, "threads", threads, 0);
    if (sws_init_context(s, nullptr, nullptr) < 0)
        Fail(AVIERR_NOCOMPRESSOR,
             std::string("画素形式 ") + av_get_pix_fmt_name(format) + " に変換できません");
    const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
    // The RGB source counts as full range and only the target's range varies; brightness 0 and 1
    // << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave the picture unadjusted.
    sws_setColorspaceDetails(s, bt601, 1, bt601, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    source_->format = AV_PIX_FMT_BGR24;
    source_->width = width;
    source_->height = height;
    // libswscale reads a frame with threads only when the frame holds a reference to its
    // buffer; a spare block follows the last row.
    source_->buf[0] =
        av_buffer_allocz(static_cast<size_t>(stride_) * static_cast<size_t>(height) + 64);
    if (source_->buf[0] == nullptr)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    source_->data[0] = source_->buf[0]->data;
    source_->linesize[0] = static_cast<int>(stride_);
}

void BitmapConverter::Convert(const uint8_t* topRow, ptrdiff_t rowStride, AVFrame* frame) {
    // A negative rowStride walks backwards through the bitmap, so the copy is top-down either way.
    for (int y = 0; y < height_; ++y)
        std::memcpy(source_->data[0] + y * stride_, topRow + y * rowStride, rowBytes_);
    const int ret = sws_scale_frame(scaler_.get(), frame, source_.get());
    if (ret < 0)
        Fail(AVIERR_INTERNAL, "画素形式の変換: " + CauseOfAvError(ret));
}
