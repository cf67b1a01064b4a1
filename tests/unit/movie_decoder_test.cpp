// The preview's movie reader on files that fuzzing found it must survive, and on a movie
// whose file goes away or changes while it is open.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "platform/avifile/codec_table.h"
#include "platform/errors/error.h"
#include "platform/media/movie_decoder.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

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

// Damaged movies that fuzzing found: every frame is reached or given up on in a bounded
// number of decoding steps (one per frame of the movie, and one more), going forward and
// back as the preview does, whatever the frames' time stamps say.
TEST(MovieDecoder, EveryFrameOfADamagedMovieIsReachedOrGivenUpInBoundedSteps) {
    // H.264 whose decoded frames carry time stamps from before the key frame they were
    // decoded from (it once went back to that key frame without end).
    for (const char* name : {"h264_timestamps_before_key_frame.avi"}) {
        SCOPED_TRACE(name);
        MovieDecoder movie(std::string(PIKROVA_SOURCE_DIR "/tests/fuzz/seeds/movie_decoder_fuzz/") +
                           name);
        const int64_t frames = movie.FrameCount();
        ASSERT_GT(frames, 1);
        std::vector<int64_t> order;
        for (int64_t n = 0; n < frames; ++n)
            order.push_back(n);
        for (int64_t n = frames - 1; n >= 0; --n)
            order.push_back(n);
        for (const int64_t n : order) {
            movie.SetFocus(n);
            int64_t steps = 1;
            while (movie.DecodeToward(n) == MovieDecoder::Progress::kOnTheWay &&
                   steps <= frames + 1)
                ++steps;
            EXPECT_LE(steps, frames + 1) << "frame " << n << " still on the way";
        }
    }
}

// Playback and single frames may decode with other threads (FFVHuff: frame threads for
// playback, one thread for a seek); whatever the order of the switches, every frame is the
// one ffmpeg decodes, for every codec.
TEST(MovieDecoder, FramesAreExactWhetherFetchedForPlaybackOrAlone) {
    constexpr int kW = 48, kH = 32, kFrames = 40;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.avi"));
    for (const FOURCC codec : EveryCodecCode()) {
        const CodecRow& row = *FindCodec(codec);
        if (!CodecInstalled(row))
            continue;
        SCOPED_TRACE(CodecTestName(codec));
        ASSERT_EQ(WriteTestMovie(path.toStdString(), codec, kFrames,
                                 [](int k) { return DetailedFrame(kW, kH, k); }),
                  "");
        const std::vector<QByteArray> expected = DecodeRgb(path, kW, kH);
        ASSERT_EQ(expected.size(), size_t{kFrames});
        // Nothing kept beside the frame in view: every fetch decodes.
        MovieDecoder movie(path.toStdString(), 0);
        bool playback = false;
        for (const int64_t n : {5, 6, 7, 2, 39, 38, 0, 1, 31, 12, 13}) {
            movie.SetPlayback(playback);
            playback = !playback;
            ASSERT_TRUE(movie.Fetch(n)) << "frame " << n;
            const QByteArray got = RgbBytes(movie.Picture());
            if (row.lossless)
                EXPECT_TRUE(got == expected[static_cast<size_t>(n)]) << "frame " << n;
            else
                EXPECT_GE(Psnr(got, expected[static_cast<size_t>(n)]), 35.0) << "frame " << n;
        }
    }
}

// The error a call throws; empty when it throws none.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(MovieDecoder, OnlyTheAviReaderOpensTheFile) {
    // A file that another of libavformat's readers would take (a picture sequence of
    // one PNG), named as a movie.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.avi"));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path, "PNG"));
    EXPECT_NE(errorOf([&] { MovieDecoder movie(path.toStdString()); }), "");
}

// A movie without an index (a recording cut short) goes back by opening its file again.
// When that fails, the same error comes again on every later fetch, with the last picture
// kept; once the file can be read again, so can the movie.
TEST(MovieDecoder, AFileThatCannotBeOpenedAgainIsReportedOnEveryFetchUntilItCan) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.avi"));
    const QString aside = dir.filePath(QStringLiteral("aside.avi"));
    ASSERT_EQ(WriteTestMovie(path.toStdString(), mmioFOURCC('F', 'F', 'V', '1'), 40,
                             [](int k) { return DetailedFrame(48, 32, k); }),
              "");
    {
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    const struct {
        const char* fault;
        std::function<void()> make;
    } cases[] = {
        {"deleted", [&] { ASSERT_TRUE(QFile::rename(path, aside)); }},
        {"cut to its first bytes",
         [&] {
             ASSERT_TRUE(QFile::rename(path, aside));
             QFile original(aside);
             ASSERT_TRUE(original.open(QIODevice::ReadOnly));
             writeBytes(path, original.read(100));
         }},
        {"replaced by no movie",
         [&] {
             ASSERT_TRUE(QFile::rename(path, aside));
             writeBytes(path, QByteArray(5000, 'x'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Nothing kept beside the frame in view, so that going back reads the file again.
        MovieDecoder movie(path.toStdString(), 0);
        const int64_t last = movie.FrameCount() - 1;
        ASSERT_GT(last, 2);
        ASSERT_TRUE(movie.Fetch(last));
        c.make();
        const std::string error = errorOf([&] { movie.Fetch(0); });
        EXPECT_EQ(error.rfind(path.toStdString() + " を再生できません: ", 0), 0u) << error;
        EXPECT_EQ(movie.PictureNumber(), last);
        EXPECT_EQ(errorOf([&] { movie.Fetch(1); }), error) << "the same error again";
        EXPECT_EQ(movie.PictureNumber(), last);

        QFile::remove(path);
        ASSERT_TRUE(QFile::rename(aside, path));
        EXPECT_TRUE(movie.Fetch(1));
        EXPECT_EQ(movie.PictureNumber(), 1);
        EXPECT_TRUE(movie.Fetch(last));
        EXPECT_TRUE(movie.Fetch(0));
        EXPECT_EQ(movie.PictureNumber(), 0);
    }
}

}  // namespace
