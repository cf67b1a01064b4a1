/*
 * Writes each bitmap as a complete JPEG picture through libjpeg. The constructor describes the
 * stream for the muxer and works out one quantisation table, which Put then uses unchanged for
 * every frame.
 */
#include "platform/avifile/jpeg_frames.h"

#include <algorithm>

#include "platform/avifile/failure.h"
#include "platform/errors/error.h"
#include "platform/jpegimage/libjpeg_encoder.h"

namespace {

// The default intra quantiser matrix of MPEG-1 (ISO/IEC 11172-2), in natural order.
constexpr std::array<unsigned int, 64> kMpeg1Intra = {
    8,  16, 19, 22, 26, 27, 29, 34,  //
    16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38,  //
    22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48,  //
    26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69,  //
    27, 29, 35, 38, 46, 56, 69, 83,
};

constexpr unsigned int kDcStep = 8;

}  // namespace

JpegFrames::JpegFrames(const CodecRow& row, int qscale, int width, int height)
    : codecName_(row.name), parameters_(avcodec_parameters_alloc()) {
    if (!parameters_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    AVCodecParameters& p = *parameters_;
    p.codec_type = AVMEDIA_TYPE_VIDEO;
    p.codec_id = AV_CODEC_ID_MJPEG;
    p.codec_tag = row.fcc;
    // Full-range 4:4:4, which has to agree with the fullChroma setting that Put gives the encoder.
    p.format = AV_PIX_FMT_YUVJ444P;
    p.bits_per_coded_sample = 24;
    p.width = width;
    p.height = height;
    p.color_range = AVCOL_RANGE_JPEG;
    p.color_space = AVCOL_SPC_SMPTE170M;
    // The DC step stays at 8 whatever the qscale, so the loop starts at 1.
    table_[0] = kDcStep;
    // At qscale 4 the entry 16 becomes 16 * 4 / 8 = 8. At 31 the last one, 83, would be 321 and is
    // held to 255, the most a baseline table's 8-bit entry can take.
    for (size_t i = 1; i < table_.size(); ++i)
        table_[i] = std::min(kMpeg1Intra[i] * static_cast<unsigned int>(qscale) / 8, 255u);
}

void JpegFrames::Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) {
    size_t size = 0;
    try {
        size = EncodeBaselineJpeg({topRow, rowStride, parameters_->width, parameters_->height},
                                  {.table = &table_, .fullChroma = true}, compressed_);
    } catch (const Error& e) {
        Fail(AVIERR_INTERNAL, "「" + codecName_ + "」のエンコーダー: " + e.what());
    }
    // The buffer can be longer than this picture, so the returned size marks its end.
    muxer.WriteKeyFrame(compressed_.data(), size, pos);
}
