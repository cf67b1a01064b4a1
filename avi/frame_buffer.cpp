#include "avi/frame_buffer.h"

#include <algorithm>
#include <new>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/bitmap/dib.h"

std::unique_ptr<uint8_t[]> FrameBuffer;
int32_t FrameRowBytes = 0;
int32_t FrameRows = 0;

namespace {

int32_t frameColumns = 0;

bool someCodecTakes(int32_t width, int32_t height) {
    return std::ranges::any_of(
        AllCodecs(), [=](const CodecRow& row) { return CodecTakesSize(row, width, height); });
}

}  // namespace

// Allocated and zeroed for every movie, before its codec is chosen, though only stored
// (uncompressed) frames pass through it: kept on purpose, so that the buffer and its geometry
// exist from the creation of a movie to its close whatever the codec, as callers and the
// tests of a failed creation rely on.
void AllocateFrameBuffer(int32_t width, int32_t height) {
    FreeFrameBuffer();
    if (!someCodecTakes(width, height))
        return;
    const int64_t rowBytes = DibRowBytes(width);
    FrameBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes * height)]());
    if (!FrameBuffer)
        return;
    FrameRowBytes = static_cast<int32_t>(rowBytes);
    FrameRows = height;
    frameColumns = width;
}

void FreeFrameBuffer() {
    FrameBuffer.reset();
    FrameRowBytes = 0;
    FrameRows = 0;
    frameColumns = 0;
}

int32_t FrameBufferWidth() {
    return frameColumns;
}

bool BitmapFitsFrameBuffer(const QImage& Bitmap) {
    return FrameBuffer && Bitmap.format() == QImage::Format_BGR888 &&
           Bitmap.width() == frameColumns && Bitmap.height() == FrameRows;
}

bool BitmapToFrameBuffer(const QImage& Bitmap) {
    if (!BitmapFitsFrameBuffer(Bitmap))
        return false;
    CopyRowsBottomUp(FrameBuffer.get(), FrameRowBytes, Bitmap.constBits(), Bitmap.bytesPerLine(),
                     static_cast<size_t>(frameColumns) * 3, FrameRows);
    return true;
}
