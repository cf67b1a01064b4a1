#pragma once

#include <cstdint>

class QImage;

// The frame buffer's life inside the module (AVIHaLobster.h has the buffer itself).

// Allocates the zero-filled buffer for frames of width x height and sets its geometry;
// for a size no codec can take, leaves no buffer (geometry 0). Never throws: a buffer that
// cannot be allocated is no buffer.
void AllocateFrameBuffer(int32_t width, int32_t height);

// Frees the buffer and sets its geometry to 0.
void FreeFrameBuffer();

// Whether the bitmap is a 24-bit frame (Format_BGR888) of the buffer's size.
bool BitmapFitsFrameBuffer(const QImage& Bitmap);

// The frame width in pixels that the buffer was allocated for (0: no buffer).
int32_t FrameBufferWidth();
