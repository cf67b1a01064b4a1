/*
 * Stores frames uncompressed as padded 24-bit rows, bottom row first. A bitmap already laid out
 * that way goes to the muxer directly; others pass through a buffer kept between calls.
 */
#include "platform/avifile/stored_frames.h"

#include <new>

#include "platform/avifile/failure.h"
#include "platform/bitmap/dib.h"

StoredFrames::StoredFrames(int width, int height) : parameters_(avcodec_parameters_alloc()) {
    if (!parameters_)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    parameters_->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters_->codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters_->codec_tag = 0;  // BI_RGB
    parameters_->format = AV_PIX_FMT_BGR24;
    parameters_->bits_per_coded_sample = 24;
    parameters_->width = width;
    parameters_->height = height;
}

void StoredFrames::Put(const uint8_t* topRow, ptrdiff_t rowStride, int64_t pos, AviMuxer& muxer) {
    const int height = parameters_->height;
    // Rows are padded to a multiple of four bytes: a width of 5 has 15 bytes of colour and takes
    // 16.
    const size_t rowBytes = static_cast<size_t>(DibRowBytes(parameters_->width));
    // With a negative stride the bottom row has the lowest address: for 3 rows at -16 it lies 32
    // bytes before topRow.
    const uint8_t* bottomUp = topRow + static_cast<ptrdiff_t>(height - 1) * rowStride;
    if (rowStride != -static_cast<ptrdiff_t>(rowBytes)) {
        // The file keeps padded rows bottom-up: other bitmaps are copied into that order.
        if (!rows_)
            rows_.reset(new (std::nothrow) uint8_t[rowBytes * height]());
        if (!rows_)
            Fail(AVIERR_MEMORY, "メモリが足りません");
        // Only the colour bytes are copied, so the padding keeps the zeros the buffer was created
        // with.
        CopyRowsBottomUp(rows_.get(), static_cast<ptrdiff_t>(rowBytes), topRow, rowStride,
                         static_cast<size_t>(parameters_->width) * 3, height);
        bottomUp = rows_.get();
    }
    muxer.WriteKeyFrame(bottomUp, rowBytes * height, pos);
}
