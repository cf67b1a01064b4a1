#include "platform/media/frame_pictures.h"

#include <atomic>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace {

// libswscale's SIMD converters store whole blocks of pixels: a row of a narrow picture is
// written past its width (8 pixels at least, whatever the width), and the last row past
// the end of a plainly sized picture. The scaler's picture has rows of whole 64-byte
// blocks and a spare block after the last row.
constexpr qsizetype kScalerRowAlign = 64;
constexpr qsizetype kScalerTail = 64;

qsizetype ScalerStride(const QSize& size) {
    const qsizetype row = qsizetype{size.width()} * 4;
    return (row + kScalerRowAlign - 1) / kScalerRowAlign * kScalerRowAlign;
}

QImage ScalerTarget(const QSize& size) {
    const qsizetype stride = ScalerStride(size);
    const auto bytes = static_cast<size_t>(stride * size.height() + kScalerTail);
    auto* data = static_cast<uchar*>(av_malloc(bytes));
    if (data == nullptr)
        return QImage();
    return QImage(
        data, size.width(), size.height(), stride, QImage::Format_RGB32,
        [](void* block) { av_free(block); }, data);
}

}  // namespace

QImage& FramePictures::freePicture() {
    for (QImage& picture : pictures_) {
        if (!picture.isNull() && picture.isDetached()) {
            // The last other holder dropped it: what it read is done before it is written.
            std::atomic_thread_fence(std::memory_order_acquire);
            return picture;
        }
    }
    for (QImage& picture : pictures_) {
        if (picture.isNull()) {
            picture = ScalerTarget(size_);
            return picture;
        }
    }
    // Every picture is held: one more, not kept.
    spare_ = ScalerTarget(size_);
    return spare_;
}

QImage FramePictures::Make(const AVFrame& frame) {
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    // The size stays, so the filter only fills in subsampled chroma, and the fast one costs
    // a third. Where nothing is subsampled (4:4:4 as Motion JPEG gives it, RGB) the fast one
    // is not exact (12 dB from ffmpeg's own conversion on a detailed picture): the plain one
    // passes every pixel as it is.
    const bool subsampled = described->log2_chroma_w > 0 || described->log2_chroma_h > 0;
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame.width, frame.height, format,
                                       size_.width(), size_.height(), AV_PIX_FMT_RGB32,
                                       subsampled ? SWS_FAST_BILINEAR : SWS_BILINEAR, nullptr,
                                       nullptr, nullptr));
    if (!scaler_)
        return QImage();
    const bool yuv = (described->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    if (yuv) {
        const int* coefficients = sws_getCoefficients(frame.colorspace);
        const int fullRange = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scaler_.get(), coefficients, fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    }
    QImage& picture = freePicture();
    if (picture.isNull())
        return QImage();
    uint8_t* const target[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, target, targetStride);
    QImage made = picture;
    spare_ = QImage();
    return made;
}
