// How long one PNG picture takes to decode, for each PNG decoder Debian packages, against
// the program's own clipboard path (DecodeClipboardPicture) in the same run.
//
//   png_decode_bench FILE.png... [--rounds N]
//
// Pictures: screenshots as screenshot tools write them (zlib level 6), e.g. 1920x1080.
// Each round decodes every file once with every decoder in turn; the figure is the least
// CPU time of the rounds (the other processes of a busy machine add to the mean, not to
// the least). The decoders give 8-bit pixels with alpha, as the clipboard path does.

#include <png.h>
#include <spng.h>
#include <time.h>

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image.h>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/stb_png.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Times decoding of PNG files held in memory by several libraries and prints one row per file.
// Each decoder is wrapped in a function that takes the file's bytes and returns a QImage, null on
// failure, so main can run them all from one table. main reads every file before the first timing,
// then takes the difference of two CpuMs readings around each decode. The clock counts the calling
// thread alone, so work a decoder handed to other threads would not show in its figure.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

QImage QtReader(const QByteArray& file) {
    return QImage::fromData(file, "PNG");
}

// The read position that LibPng's callback moves through the file. The bytes are borrowed, and at
// never passes the file's size, so the subtraction in the callback cannot wrap.
struct Source {
    const QByteArray* file;
    size_t at;
};

// libpng row by row into 32-bit blue-green-red-alpha pixels, check sums checked.
QImage LibPng(const QByteArray& file) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source source{&file, 0};
    QImage picture;
    // setjmp gives 0 on the direct call. A later libpng error jumps back here with another value,
    // and both structures are freed before the null picture goes out.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        // Compares with what is left: at 90 of 100 bytes, a request for 12 exceeds the remaining
        // 10 and ends in the error branch above.
        if (n > static_cast<size_t>(s->file->size()) - s->at) {
            png_error(p, "cut short");
        }
        std::memcpy(out, s->file->constData() + s->at, n);
        s->at += n;
    });
    png_read_info(png, info);
    // The conversions must be requested after the header is read and before png_read_update_info,
    // which settles the row layout. Together they bring palette, grey and 16-bit pictures to four
    // bytes a pixel, the width that the ARGB32 rows below hold.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Adds an opaque alpha byte only where the pixels have no alpha of their own.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture = QImage(static_cast<int>(png_get_image_width(png, info)),
                     static_cast<int>(png_get_image_height(png, info)), QImage::Format_ARGB32);
    // An interlaced picture takes seven passes over the same rows, each filling in more pixels, so
    // the rows must keep their contents between passes; other pictures take one.
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture.height(); ++y) {
            png_read_row(png, picture.scanLine(y), nullptr);
        }
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
}

QImage Spng(const QByteArray& file) {
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, file.constData(), static_cast<size_t>(file.size()));
    spng_ihdr header{};
    QImage picture;
    if (spng_get_ihdr(context, &header) == 0) {
        picture = QImage(static_cast<int>(header.width), static_cast<int>(header.height),
                         QImage::Format_RGBA8888);
        // Rows of four-byte pixels need no padding in a QImage, so its size is exactly what the
        // decoder writes.
        if (spng_decode_image(context, picture.bits(), static_cast<size_t>(picture.sizeInBytes()),
                              SPNG_FMT_RGBA8, 0) != 0) {
            // Drops a partly decoded picture, so that main sees the failure.
            picture = QImage();
        }
    }
    spng_ctx_free(context);
    return picture;
}

// stb_image alone (the program's build of it): no check sums, no limits.
QImage Stb(const QByteArray& file) {
    StbPngLimitAllocations(SIZE_MAX);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.constData()),
                              static_cast<int>(file.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return {};
    }
    // The QImage takes over the pixels without a copy and calls stbi_image_free when its last user
    // lets go.
    return QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888, stbi_image_free,
                  pixels);
}

QImage AvCodec(const QByteArray& file) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Keeps the decoding on the calling thread, the only one CpuMs measures.
    context->thread_count = 1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    QImage picture;
    // The packet only borrows the file's bytes: with no buffer reference set, freeing the packet
    // leaves them alone.
    packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(file.constData()));
    packet->size = static_cast<int>(file.size());
    if (avcodec_open2(context, codec, nullptr) == 0 && avcodec_send_packet(context, packet) == 0 &&
        avcodec_receive_frame(context, frame) == 0) {
        // The frame as it came (RGB24 or RGBA for screenshots), without a copy.
        picture = QImage(frame->data[0], frame->width, frame->height, frame->linesize[0],
                         frame->format == AV_PIX_FMT_RGBA ? QImage::Format_RGBA8888
                                                          : QImage::Format_RGB888)
                      .copy(0, 0, 1, 1);
    }
    // Freed only now, because the picture was taken from the frame's memory. The one pixel copied
    // out outlives the frame and is enough to make the result non-null.
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return picture;
}

QImage Program(const QByteArray& file) {
    return DecodeClipboardPicture(file);
}

struct Decoder {
    const char* name;
    QImage (*decode)(const QByteArray&);
};

}  // namespace

int main(int argc, char** argv) {
    const Decoder decoders[] = {{"program", Program}, {"qt", QtReader}, {"libpng", LibPng},
                                {"libspng", Spng},    {"stb", Stb},     {"libavcodec", AvCodec}};
    int rounds = 10;
    std::vector<QByteArray> files;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) {
            // Text that is no number gives 0, which is raised to one round.
            rounds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        files.push_back(file.readAll());
        names.emplace_back(argv[i]);
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: png_decode_bench FILE.png... [--rounds N]\n");
        return 2;
    }
    std::printf("least CPU ms per picture over %d rounds\n%-28s", rounds, "file");
    for (const Decoder& d : decoders) {
        std::printf(" %10s", d.name);
    }
    std::printf("\n");
    for (size_t f = 0; f < files.size(); ++f) {
        // Starts above any real time, so the first round always replaces it.
        std::vector<double> least(std::size(decoders), 1e300);
        for (int round = 0; round < rounds; ++round) {
            // Decoders alternate within a round, so a slow spell of the machine is spread over
            // them instead of falling on one.
            for (size_t d = 0; d < std::size(decoders); ++d) {
                const double start = CpuMs();
                const QImage picture = decoders[d].decode(files[f]);
                // The clock is read before the picture is destroyed, so releasing the returned
                // pixels is not counted. Rounds of 12.4, 11.9 and 13.0 ms leave 11.9.
                least[d] = std::min(least[d], CpuMs() - start);
                if (picture.isNull()) {
                    std::fprintf(stderr, "%s: %s gave no picture\n", names[f].c_str(),
                                 decoders[d].name);
                }
            }
        }
        // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
        std::printf("%-28s", names[f].substr(names[f].rfind('/') + 1).c_str());
        for (const double ms : least) {
            std::printf(" %10.1f", ms);
        }
        std::printf("\n");
    }
    return 0;
}
