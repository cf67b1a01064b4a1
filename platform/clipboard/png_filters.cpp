#include "platform/clipboard/png_filters.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

void UndoSub(uint8_t* row, size_t bytes, size_t step) {
    for (size_t i = step; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
    }
}

void UndoUp(uint8_t* row, const uint8_t* previous, size_t bytes) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= bytes; i += 16) {
        const __m128i sum =
            _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
    }
#endif
    for (; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + previous[i]);
    }
}

void UndoAverage(uint8_t* row, const uint8_t* previous, size_t bytes, size_t step) {
    for (size_t i = 0; i < step; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
    }
    for (size_t i = step; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - step] + previous[i]) >> 1));
    }
}

// The one of left, up and upper left nearest to left + up - upper left; ties go to left,
// then up.
uint8_t PaethPredictor(int left, int up, int upperLeft) {
    const int toLeft = std::abs(up - upperLeft);
    const int toUp = std::abs(left - upperLeft);
    const int toUpperLeft = std::abs(left + up - 2 * upperLeft);
    if (toLeft <= toUp && toLeft <= toUpperLeft) {
        return static_cast<uint8_t>(left);
    }
    return static_cast<uint8_t>(toUp <= toUpperLeft ? up : upperLeft);
}

void UndoPaeth(uint8_t* row, const uint8_t* previous, size_t bytes, size_t step) {
    for (size_t i = 0; i < step; ++i) {
        row[i] = static_cast<uint8_t>(row[i] + previous[i]);  // left and upper left are 0
    }
    for (size_t i = step; i < bytes; ++i) {
        row[i] = static_cast<uint8_t>(
            row[i] + PaethPredictor(row[i - step], previous[i], previous[i - step]));
    }
}

#ifdef __SSE2__
// The four bytes at p, widened to 16-bit lanes.
__m128i LoadWord(const uint8_t* p) {
    uint32_t word = 0;
    std::memcpy(&word, p, sizeof(word));
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
}

// Writes the low kCount (3 or 4) lanes at p as bytes. A pixel of 3 bytes is written as 3
// bytes: a word written over the next pixel's first byte would hold up the reading of that
// pixel until the write is done.
template <size_t kCount>
void StoreBytes(uint8_t* p, __m128i lanes) {
    const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    if constexpr (kCount == 4) {
        std::memcpy(p, &word, 4);
    } else {
        const auto low = static_cast<uint16_t>(word);
        std::memcpy(p, &low, 2);
        p[2] = static_cast<uint8_t>(word >> 16);
    }
}

__m128i Absolute(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i Select(__m128i mask, __m128i whenSet, __m128i otherwise) {
    return _mm_or_si128(_mm_and_si128(mask, whenSet), _mm_andnot_si128(mask, otherwise));
}

// The samples of one pixel: the filtered ones plus the Paeth predictor of left, up and
// upper left, modulo 256 (bytes added in their 16-bit lanes, whose high bytes stay 0). Left
// unless up or upper left is nearer; then up unless upper left is nearer. The fourth lane of
// a 3-byte pixel holds what no pixel is made of.
// Inlined: a call for every pixel costs more than the pixel.
[[gnu::always_inline]] inline __m128i PaethPixel(__m128i filtered, __m128i left, __m128i up,
                                                 __m128i upperLeft) {
    const __m128i fromUp = _mm_sub_epi16(up, upperLeft);
    const __m128i fromLeft = _mm_sub_epi16(left, upperLeft);
    const __m128i toLeft = Absolute(fromUp);
    const __m128i toUp = Absolute(fromLeft);
    const __m128i toUpperLeft = Absolute(_mm_add_epi16(fromUp, fromLeft));
    const __m128i notLeft =
        _mm_or_si128(_mm_cmpgt_epi16(toLeft, toUp), _mm_cmpgt_epi16(toLeft, toUpperLeft));
    const __m128i upOrUpperLeft = Select(_mm_cmpgt_epi16(toUp, toUpperLeft), upperLeft, up);
    return _mm_add_epi8(filtered, Select(notLeft, upOrUpperLeft, left));
}

// One row under the Paeth filter, undone a pixel of kStep (3 or 4) bytes at a time, its
// samples at once: the pixels of a row depend on each other only through the one on their
// left, which stays in a register. Pixels are read as whole words; the last pixel of a row
// of 3-byte pixels, which has no fourth byte, is read through a copy.
template <size_t kStep>
class PaethRow {
  public:
    PaethRow(uint8_t* row, const uint8_t* previous, size_t bytes)
        : row_(row), previous_(previous), bytes_(bytes) {}

    // Undoes the pixel that starts at byte i; the pixels before it must be undone, and the
    // row above up to the end of this pixel.
    [[gnu::always_inline]] inline void Pixel(size_t i) {
        const __m128i up = Read(previous_ + i, i);
        left_ = PaethPixel(Read(row_ + i, i), left_, up, upperLeft_);
        StoreBytes<kStep>(row_ + i, left_);
        upperLeft_ = up;
    }

  private:
    [[gnu::always_inline]] inline __m128i Read(const uint8_t* p, size_t i) const {
        if (i + 4 <= bytes_) {
            return LoadWord(p);
        }
        uint8_t pixel[4] = {};
        std::memcpy(pixel, p, kStep);
        return LoadWord(pixel);
    }

    uint8_t* row_;
    const uint8_t* previous_;
    size_t bytes_;
    __m128i left_ = _mm_setzero_si128();
    __m128i upperLeft_ = _mm_setzero_si128();
};

template <size_t kStep>
void UndoPaethPixels(uint8_t* row, const uint8_t* previous, size_t bytes) {
    PaethRow<kStep> pixels(row, previous, bytes);
    for (size_t i = 0; i < bytes; i += kStep) {
        pixels.Pixel(i);
    }
}

// Two rows under the Paeth filter, one after the other, undone together: the second row
// kLag pixels behind the first, whose pixels above and above left are then long undone and
// written (a word read back while its bytes are still on their way from two writes would
// wait for them). The two chains of pixels do not wait on each other, so the processor
// works on both at once.
template <size_t kStep>
void UndoPaethPixelPair(uint8_t* first, uint8_t* second, const uint8_t* previous, size_t bytes) {
    constexpr size_t kLag = 16 * kStep;
    PaethRow<kStep> upper(first, previous, bytes);
    PaethRow<kStep> lower(second, first, bytes);
    size_t i = 0;
    for (; i < bytes && i < kLag; i += kStep) {
        upper.Pixel(i);
    }
    for (; i < bytes; i += kStep) {
        upper.Pixel(i);
        lower.Pixel(i - kLag);
    }
    for (i = bytes > kLag ? bytes - kLag : 0; i < bytes; i += kStep) {
        lower.Pixel(i);
    }
}
#endif

// Undoes the filter of one row in place; `previous` is the row above, already undone, or
// zeros for the first row. False for a filter type that PNG does not have.
bool UnfilterPngRow(uint8_t type, uint8_t* row, const uint8_t* previous, size_t bytes,
                    size_t step) {
    switch (type) {
        case kNone:
            return true;
        case kSub:
            UndoSub(row, bytes, step);
            return true;
        case kUp:
            UndoUp(row, previous, bytes);
            return true;
        case kAverage:
            UndoAverage(row, previous, bytes, step);
            return true;
        case kPaeth:
#ifdef __SSE2__
            if (step == 3) {
                UndoPaethPixels<3>(row, previous, bytes);
                return true;
            }
            if (step == 4) {
                UndoPaethPixels<4>(row, previous, bytes);
                return true;
            }
#endif
            UndoPaeth(row, previous, bytes, step);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool UnfilterPngRows(uint8_t* rows, size_t stride, size_t height, size_t step) {
    const size_t bytes = stride - 1;
    const std::vector<uint8_t> zeros(bytes);
    const uint8_t* previous = zeros.data();
    for (size_t y = 0; y < height; ++y) {
        uint8_t* row = rows + stride * y;
#ifdef __SSE2__
        // Two rows of Paeth in a row, the most common pair in pictures of many colours.
        uint8_t* next = row + stride;
        if ((step == 3 || step == 4) && row[0] == kPaeth && y + 1 < height && next[0] == kPaeth) {
            step == 3 ? UndoPaethPixelPair<3>(row + 1, next + 1, previous, bytes)
                      : UndoPaethPixelPair<4>(row + 1, next + 1, previous, bytes);
            previous = next + 1;
            ++y;
            continue;
        }
#endif
        if (!UnfilterPngRow(row[0], row + 1, previous, bytes, step)) {
            return false;
        }
        previous = row + 1;
    }
    return true;
}
