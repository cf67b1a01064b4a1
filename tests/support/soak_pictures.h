#pragma once

#include <QImage>

// The pictures of the long recordings: screen-like 1920x1080 pictures (Format_RGB32, as a
// copied screenshot comes), each different from the one before, that carry their own
// number so that every frame made of them can be told apart after any lossy codec.

inline constexpr int kSoakPictureWidth = 1920;
inline constexpr int kSoakPictureHeight = 1080;

// Picture k (0..65535): the same desktop-like background, a square that moves and changes
// colour with k, and k written in the stamp.
QImage SoakPicture(int k);

// The same pictures for a recording, drawn in place into two buffers in turn instead of
// into a new 8 MB picture each time: the program holds the picture it read last until its
// next tick, so the buffer of the one before is free again. (A buffer still shared when
// it is drawn into is copied first, as QImage does: slower, never wrong.)
class SoakPictures {
  public:
    SoakPictures();
    QImage Picture(int k);

  private:
    QImage buffers_[2];
    QRect squares_[2];  // where each buffer's square lies
};

// The stamp: 32 blocks of 32x32 pixels in a row, each black or white; the first 16 give
// k bit by bit (lowest first), the next 16 the bits of k inverted. Its blocks lie on the
// 16-pixel grid of JPEG's colour blocks, so each block survives lossy compression and
// scaled decoding (1/8 gives 4x4 pixels) as one flat colour.
inline constexpr int kStampBlock = 32;
inline constexpr int kStampBits = 16;
inline constexpr int kStampLeft = 32;
inline constexpr int kStampTop = 32;
// The picture row through the middle of the stamp's blocks.
inline constexpr int kStampMiddleRow = kStampTop + kStampBlock / 2;

// The number in the stamp, from the picture row through the middle of its blocks (as
// kStampMiddleRow is, scaled down by the given factor), in pixels of bytesPerPixel bytes
// whose first three are colour channels in any order; -1 when a block is neither clearly
// black nor clearly white, or the inverted half does not match.
int ReadStamp(const uchar* middleRow, int bytesPerPixel, int scale = 1);
