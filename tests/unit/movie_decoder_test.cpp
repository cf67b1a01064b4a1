// The preview's movie reader on files that fuzzing found it must survive.
#include <gtest/gtest.h>

#include "platform/media/movie_decoder.h"

namespace {

TEST(MovieDecoder, AFrameOfAnotherSizeThanTheMovieComesAtTheMoviesSize) {
    // Motion JPEG frames whose own size is not the one the file's header gives (49 x 16).
    MovieDecoder movie(PIKROVA_SOURCE_DIR
                       "/tests/fuzz/seeds/movie_decoder_fuzz/frame_of_another_size.avi");
    ASSERT_EQ(movie.Size(), QSize(49, 16));
    ASSERT_GT(movie.FrameCount(), 0);
    int shown = 0;
    for (int64_t n = 0; n < movie.FrameCount(); ++n) {
        if (movie.Fetch(n)) {
            ++shown;
            EXPECT_EQ(movie.Picture().size(), movie.Size()) << "frame " << n;
        }
    }
    EXPECT_GT(shown, 0);
}

}  // namespace
