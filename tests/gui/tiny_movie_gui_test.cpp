// Movies of the smallest and oddest frame sizes, written by our writer and played by our
// player on a window: every codec that takes the size, frames of one pixel, one row, one
// column, and widths on either side of the blocks that encoders and scalers work in. The
// player's picture is drawn, sought forward and back, stepped and played to the end; a
// lossless movie must give ffmpeg's pixels. Run under the sanitizers by ./test, and in the
// plain build with glibc's heap checks (tests/CMakeLists.txt), which see the stores of
// FFmpeg's own assembly that AddressSanitizer does not.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/avifile/codec_table.h"
#include "platform/media/movie_device.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

constexpr int kFrames = 5;

const QSize kSizes[] = {
    {1, 1}, {2, 2}, {1, 17}, {17, 1}, {3, 5},  // the smallest and oddest
    {2, 4}, {6, 2}, {7, 3},  {9, 2},  {15, 4}, {16, 1}, {31, 2}, {33, 6}, {66, 3},
};

std::string SizeName(const QSize& size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

class TinyMovieTest : public testing::TestWithParam<std::tuple<FOURCC, QSize>> {
  protected:
    void SetUp() override {
        const CodecRow& row = *FindCodec(codec());
        if (!CodecInstalled(row))
            GTEST_SKIP() << "libavcodec has no encoder " << row.encoder;
        if (!CodecTakesSize(row, size().width(), size().height()))
            GTEST_SKIP() << row.name << " takes no frames of " << SizeName(size());
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tiny.avi"));
        const auto frame = [this](int k) {
            return DetailedFrame(size().width(), size().height(), k);
        };
        ASSERT_EQ(WriteTestMovie(path_.toStdString(), codec(), kFrames, frame), "");
        expected_ = DecodeRgb(path_, size().width(), size().height());
        ASSERT_EQ(expected_.size(), static_cast<size_t>(kFrames)) << "ffmpeg reads the movie";
    }
    FOURCC codec() const { return std::get<0>(GetParam()); }
    QSize size() const { return std::get<1>(GetParam()); }

    // The device's picture is the frame: of the movie's size, and for a lossless codec
    // ffmpeg's pixels.
    void expectFrame(const MovieDevice& device, int64_t n) {
        const QImage& picture = device.Picture();
        ASSERT_EQ(picture.size(), size()) << "frame " << n;
        if (FindCodec(codec())->lossless) {
            EXPECT_TRUE(RgbBytes(picture) == expected_[static_cast<size_t>(n)])
                << "frame " << n << " differs from ffmpeg's";
        }
    }

    QTemporaryDir dir_;
    QString path_;
    std::vector<QByteArray> expected_;
};

TEST_P(TinyMovieTest, PlaysStepsAndSeeksOnAWindow) {
    QWidget window;
    window.resize(80, 60);
    MovieDevice device(path_.toStdString(), &window);
    device.SetDisplayRect(QRect(0, 0, 80, 60));  // drawn stretched, as the preview does
    window.show();
    ASSERT_EQ(device.Length(), kFrames);
    // Frame n's picture, decoded on the reader's thread, in view and drawn.
    const auto drawn = [&](int64_t n) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.ShownFrame() == n; }, 60000))
            << "frame " << n;
        device.Repaint();
        window.repaint();
    };

    // The slider: anywhere, forward and back across the key frames.
    for (const int n : {0, 4, 1, 3, 2, 0, 4}) {
        device.Seek(n);
        drawn(n);
        expectFrame(device, n);
    }
    // Step and back.
    device.Seek(0);
    for (int n = 1; n < kFrames; ++n) {
        device.Step(1);
        drawn(n);
        expectFrame(device, n);
    }
    for (int n = kFrames - 2; n >= 0; --n) {
        device.Step(-1);
        drawn(n);
        expectFrame(device, n);
    }
    // Play to the end, every frame drawn as it comes.
    device.Play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Mode() != mpPlaying; }, 10000));
    EXPECT_EQ(device.Position(), kFrames);
    drawn(kFrames - 1);
    expectFrame(device, kFrames - 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyMovieTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::ValuesIn(kSizes)),
                         [](const auto& info) {
                             return CodecTestName(std::get<0>(info.param)) + "_" +
                                    SizeName(std::get<1>(info.param));
                         });

}  // namespace
