#include "util/Pixe2.h"

#include <QImage>
#include <QRect>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors/error.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

void MakeDib24(QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_BGR888) {
        return;
    }
    if (image.hasAlphaChannel()) {
        // Premultiplied pixels read as opaque ones are the picture over black.
        const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage overBlack(premultiplied.constBits(), premultiplied.width(),
                               premultiplied.height(), premultiplied.bytesPerLine(),
                               QImage::Format_RGB32);
        image = overBlack.convertToFormat(QImage::Format_BGR888);
        return;
    }
    image.convertTo(QImage::Format_BGR888);
}

namespace {

constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();

bool ValidSide(int64_t side) {
    return side >= 1 && side <= kMaxSide;
}

bool PointsInto(const uchar* pointer, const QImage& image) {
    const auto p = reinterpret_cast<uintptr_t>(pointer);
    const auto first = reinterpret_cast<uintptr_t>(image.constBits());
    return p >= first && p < first + static_cast<uintptr_t>(image.sizeInBytes());
}

// The image, or Error when Qt could not have its memory (it gives a null image then).
QImage Allocated(QImage image, int64_t width, int64_t height) {
    if (image.isNull()) {
        throw Error("フレーム " + std::to_string(width) + "x" + std::to_string(height) +
                    " のメモリを確保できません");
    }
    return image;
}

// The 24-bit bitmap of the part of the picture inside rect (which lies inside the
// picture), in its own memory. Pictures of 8 bits per pixel or more are converted
// straight from their own rows, without an intermediate copy.
QImage Dib24Part(const QImage& picture, const QRect& rect) {
    QImage part;
    if (picture.depth() >= 8) {
        part = QImage(picture.constScanLine(rect.y()) + rect.x() * (picture.depth() / 8),
                      rect.width(), rect.height(), picture.bytesPerLine(), picture.format());
        part.setColorTable(picture.colorTable());
    } else {
        part = picture.copy(rect);
    }
    MakeDib24(part);
    if (PointsInto(part.constBits(), picture)) {
        part = part.copy();
    }
    return Allocated(part, rect.width(), rect.height());
}

// How the picture's own rows hold the pixels a frame takes from them.
enum class Layout {
    Packed32,  // 32-bit pixels of blue, green, red in their first three bytes, shown over
               // black as those bytes say: opaque, or premultiplied (already the colour over
               // black). The common clipboard picture of Qt's readers is one.
    Rgba32,    // red-green-blue-alpha bytes, not premultiplied: a PNG with alpha as our
               // decoder gives it
    Argb32,    // 32-bit words of alpha, red, green, blue, not premultiplied
    Rgb24,     // red-green-blue bytes: a PNG screenshot as our decoder gives it
    Bgr24,     // blue-green-red bytes: already the frame's own
    Other,     // anything else, converted to the frame's form first
};

Layout LayoutOf(const QImage& picture) {
    if (std::endian::native == std::endian::little &&
        (picture.format() == QImage::Format_RGB32 ||
         picture.format() == QImage::Format_ARGB32_Premultiplied)) {
        return Layout::Packed32;
    }
    if (std::endian::native == std::endian::little && picture.format() == QImage::Format_ARGB32) {
        return Layout::Argb32;
    }
    if (picture.format() == QImage::Format_RGBA8888) {
        return Layout::Rgba32;
    }
    if (picture.format() == QImage::Format_RGB888) {
        return Layout::Rgb24;
    }
    if (picture.format() == QImage::Format_BGR888) {
        return Layout::Bgr24;
    }
    return Layout::Other;
}

#if defined(__x86_64__) || defined(__i386__)
// The byte shuffle that makes blue-green-red bytes of the pixels in 16 bytes (4 pixels of 4
// bytes, 5 of 3) whose blue byte is byte kBlue, green byte 1 and red byte 2 - kBlue.
template <int kSize, int kBlue>
__m128i BgrShuffle() {
    constexpr int kSource[3] = {kBlue, 1, 2 - kBlue};  // of blue, green, red in a pixel
    alignas(16) int8_t order[16];
    for (int k = 0; k < 16; ++k) {
        const int pixel = k / 3;
        order[k] = static_cast<int8_t>(pixel < 16 / kSize ? kSize * pixel + kSource[k % 3] : -1);
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(order));
}

// ToBgr for the first pixels, 16 bytes at a time with one byte shuffle, as long as the 16
// bytes read and stored each time stay inside the n pixels; returns how many it did.
template <int kSize, int kBlue>
__attribute__((target("ssse3"))) int64_t ToBgrSsse3(const uchar* from, uchar* to, int64_t n) {
    const __m128i shuffle = BgrShuffle<kSize, kBlue>();
    int64_t i = 0;
    for (; i + 6 <= n; i += 16 / kSize) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + kSize * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), _mm_shuffle_epi8(pixels, shuffle));
    }
    return i;
}

// Each 16-bit sample times its pixel's alpha (the fourth sample of each 4), rounded to 8 bits
// as Qt premultiplies.
__m128i TimesAlpha(__m128i samples) {
    const __m128i alpha =
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(samples, 0xFF), 0xFF);  // lanes 3 and 7 spread
    const __m128i product = _mm_mullo_epi16(samples, alpha);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), _mm_set1_epi16(0x80)), 8);
}

// ShowOverBlack for the first pixels, 4 at a time, with the bounds of ToBgrSsse3.
template <int kBlue>
__attribute__((target("ssse3"))) int64_t ShowOverBlackSsse3(const uchar* from, uchar* to,
                                                            int64_t n) {
    const __m128i shuffle = BgrShuffle<4, kBlue>();
    const __m128i zero = _mm_setzero_si128();
    int64_t i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * i));
        const __m128i shown = _mm_packus_epi16(TimesAlpha(_mm_unpacklo_epi8(pixels, zero)),
                                               TimesAlpha(_mm_unpackhi_epi8(pixels, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * i), _mm_shuffle_epi8(shown, shuffle));
    }
    return i;
}

bool HasSsse3() {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}
#endif

// Writes n pixels of kSize bytes, blue at byte kBlue, green at 1, red at 2 - kBlue, as
// blue-green-red bytes: opaque 32-bit pixels (blue-green-red-x, <4, 0>) and 24-bit
// red-green-blue ones (<3, 2>).
template <int kSize, int kBlue>
void ToBgr(const uchar* from, uchar* to, int64_t n) {
    static_assert((kSize == 3 || kSize == 4) && (kBlue == 0 || kBlue == 2));
    int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) {
        i = ToBgrSsse3<kSize, kBlue>(from, to, n);
    }
#endif
    for (; i < n; ++i) {
        to[3 * i] = from[kSize * i + kBlue];
        to[3 * i + 1] = from[kSize * i + 1];
        to[3 * i + 2] = from[kSize * i + 2 - kBlue];
    }
}

// A sample shown over black by its alpha, rounded as Qt premultiplies (MakeDib24).
uchar OverBlack(unsigned sample, unsigned alpha) {
    const unsigned product = sample * alpha;
    return static_cast<uchar>((product + (product >> 8) + 0x80) >> 8);
}

// Writes n pixels of 4 bytes, not premultiplied, as blue-green-red bytes over black: blue at
// byte kBlue, green at 1, red at 2 - kBlue, alpha at 3.
template <int kBlue>
void ShowOverBlack(const uchar* from, uchar* to, int64_t n) {
    int64_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (HasSsse3()) {
        i = ShowOverBlackSsse3<kBlue>(from, to, n);
    }
#endif
    for (; i < n; ++i) {
        const uchar* pixel = from + 4 * i;
        to[3 * i] = OverBlack(pixel[kBlue], pixel[3]);
        to[3 * i + 1] = OverBlack(pixel[1], pixel[3]);
        to[3 * i + 2] = OverBlack(pixel[2 - kBlue], pixel[3]);
    }
}

// The picture's pixels of the visible part of a block, row by row, as blue-green-red:
// straight from the picture's rows where they hold 24 or 32 bits, else from its 24-bit
// conversion.
class SourcePixels {
  public:
    SourcePixels(const QImage& picture, const QRect& visible)
        : layout_(LayoutOf(picture)),
          image_(layout_ != Layout::Other ? picture : Dib24Part(picture, visible)),
          originX_(layout_ != Layout::Other ? 0 : visible.x()),
          originY_(layout_ != Layout::Other ? 0 : visible.y()) {}

    // Copies n pixels of picture row y from picture column x on.
    void Copy(int64_t x, int64_t y, int64_t n, uchar* to) const {
        const uchar* row = image_.constScanLine(static_cast<int>(y - originY_));
        switch (layout_) {
            case Layout::Packed32:
                ToBgr<4, 0>(row + 4 * (x - originX_), to, n);
                break;
            case Layout::Rgba32:
                ShowOverBlack<2>(row + 4 * (x - originX_), to, n);
                break;
            case Layout::Argb32:
                ShowOverBlack<0>(row + 4 * (x - originX_), to, n);
                break;
            case Layout::Rgb24:
                ToBgr<3, 2>(row + 3 * (x - originX_), to, n);
                break;
            case Layout::Bgr24:
            case Layout::Other:
                std::memcpy(to, row + 3 * (x - originX_), static_cast<size_t>(3 * n));
                break;
        }
    }

  private:
    Layout layout_;
    QImage image_;
    int64_t originX_;
    int64_t originY_;
};

// For each frame column (or row): the picture column (or row) of the block pixel nearest
// to its centre, or -1 where that lies outside first..last. When the block and the frame
// have the same size, frame index d maps to blockFirst + d.
std::vector<int64_t> SourceIndexes(int64_t blockFirst, int64_t blockCount, int32_t frameCount,
                                   int64_t first, int64_t last) {
    std::vector<int64_t> indexes(static_cast<size_t>(frameCount));
    for (int64_t d = 0; d < frameCount; ++d) {
        // (2d + 1) < 2^32 and blockCount < 2^31: the product fits in 64 bits.
        const int64_t source = blockFirst + (2 * d + 1) * blockCount / (2 * int64_t{frameCount});
        indexes[static_cast<size_t>(d)] = source >= first && source <= last ? source : -1;
    }
    return indexes;
}

// Frame rows of a block of the frame's size: the visible columns copied as they are,
// black left and right of them.
void CopyRows(const SourcePixels& source, const CutBlock& block, int64_t left, int64_t top,
              int64_t right, int64_t bottom, QImage& frame) {
    const int64_t width = frame.width();
    const int64_t before = std::clamp<int64_t>(left - block.xs, 0, width);
    const int64_t count = std::max<int64_t>(right - left + 1, 0);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* to = frame.scanLine(y);
        const int64_t sourceRow = block.ys + y;
        if (count == 0 || sourceRow < top || sourceRow > bottom) {
            std::memset(to, 0, static_cast<size_t>(3 * width));
            continue;
        }
        std::memset(to, 0, static_cast<size_t>(3 * before));
        source.Copy(left, sourceRow, count, to + 3 * before);
        std::memset(to + 3 * (before + count), 0,
                    static_cast<size_t>(3 * (width - before - count)));
    }
}

// Frame pixels of a block of another size: each takes its nearest block pixel.
void ScaleRows(const SourcePixels& source, const CutBlock& block, int64_t blockWidth,
               int64_t blockHeight, int64_t left, int64_t top, int64_t right, int64_t bottom,
               QImage& frame) {
    const auto columns = SourceIndexes(block.xs, blockWidth, frame.width(), left, right);
    const auto rows = SourceIndexes(block.ys, blockHeight, frame.height(), top, bottom);
    for (int y = 0; y < frame.height(); ++y) {
        uchar* to = frame.scanLine(y);
        const int64_t sourceRow = rows[static_cast<size_t>(y)];
        for (int x = 0; x < frame.width(); ++x) {
            const int64_t sourceColumn = columns[static_cast<size_t>(x)];
            if (sourceRow < 0 || sourceColumn < 0) {
                std::memset(to + 3 * x, 0, 3);
            } else {
                source.Copy(sourceColumn, sourceRow, 1, to + 3 * x);
            }
        }
    }
}

}  // namespace

QImage NewDib24(int32_t width, int32_t height) {
    QImage frame = Allocated(QImage(width, height, QImage::Format_BGR888), width, height);
    // Black, row padding included: nothing of what the memory held before may show.
    std::memset(frame.bits(), 0, static_cast<size_t>(frame.sizeInBytes()));
    return frame;
}

void CutFrame(const QImage& picture, const CutBlock& block, int32_t frameWidth, int32_t frameHeight,
              QImage& frame) {
    const int64_t blockWidth = int64_t{block.xe} - block.xs + 1;
    const int64_t blockHeight = int64_t{block.ye} - block.ys + 1;
    if (!ValidSide(blockWidth) || !ValidSide(blockHeight) || !ValidSide(frameWidth) ||
        !ValidSide(frameHeight)) {
        throw std::invalid_argument("CutFrame: block or frame without pixels");
    }
    if (frame.format() != QImage::Format_BGR888 || frame.width() != frameWidth ||
        frame.height() != frameHeight) {
        frame = NewDib24(frameWidth, frameHeight);
    }

    // The part of the block that lies inside the picture.
    const int64_t left = std::max<int64_t>(block.xs, 0);
    const int64_t top = std::max<int64_t>(block.ys, 0);
    const int64_t right = std::min<int64_t>(block.xe, int64_t{picture.width()} - 1);
    const int64_t bottom = std::min<int64_t>(block.ye, int64_t{picture.height()} - 1);
    if (left > right || top > bottom) {
        for (int y = 0; y < frameHeight; ++y) {
            std::memset(frame.scanLine(y), 0, static_cast<size_t>(3 * int64_t{frameWidth}));
        }
        return;
    }
    const SourcePixels source(
        picture, QRect(static_cast<int>(left), static_cast<int>(top),
                       static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1)));
    if (blockWidth == frameWidth && blockHeight == frameHeight) {
        CopyRows(source, block, left, top, right, bottom, frame);
    } else {
        ScaleRows(source, block, blockWidth, blockHeight, left, top, right, bottom, frame);
    }
}

void Pixe2_Startup() {}
void Pixe2_Shutdown() {}
