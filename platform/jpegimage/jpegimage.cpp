#include "platform/jpegimage/jpegimage.h"

#include <cstdio>
#include <stdexcept>

// After <cstdio>: jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "platform/errors/error.h"
#include "platform/files/frame_file.h"
#include "platform/jpegimage/libjpeg_encoder.h"

static_assert(TJPEGImage::MaxDimension == JPEG_MAX_DIMENSION);

void TJPEGImage::Assign(const QImage& frame) {
    if (!frame.isNull() && frame.format() != QImage::Format_BGR888)
        throw std::invalid_argument("TJPEGImage::Assign: the frame is not a 24-bit bitmap");
    // QImage shares the pixels until either side changes them, when the changing side
    // makes its own copy: the image keeps the pixels of this moment without copying now.
    picture_ = frame;
    size_ = 0;
}

void TJPEGImage::Compress() {
    size_ = 0;
    if (picture_.width() == 0 || picture_.height() == 0)
        throw Error("画素のないフレームは JPEG にできません");
    const BgrRows rows{picture_.constBits(), picture_.bytesPerLine(), picture_.width(),
                       picture_.height()};
    size_ = EncodeBaselineJpeg(rows, {.quality = CompressionQuality}, compressed_);
}

void TJPEGImage::SaveToFile(const std::string& fileName) const {
    if (size_ == 0)
        throw std::logic_error("TJPEGImage::SaveToFile: nothing compressed");
    WriteFrameFile(fileName, {{const_cast<uint8_t*>(compressed_.data()), size_}});
}
