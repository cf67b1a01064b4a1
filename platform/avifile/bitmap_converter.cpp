#include "platform/avifile/bitmap_converter.h"

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "platform/avifile/failure.h"

namespace {

void keepBitmap(void*, uint8_t*) {}  // the bitmap belongs to the caller

}  // namespace

BitmapConverter::BitmapConverter(int width, int height, AVPixelFormat format, bool fullRange,
                                 int threads)
    : height_(height), scaler_(sws_alloc_context()), source_(av_frame_alloc()) {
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
    sws_setColorspaceDetails(s, bt601, 1, bt601, fullRange ? 1 : 0, 0, 1 << 16, 1 << 16);
    source_->format = AV_PIX_FMT_BGR24;
    source_->width = width;
    source_->height = height;
}

void BitmapConverter::Convert(const uint8_t* topRow, ptrdiff_t rowStride, AVFrame* frame) {
    // The lowest address of the bitmap: its top row, or its bottom row when it is bottom-up.
    const ptrdiff_t lastRow = static_cast<ptrdiff_t>(height_ - 1) * rowStride;
    const uint8_t* first = topRow + std::min<ptrdiff_t>(0, lastRow);
    if (first != wrapped_) {
        // libswscale reads a frame with threads only when the frame holds a reference to
        // its buffer; the reference keeps nothing alive here.
        av_buffer_unref(&source_->buf[0]);
        const size_t rowBytes = static_cast<size_t>(rowStride < 0 ? -rowStride : rowStride);
        source_->buf[0] = av_buffer_create(const_cast<uint8_t*>(first), rowBytes * height_,
                                           keepBitmap, nullptr, AV_BUFFER_FLAG_READONLY);
        if (source_->buf[0] == nullptr)
            Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
        wrapped_ = first;
    }
    source_->data[0] = const_cast<uint8_t*>(topRow);
    source_->linesize[0] = static_cast<int>(rowStride);
    const int ret = sws_scale_frame(scaler_.get(), frame, source_.get());
    if (ret < 0)
        Fail(AVIERR_INTERNAL, "画素形式の変換: " + CauseOfAvError(ret));
}
