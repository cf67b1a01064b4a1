#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// Pictures as programs put them on the clipboard: a list of MIME types, and bytes in each.

// Qt's type for a picture handed over inside the process (QMimeData::imageData).
inline const QString kQtImageFormat = QStringLiteral("application/x-qt-image");

// The picture types among the offered ones, in the order a reader should try them: PNG
// (lossless, any depth, alpha), the Windows bitmap types, then every other image type that
// Qt's image readers take. Qt's in-process type is not among them. Types compare without
// regard to case.
QStringList PictureFormatsByPreference(const QStringList& offered);

// The picture in the bytes: any format Qt's image readers take (PNG of any bit depth, with
// or without alpha or palette; BMP; JPEG; ...), found from the bytes themselves, and a bare
// device-independent bitmap (info header, colour table, pixels, without the 14-byte file
// header) as Windows programs hand it over. A null image when nothing can be read.
QImage DecodeClipboardPicture(const QByteArray& bytes);
