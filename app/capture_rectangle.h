#pragma once

#include <cstdint>
#include <string>

#include "util/Pixe2.h"

// The capture rectangle of the four boxes: inclusive corners (xs, ys) and (xe, ye).

// The number of pixels from first to last, both included: last - first + 1, in 64-bit
// arithmetic (so 0 to 2147483647 gives 2147483648, and a reversed pair gives zero or less).
int64_t RectangleExtent(int32_t first, int32_t last);

// The block between the corners (xs, ys) and (xe, ye) taken in either order, as a drag's
// outline shows it: a second corner left of or above the first is the block's left or top.
CutBlock BlockBetween(int32_t xs, int32_t ys, int32_t xe, int32_t ye);

// "<width>x<height>", as SizeDisp shows a size ("%dx%d" with 64-bit numbers).
std::string SizeText(int64_t width, int64_t height);

// Throws Error "取り込み範囲 <w>x<h> は使えません（幅と高さは 1 から 2147483647 まで）"
// unless width and height both lie in 1..2147483647, the sizes a frame can have.
void RequireFrameSize(int64_t width, int64_t height);

// Throws Error "取り込み範囲 <w>x<h> は大きすぎます（幅 x 高さ は <n> 画素まで）" when a frame
// of that size (each side 1..2147483647) has more pixels than the largest clipboard picture,
// kMostPicturePixels: no frame needs more, and its memory is never asked for.
void RequireFrameWithinPictureLimit(int64_t width, int64_t height);
