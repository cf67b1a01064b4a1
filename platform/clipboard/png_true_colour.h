#pragma once

#include <QByteArray>
#include <QImage>

// The pixels of a PNG picture of 8-bit RGB or RGBA samples that is not interlaced, from its
// zlib data (the data of its IDAT chunks joined), as the file holds them: Format_RGB888, or
// Format_RGBA8888 (not premultiplied) when `alpha`. The rows are inflated into the picture's
// own memory and undone there, without a copy; an RGB picture's lines lie one filter byte
// apart (bytesPerLine is 3 x width + 1). The memory is kept for the next picture of the same
// size (picture_memory.h). The size must have passed the program's picture size limit. A
// null image when the data are damaged, do not inflate to exactly the picture's rows, or a
// row has a filter PNG does not have, and when there is no memory for the picture.
QImage InflateTrueColourPng(const QByteArray& data, int width, int height, bool alpha);
