// Movies at the sizes that strain the writer: more than 1 GiB of frames (an OpenDML file
// with more than one RIFF part) and the largest frame every codec takes. A frame that needs
// more memory than the machine has free is skipped with a message.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/clipboard/clipboard_picture.h"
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

// The largest frame of a codec, as its limits allow it and no larger picture than the
// program reads from the clipboard.
struct LargestFrame {
    FOURCC fcc;
    int width;
    int height;
};

const LargestFrame kLargestFrames[] = {
    {kFccUncompressed, 16384, 16128},              // libavcodec's picture limit
    {mmioFOURCC('M', 'J', 'P', 'G'), 8192, 4096},  // the encoder's own cap
    {mmioFOURCC('F', 'F', 'V', 'H'), 8192, 4096},  // the encoder's own cap
    {mmioFOURCC('F', 'F', 'V', '1'), 8192, 4096},  // held like the two above
    {mmioFOURCC('F', 'M', 'P', '4'), 8190, 8190},  // 13-bit sizes, even only
    {mmioFOURCC('H', '2', '6', '4'), 8192, 4352},  // 139264 macroblocks: H.264 level 6.2
};

// The memory the system can still give, from /proc/meminfo; 0 where unknown.
int64_t availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    int64_t kib = 0;
    std::string unit;
    while (meminfo >> name >> kib >> unit) {
        if (name == "MemAvailable:")
            return kib * 1024;
    }
    return 0;
}

class LargestFrameTest : public LargeMovieTest, public testing::WithParamInterface<LargestFrame> {};

TEST_P(LargestFrameTest, TheLargestFrameOfNoiseGoesThroughAtTheBestQuality) {
    const CodecRow* row = FindCodec(GetParam().fcc);
    ASSERT_NE(row, nullptr);
    if (!CodecInstalled(*row))
        GTEST_SKIP() << row->name << ": libavcodec has no encoder " << row->encoder;
    const int width = GetParam().width;
    const int height = GetParam().height;
    ASSERT_LE(int64_t{width} * height, kMostPicturePixels);
    ASSERT_TRUE(CodecTakesSize(*row, width, height));
    EXPECT_FALSE(CodecTakesSize(*row, width, height + 2)) << "not the largest frame";
    // The picture, the frame buffer, the encoder's copies, the packet, ffmpeg's decoded
    // frame and the expected one: about 16 bytes a pixel at most.
    const int64_t needed = int64_t{16} * width * height;
    if (availableMemory() < needed)
        GTEST_SKIP() << row->name << " at " << width << " x " << height << " needs about "
                     << (needed >> 20) << " MiB of free memory; " << (availableMemory() >> 20)
                     << " MiB are available";
    if (!roomFor(8.0 * width * height))
        GTEST_SKIP() << "not enough free disk space in " << dir_.path().toStdString();
    // Noise costs every codec the most bits; the best quality, the most of all.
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

INSTANTIATE_TEST_SUITE_P(EveryCodec, LargestFrameTest, testing::ValuesIn(kLargestFrames),
                         [](const auto& info) { return CodecTestName(info.param.fcc); });

TEST(LargestFrames, EveryCodecOfTheTableHasItsLargestFrameTested) {
    for (const FOURCC fcc : EveryCodecCode())
        EXPECT_TRUE(std::ranges::any_of(kLargestFrames, [fcc](const LargestFrame& f) {
            return f.fcc == fcc;
        })) << FourccText(fcc);
}

}  // namespace
