#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

// Memory for the pixels of decoded clipboard pictures, kept from one picture to the next.
// A recording decodes picture after picture of one size; fresh memory for each would cost
// a page fault and a page cleared by the system for every 4 KiB of every picture. When the
// last copy of a picture made by PictureOverMemory is gone, its memory is kept for the next
// TakePictureMemory of the same size, unless it is larger than kMostKeptPictureBytes (a
// picture of the largest size goes back to the system at once). One block is kept, the last
// one given back. Safe to use from any thread.

// Above this, memory is never kept: 4K at 4 bytes a pixel and more fits.
inline constexpr size_t kMostKeptPictureBytes = size_t{64} << 20;

struct PictureMemory {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// A block of exactly `size` bytes, whose contents are undefined: the kept one when it has
// that size, else new memory. Null bytes when there is no memory for it.
PictureMemory TakePictureMemory(size_t size);

// A picture whose pixels lie in the memory from `offset` on, rows `bytesPerLine` apart
// (the memory must hold offset + bytesPerLine * height bytes). The picture and its copies
// share the memory; the last of them to go gives it back. A null image when Qt refuses the
// layout (the memory is then given back at once).
QImage PictureOverMemory(PictureMemory memory, size_t offset, int width, int height,
                         qsizetype bytesPerLine, QImage::Format format);
