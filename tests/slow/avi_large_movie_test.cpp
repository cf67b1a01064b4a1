// Movies at the sizes that strain the writer: more than 1 GiB of frames (an OpenDML file
// with more than one RIFF part) and the largest frame every codec takes.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <cstring>
#include <filesystem>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

class LargeMovieTest : public AviModuleTest {
  protected:
    bool roomFor(double bytes) const {
        return std::filesystem::space(dir_.path().toStdString()).available > bytes;
    }
};

// Frame k: one picture with the frame number stamped into its first line.
QImage stamped(const QImage& base, int k) {
    QImage frame = base;
    uchar* line = frame.scanLine(0);
    for (int i = 0; i < 64; ++i)
        line[i] = static_cast<uchar>(k + i);
    return frame;
}

TEST_F(LargeMovieTest, AnUncompressedMovieOfMoreThanOneGibibyteReadsBackWhole) {
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    constexpr int kFrames = 180;  // 180 x 6220800 bytes: 1.04 GiB of frames
    if (!roomFor(2.5e9))
        GTEST_SKIP() << "less than 2.5 GB free in " << dir_.path().toStdString();
    StoreCompressOptions(ini_, OptionsFor(kFccUncompressed));
    const QString file = dir_.filePath("large.avi");
    AviCreate(file.toStdString(), kWidth, kHeight, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    const QImage base = SmoothFrame(kWidth, kHeight, 0);
    for (int k = 0; k < kFrames; ++k) {
        AviWriteFrame(movie_, stamped(base, k), k);
        ASSERT_EQ(AviResult, AVIERR_OK) << AviErrorText;
    }
    AviClose(movie_);
    ASSERT_TRUE(AviErrorText.empty()) << AviErrorText;
    EXPECT_GT(QFileInfo(file).size(), int64_t{1} << 30);

    const MovieProbe probe = ProbeMovie(file);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.packets, kFrames);
    EXPECT_EQ(probe.decodedFrames, kFrames);
    EXPECT_EQ(probe.width, kWidth);
    EXPECT_EQ(probe.height, kHeight);
    for (const int k : {0, 172, kFrames - 1})  // frame 172 lies past the first GiB
        EXPECT_TRUE(DecodeRgbFrame(file, kWidth, kHeight, k) == RgbBytes(stamped(base, k)))
            << "frame " << k;
}

class LargestFrameTest : public LargeMovieTest, public testing::WithParamInterface<FOURCC> {};

TEST_P(LargestFrameTest, TheLargestFrameOfNoiseGoesThroughAtTheBestQuality) {
    const CodecRow* row = FindCodec(GetParam());
    ASSERT_NE(row, nullptr);
    if (!CodecInstalled(*row))
        GTEST_SKIP() << row->name << ": libavcodec has no encoder " << row->encoder;
    // Noise costs every codec the most bits; the best quality, the most of all.
    const int width = row->evenSizesOnly ? 8190 : 8192;
    const int height = static_cast<int>(row->maxPixels / 8192);
    ASSERT_TRUE(CodecTakesSize(*row, width, height));
    StoreCompressOptions(ini_, OptionsFor(row->fcc, AVICOMPRESSF_QUALITY, 0, 10000));
    const QString file = dir_.filePath("largest.avi");
    AviCreate(file.toStdString(), width, height, false, movie_);
    ASSERT_TRUE(movie_.Opened) << AviErrorText;
    const QImage frame = DetailedFrame(width, height, 0);
    AviWriteFrame(movie_, frame, 0);
    ASSERT_EQ(AviResult, AVIERR_OK) << AviErrorText;
    AviClose(movie_);
    ASSERT_TRUE(AviErrorText.empty()) << AviErrorText;
    const QByteArray decoded = DecodeRgbFrame(file, width, height, 0);
    ASSERT_FALSE(decoded.isEmpty()) << "ffmpeg could not decode it";
    if (row->lossless) {
        EXPECT_TRUE(decoded == RgbBytes(frame));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, LargestFrameTest, testing::ValuesIn(EveryCodecCode()),
                         [](const auto& info) { return CodecTestName(info.param); });

}  // namespace
