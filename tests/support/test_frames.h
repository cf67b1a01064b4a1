#pragma once

#include <QByteArray>
#include <QImage>

// Known frames for the movie tests, as the recorder hands them on: 24-bit pictures
// (QImage::Format_BGR888).

// Frame k of a movie in which every pixel's three channels vary with x, y and k like noise:
// a dropped, doubled or shifted pixel, a swapped channel or a changed range shows at once
// in a lossless movie.
QImage DetailedFrame(int width, int height, int k);

// Frame k of a movie of soft gradients in red, green and blue and a soft bright spot that
// moves from frame to frame: content that lossy codecs keep well, so that a wrong matrix,
// range, channel order or placement stands out from their loss.
QImage SmoothFrame(int width, int height, int k);

// The picture as packed red-green-blue bytes, top-down, as ffmpeg's rgb24 gives it.
QByteArray RgbBytes(const QImage& image);

// Peak signal-to-noise ratio in dB over all bytes of two equally long byte strings (one
// mean squared error over everything); 99 for equal ones.
double Psnr(const QByteArray& a, const QByteArray& b);
