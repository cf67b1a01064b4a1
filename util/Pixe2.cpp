#include "util/Pixe2.h"

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/errors/error.h"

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
    return part;
}

// For each frame column (or row): the index, within the visible part of the block, of the
// block pixel nearest to its centre; -1 where that pixel lies outside the picture. When
// the block and the frame have the same size, frame index d maps to block index d.
std::vector<int32_t> SourceIndexes(int64_t blockFirst, int64_t blockCount, int32_t frameCount,
                                   int64_t visibleFirst, int64_t visibleLast) {
    std::vector<int32_t> indexes(static_cast<size_t>(frameCount));
    for (int64_t d = 0; d < frameCount; ++d) {
        // (2d + 1) < 2^32 and blockCount < 2^31: the product fits in 64 bits.
        const int64_t source = blockFirst + (2 * d + 1) * blockCount / (2 * int64_t{frameCount});
        indexes[static_cast<size_t>(d)] = source >= visibleFirst && source <= visibleLast
                                              ? static_cast<int32_t>(source - visibleFirst)
                                              : -1;
    }
    return indexes;
}

// The image, or Error when Qt could not have its memory (it gives a null image then).
QImage Allocated(QImage image, int64_t width, int64_t height) {
    if (image.isNull()) {
        throw Error("フレーム " + std::to_string(width) + "x" + std::to_string(height) +
                    " のメモリを確保できません");
    }
    return image;
}

}  // namespace

QImage NewDib24(int32_t width, int32_t height) {
    return Allocated(QImage(width, height, QImage::Format_BGR888), width, height);
}

QImage CutFrame(const QImage& picture, const CutBlock& block, int32_t frameWidth,
                int32_t frameHeight) {
    const int64_t blockWidth = int64_t{block.xe} - block.xs + 1;
    const int64_t blockHeight = int64_t{block.ye} - block.ys + 1;
    if (!ValidSide(blockWidth) || !ValidSide(blockHeight) || !ValidSide(frameWidth) ||
        !ValidSide(frameHeight)) {
        throw std::invalid_argument("CutFrame: block or frame without pixels");
    }

    // The part of the block that lies inside the picture.
    const int64_t left = std::max<int64_t>(block.xs, 0);
    const int64_t top = std::max<int64_t>(block.ys, 0);
    const int64_t right = std::min<int64_t>(block.xe, int64_t{picture.width()} - 1);
    const int64_t bottom = std::min<int64_t>(block.ye, int64_t{picture.height()} - 1);
    const bool anyVisible = left <= right && top <= bottom;
    const QRect visible =
        anyVisible ? QRect(static_cast<int>(left), static_cast<int>(top),
                           static_cast<int>(right - left + 1), static_cast<int>(bottom - top + 1))
                   : QRect();

    const bool sameSize = blockWidth == frameWidth && blockHeight == frameHeight;
    if (sameSize && anyVisible && visible.width() == blockWidth &&
        visible.height() == blockHeight) {
        return Allocated(Dib24Part(picture, visible), frameWidth, frameHeight);
    }

    QImage frame = NewDib24(frameWidth, frameHeight);
    frame.fill(Qt::black);
    if (!anyVisible) {
        return frame;
    }
    const QImage source = Allocated(Dib24Part(picture, visible), visible.width(), visible.height());
    const auto columns = SourceIndexes(block.xs, blockWidth, frameWidth, left, right);
    const auto rows = SourceIndexes(block.ys, blockHeight, frameHeight, top, bottom);
    for (int32_t y = 0; y < frameHeight; ++y) {
        const int32_t sourceRow = rows[static_cast<size_t>(y)];
        if (sourceRow < 0) {
            continue;
        }
        const uchar* from = source.constScanLine(sourceRow);
        uchar* to = frame.scanLine(y);
        for (int32_t x = 0; x < frameWidth; ++x) {
            const int32_t sourceColumn = columns[static_cast<size_t>(x)];
            if (sourceColumn >= 0) {
                std::memcpy(to + 3 * static_cast<size_t>(x),
                            from + 3 * static_cast<size_t>(sourceColumn), 3);
            }
        }
    }
    return frame;
}

void Pixe2_Startup() {}
void Pixe2_Shutdown() {}
