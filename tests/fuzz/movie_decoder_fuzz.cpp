// The preview's reading of a movie file: arbitrary bytes written to a file, opened, and
// every frame decoded forward and back (up to a bound, so that one input stays quick). The
// seeds include movies of the smallest and oddest sizes of every codec.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Write(data, size);
    try {
        MovieDecoder movie(MoviePath());
        const int64_t frames = std::min(movie.FrameCount(), kMostFrames);
        for (int64_t n = 0; n < frames; ++n) {
            if (movie.Fetch(n) && movie.Picture().size() != movie.Size()) {
                std::abort();  // a picture of another size than the movie's
            }
        }
        // Back one frame at a time, as the preview's back button goes, then a leap to the
        // end and back to the start, as its slider can.
        for (int64_t n = frames - 2; n >= 0; --n) {
            movie.Fetch(n);
        }
        if (movie.FrameCount() > 1) {
            movie.Fetch(movie.FrameCount() - 1);
            movie.Fetch(0);
        }
    } catch (const Error&) {
        // a file that is no movie the program reads: refused with its message
    }
    std::remove(MoviePath().c_str());
    return 0;
}
