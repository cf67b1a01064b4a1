#pragma once

#include <cstdint>

class QImage;

// Turns the picture, in place, into a 24-bit device-independent bitmap: QImage's
// Format_BGR888, whose rows are blue-green-red bytes padded to a multiple of 4 bytes
// (writers emit them bottom-up). Width, height and picture stay; a picture with alpha
// becomes what it shows over black. A picture already in that form is left as it is.
void MakeDib24(QImage& image);

// A new 24-bit bitmap of the given size, every byte 0 (black). Throws Error
// "フレーム <w>x<h> のメモリを確保できません" when its memory cannot be had (width and
// height must be at least 1).
QImage NewDib24(int32_t width, int32_t height);

// A block of a picture: columns xs..xe and rows ys..ye, both ends included, in picture
// pixels (origin top left, y downward). Its corners may lie outside the picture.
struct CutBlock {
    int32_t xs = 0;
    int32_t ys = 0;
    int32_t xe = 0;
    int32_t ye = 0;
};

// Cuts the block out of the picture into frame, which then holds frameWidth x
// frameHeight pixels as a 24-bit bitmap (what MakeDib24 makes of those pixels). A frame of
// that size and format keeps its memory (the next frame of a recording reuses it); any
// other is replaced by a new one.
//   - When the block has the frame's size, every pixel is copied where it is: no column or
//     row is dropped or doubled.
//   - Otherwise the block is scaled to the frame: each frame pixel takes the block pixel
//     nearest to its centre.
//   - Frame pixels whose block pixel lies outside the picture are black; nothing outside
//     the picture is read.
// Throws std::invalid_argument when the block's width xe - xs + 1 or height ye - ys + 1,
// or the frame's width or height, lies outside 1..2147483647 (callers check first), and
// Error "フレーム <w>x<h> のメモリを確保できません" when memory cannot be had; the frame
// is then left as it was or partly cut.
void CutFrame(const QImage& picture, const CutBlock& block, int32_t frameWidth, int32_t frameHeight,
              QImage& frame);

// Module start-up and shutdown: nothing to set up or release.
void Pixe2_Startup();
void Pixe2_Shutdown();
