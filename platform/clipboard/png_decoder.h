#pragma once

#include <QByteArray>
#include <QImage>

// PNG pictures as programs put them on the clipboard.

// True when the bytes start with the PNG signature.
bool IsPng(const QByteArray& bytes);

// The picture in a PNG file, with the pixels and alpha Qt's own PNG reader gives. 8-bit RGB
// and RGBA pictures without interlacing or a transparent colour, as screenshots are saved,
// come as the file holds them: Format_RGB888 (lines 3 x width + 1 bytes apart) and
// Format_RGBA8888 (png_true_colour.h). The other kinds come as Format_RGB32 for opaque
// pictures of up to 8 bits a sample, Format_ARGB32 for those with an alpha channel or a
// transparent colour or palette entry, Format_RGBX64 and Format_RGBA64 for 16 bits a
// sample. A null image when the file is damaged or hostile:
// cut short, a chunk whose check sum is wrong, a header that no PNG has, data that does
// not give every pixel. Nothing is allocated for the pixels before the declared size has
// passed the check below, and nothing beyond what that size needs.
// Throws Error (PictureTooLargeMessage) for a picture of more than kMostPicturePixels.
QImage DecodePng(const QByteArray& bytes);
