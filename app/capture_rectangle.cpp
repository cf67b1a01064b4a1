/*
 * Computes and checks the size of a capture rectangle. Extents are 64-bit, so a reversed or huge
 * rectangle reaches the checks with its true size. The check of the sides belongs before the pixel
 * limit, whose product relies on it.
 */
#include "app/capture_rectangle.h"

#include <algorithm>
#include <limits>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"

int64_t RectangleExtent(int32_t first, int32_t last) {
    // Widening last first keeps the subtraction from overflowing; 5 to 3 gives -1, which
    // RequireFrameSize refuses.
    return int64_t{last} - first + 1;
}

CutBlock BlockBetween(int32_t xs, int32_t ys, int32_t xe, int32_t ye) {
    return {std::min(xs, xe), std::min(ys, ye), std::max(xs, xe), std::max(ys, ye)};
}

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

void RequireFrameSize(int64_t width, int64_t height) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (width < 1 || width > kMax || height < 1 || height > kMax) {
        throw Error("取り込み範囲 " + SizeText(width, height) +
                    " は使えません（幅と高さは 1 から 2147483647 まで）");
    }
}

void RequireFrameWithinPictureLimit(int64_t width, int64_t height) {
    // With both sides at most 2147483647 the product stays below 2^62 and cannot overflow.
    if (width * height > kMostPicturePixels) {
        throw Error("取り込み範囲 " + SizeText(width, height) + " は大きすぎます（幅 x 高さ は " +
                    std::to_string(kMostPicturePixels) + " 画素まで）");
    }
}
