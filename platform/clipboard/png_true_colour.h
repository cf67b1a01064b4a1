#pragma once

#include <QByteArray>
#include <QImage>

// The pixels of a PNG picture of 8-bit RGB or RGBA samples that is not interlaced, from its
// zlib data (the data of its IDAT chunks joined): Format_RGB32, or Format_ARGB32 when
// `alpha`. The size must have passed the program's picture size limit. A null image when
// the data are damaged, do not inflate to exactly the picture's rows, or a row has a filter
// PNG does not have, and when there is no memory for the picture.
QImage InflateTrueColourPng(const QByteArray& data, int width, int height, bool alpha);
