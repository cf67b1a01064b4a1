#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

// Pictures as programs put them on the clipboard: a list of MIME types, and bytes in each.

// Qt's type for a picture handed over inside the process (QMimeData::imageData).
inline const QString kQtImageFormat = QStringLiteral("application/x-qt-image");

// The picture types among the offered ones, in the order a reader should try them: PNG
// (lossless, any depth, alpha), the Windows bitmap types, then every other image type that
// Qt's image readers take. Qt's in-process type is not among them. Types compare without
// regard to case.
QStringList PictureFormatsByPreference(const QStringList& offered);

// Every picture type that PictureFormatsByPreference keeps, spelt as MIME types are (in lower
// case), in the same order: what a window system that names types by number looks for.
QStringList PictureFormats();

// The largest picture read from the clipboard: 16384 x 16384 pixels in all (1 GiB at 32 bits
// per pixel), of any width and height. A frame may be cut from any part of it.
inline constexpr int64_t kMostPicturePixels = int64_t{16384} * 16384;

// The picture in the bytes: PNG of any bit depth, with or without alpha or palette, through
// our own reader (png_decoder.h); any other format Qt's image readers take (BMP; JPEG; ...),
// found from the bytes themselves; and a bare device-independent bitmap (info header, colour
// table, pixels, without the 14-byte file header) as Windows programs hand it over. A null
// image when nothing can be read, and also when the bytes end before the picture does or are
// damaged (a BMP or bare bitmap shorter than its header says, a PNG without its end or with
// a damaged chunk, a JPEG without its end, a GIF without its trailer, ...): the result never
// holds pixels that did not come from the bytes.
// Throws Error (PictureTooLargeMessage) for a picture of more than kMostPicturePixels.
QImage DecodeClipboardPicture(const QByteArray& bytes);

// "クリップボードの画像 (<width> x <height>) は大きすぎます ..." with the limit.
std::string PictureTooLargeMessage(int64_t width, int64_t height);
