// The preview's reading of a movie file: arbitrary bytes written to a file, opened with the
// AVI demuxer (the only one the preview uses), and every frame decoded forward and back (up
// to a bound, so that one input stays quick), going on after a frame that could not be
// reached. The seeds include movies of the smallest and oddest sizes of every codec.

#include <unistd.h>

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/errors/error.h"
#include "platform/media/movie_decoder.h"

namespace {

constexpr int64_t kMostFrames = 64;

const std::string& MoviePath() {
    static const std::string path = "/tmp/movie_decoder_fuzz." + std::to_string(getpid()) + ".avi";
    return path;
}

void Write(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(MoviePath().c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
}

// Fetches frame n; an error (the file could not be opened again) leaves the decoder usable.
void Fetch(MovieDecoder& movie, int64_t n) {
    try {
        if (movie.Fetch(n) && movie.Picture().size() != movie.Size()) {
            std::abort();  // a picture of another size than the movie's
        }
    } catch (const Error&) {
        // what the preview shows in its error box; the next fetch tries again
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Write(data, size);
    try {
        MovieDecoder movie(MoviePath());
        const int64_t frames = std::min(movie.FrameCount(), kMostFrames);
        for (int64_t n = 0; n < frames; ++n) {
            Fetch(movie, n);
        }
        // Back one frame at a time, as the preview's back button goes, then a leap to the
        // end and back to the start, as its slider can.
        for (int64_t n = frames - 2; n >= 0; --n) {
            Fetch(movie, n);
        }
        if (movie.FrameCount() > 1) {
            Fetch(movie, movie.FrameCount() - 1);
            Fetch(movie, 0);
        }
    } catch (const Error&) {
        // a file that is no movie the program reads: refused with its message
    }
    std::remove(MoviePath().c_str());
    return 0;
}
