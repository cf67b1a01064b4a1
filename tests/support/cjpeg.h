#pragma once

#include <QByteArray>
#include <QImage>

// libjpeg-turbo's own cjpeg (libjpeg-turbo-progs) as the independent JPEG encoder: what
// `cjpeg -baseline -quality Q` writes for the picture, handed over as a binary PPM.

bool CjpegAvailable();

// The JPEG file's bytes; empty where cjpeg failed.
QByteArray CjpegOf(const QImage& picture, int quality);
