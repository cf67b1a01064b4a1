#pragma once

#include <QImage>
#include <cstdlib>
#include <memory>

// The benchmarks' baseline for JPEG: a 24-bit picture (QImage::Format_BGR888) compressed by
// libjpeg-turbo directly, into the library's own memory destination, every row handed over
// in one call, with the library's defaults at the quality (its standard tables, the integer
// DCT, standard Huffman tables); Y sampled 2 x 2 and Cb, Cr 1 x 1, or all three alike where
// fullChroma. A failure of the library ends the program.
struct DirectJpeg {
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> bytes;
    unsigned long size = 0;
};
DirectJpeg CompressDirectly(const QImage& frame, int quality, bool fullChroma);
