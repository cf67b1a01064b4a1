/*
 * Writes a 24-bit QImage as a BMP file without copying its pixels into a second buffer. It builds
 * the headers, then lists pointers to them, to the image's own rows from last to first and to zero
 * padding, and hands that list to WriteFrameFile. The format and size checks come before that
 * call, so a refused frame touches no file.
 */
#include "app/bmp_file.h"

#include <sys/uio.h>

#include <QImage>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/bitmap/dib.h"
#include "platform/errors/error.h"
#include "platform/files/frame_file.h"

namespace {

constexpr uint32_t kHeadersSize = 54;

// Stores the lowest byte first whatever the host's byte order: 54 in 4 bytes becomes 54, 0, 0, 0.
void PutLe(uint8_t* to, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        to[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The caller must make sure that kHeadersSize + imageSize fits in 32 bits, or the file size field
// would wrap.
std::array<uint8_t, kHeadersSize> Headers(uint32_t width, uint32_t height, uint32_t imageSize) {
    std::array<uint8_t, kHeadersSize> h{};
    h[0] = 'B';
    h[1] = 'M';
    PutLe(&h[2], kHeadersSize + imageSize, 4);  // file size
    PutLe(&h[10], kHeadersSize, 4);             // offset of the pixel rows
    PutLe(&h[14], 40, 4);                       // size of the info header
    PutLe(&h[18], width, 4);
    PutLe(&h[22], height, 4);  // positive: bottom-up rows
    PutLe(&h[26], 1, 2);       // planes
    PutLe(&h[28], 24, 2);      // bits per pixel
    PutLe(&h[34], imageSize, 4);
    // Compression (uncompressed RGB), resolutions and colour counts stay 0.
    return h;
}

}  // namespace

void WriteBmpFile(const std::string& fileName, const QImage& frame) {
    if (frame.format() != QImage::Format_BGR888) {
        throw std::invalid_argument("WriteBmpFile: the frame is not a 24-bit bitmap");
    }
    const auto width = static_cast<uint64_t>(frame.width());
    const auto height = static_cast<uint64_t>(frame.height());
    const uint64_t pixelBytes = width * 3;
    // A width of 5 has 15 pixel bytes and a padded row of 16.
    const auto rowSize = static_cast<uint64_t>(DibRowBytes(frame.width()));
    const uint64_t imageSize = rowSize * height;
    // The sum is formed in 64 bits, so an oversized image is caught here instead of wrapping in
    // the casts below.
    if (kHeadersSize + imageSize > std::numeric_limits<uint32_t>::max()) {
        throw Error("フレーム " + std::to_string(width) + "x" + std::to_string(height) +
                    " は BMP ファイルに収まりません");
    }

    const auto headers = Headers(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                 static_cast<uint32_t>(imageSize));
    static constexpr uint8_t kZeros[4] = {};
    std::vector<iovec> pieces;
    pieces.reserve(1 + 2 * height);
    // iovec holds a non-const pointer, hence the casts. The entries only borrow the headers, the
    // frame and kZeros, which must outlive the write.
    pieces.push_back({const_cast<uint8_t*>(headers.data()), headers.size()});
    // The test reads row before the decrement, so the body sees height - 1 down to 0; testing row
    // >= 0 would never end with an unsigned counter.
    for (uint64_t row = height; row-- > 0;) {
        // Qt's own row padding is not guaranteed to be zero, so it is never written.
        pieces.push_back({const_cast<uchar*>(frame.constScanLine(static_cast<int>(row))),
                          static_cast<size_t>(pixelBytes)});
        if (rowSize > pixelBytes) {
            pieces.push_back(
                {const_cast<uint8_t*>(kZeros), static_cast<size_t>(rowSize - pixelBytes)});
        }
    }

    WriteFrameFile(fileName, std::move(pieces));
}
