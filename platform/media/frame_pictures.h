#pragma once

#include <QImage>
#include <QSize>
#include <array>

#include "platform/avifile/av_handles.h"

// Pictures of decoded frames: opaque 32-bit pictures of the movie's size, made by
// libswscale. A picture handed out is never written again while anyone holds a copy of it;
// once all copies are gone, its memory takes a later frame (so that playback does not
// fault in fresh pages for every frame). Copies may be held and dropped on any thread.
class FramePictures {
  public:
    explicit FramePictures(QSize size) : size_(size) {}

    // The picture of the frame, scaled to the movie's size where the frame's own size
    // differs (a damaged file); null where it cannot be made.
    QImage Make(const AVFrame& frame);

  private:
    // A picture nobody else holds, or a new one.
    QImage& freePicture();

    QSize size_;
    SwsContextPtr scaler_;
    // Enough for the picture in view, the one in the making, and those waiting to be shown.
    std::array<QImage, 5> pictures_;
    QImage spare_;  // made while every picture above is held; handed out, not kept
};
