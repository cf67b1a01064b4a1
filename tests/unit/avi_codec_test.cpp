// Every codec of the table at every size that matters: movies written through the module,
// judged by ffprobe and ffmpeg. A codec whose encoder the installed libavcodec lacks is
// skipped with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

struct Size {
    int width;
    int height;
};

QImage frameFor(const CodecRow& row, Size size, int k) {
    return row.lossless ? DetailedFrame(size.width, size.height, k)
                        : SmoothFrame(size.width, size.height, k);
}

// Mean squared error between the decoded frames and the expected ones moved by (dx, dy),
// over the pixels at least one pixel away from the border.
double shiftedError(const std::vector<QByteArray>& decoded, const std::vector<QByteArray>& expected,
                    Size size, int dx, int dy) {
    double sum = 0;
    double count = 0;
    for (size_t k = 0; k < decoded.size(); ++k) {
        for (int y = 1; y < size.height - 1; ++y) {
            for (int x = 1; x < size.width - 1; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const int a = static_cast<uchar>(decoded[k][(y * size.width + x) * 3 + c]);
                    const int b =
                        static_cast<uchar>(expected[k][((y + dy) * size.width + x + dx) * 3 + c]);
                    sum += double(a - b) * (a - b);
                    count += 1;
                }
            }
        }
    }
    return sum / count;
}

class CodecMovieTest : public AviModuleTest,
                       public testing::WithParamInterface<std::tuple<FOURCC, Size>> {
  protected:
    void SetUp() override {
        AviModuleTest::SetUp();
        row_ = FindCodec(std::get<0>(GetParam()));
        ASSERT_NE(row_, nullptr);
        if (!CodecInstalled(*row_))
            GTEST_SKIP() << row_->name << ": libavcodec has no encoder " << row_->encoder;
        StoreCompressOptions(ini_, OptionsFor(row_->fcc));
    }

    // Writes the movie of count frames; false (with a failure) where it did not go through.
    bool writeMovie(const QString& file, Size size, int count) {
        AviCreate(file.toStdString(), size.width, size.height, false, movie_);
        EXPECT_TRUE(movie_.Opened) << AviErrorText;
        if (!movie_.Opened)
            return false;
        for (int k = 0; k < count; ++k) {
            AviWriteFrame(movie_, frameFor(*row_, size, k), k);
            EXPECT_EQ(AviResult, AVIERR_OK) << AviErrorText;
        }
        AviClose(movie_);
        EXPECT_TRUE(AviErrorText.empty()) << AviErrorText;
        return !testing::Test::HasFailure();
    }

    const CodecRow* row_ = nullptr;
};

TEST_P(CodecMovieTest, FortyKnownFramesComeBackFromFfmpeg) {
    const Size size = std::get<1>(GetParam());
    const QString file = dir_.filePath("movie.avi");
    if (!CodecTakesSize(*row_, size.width, size.height)) {
        AviCreate(file.toStdString(), size.width, size.height, false, movie_);
        EXPECT_FALSE(movie_.Opened);
        EXPECT_NE(AviErrorText.find(row_->name), std::string::npos) << AviErrorText;
        GTEST_SKIP() << row_->name << " does not take " << size.width << " x " << size.height
                     << ": refused with " << AviErrorText;
    }
    ASSERT_TRUE(writeMovie(file, size, 40));

    const MovieProbe probe = ProbeMovie(file);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.streams, 1);
    EXPECT_EQ(probe.videoStreams, 1);
    EXPECT_EQ(probe.width, size.width);
    EXPECT_EQ(probe.height, size.height);
    EXPECT_EQ(probe.frameRate, "30/1");
    EXPECT_EQ(probe.decodedFrames, 40);

    const std::vector<QByteArray> decoded = DecodeRgb(file, size.width, size.height);
    ASSERT_EQ(decoded.size(), 40u);
    std::vector<QByteArray> expected;
    for (int k = 0; k < 40; ++k)
        expected.push_back(RgbBytes(frameFor(*row_, size, k)));
    if (row_->lossless) {
        for (int k = 0; k < 40; ++k)
            EXPECT_TRUE(decoded[k] == expected[k]) << "frame " << k << " differs";
        return;
    }
    const auto joined = [](const std::vector<QByteArray>& frames) {
        QByteArray all;
        for (const QByteArray& f : frames)
            all += f;
        return all;
    };
    const double psnr = Psnr(joined(decoded), joined(expected));
    EXPECT_GE(psnr, 35.0) << row_->name << " at its default quality";
    if (size.width >= 8 && size.height >= 8) {
        // The picture sits where it belongs: a neighbour's place fits it worse.
        const double inPlace = shiftedError(decoded, expected, size, 0, 0);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            EXPECT_LT(inPlace, shiftedError(decoded, expected, size, dx, dy))
                << "moved by " << dx << ", " << dy;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecMovieTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(Size{1, 1}, Size{2, 2}, Size{321, 241},
                                                          Size{640, 480}, Size{3, 1}, Size{1, 3},
                                                          Size{15, 17}, Size{16, 16})),
                         [](const auto& info) {
                             const Size size = std::get<1>(info.param);
                             return CodecTestName(std::get<0>(info.param)) + "_" +
                                    std::to_string(size.width) + "x" + std::to_string(size.height);
                         });

class CodecLimitTest : public CodecMovieTest {};

TEST_P(CodecLimitTest, TheLargestSizesGoThroughAndOneMoreIsRefused) {
    const int step = row_->evenSizesOnly ? 2 : 1;
    const Size largest[] = {{row_->maxWidth, step}, {step, row_->maxHeight}};
    for (const Size size : largest) {
        const QString file = dir_.filePath("edge.avi");
        ASSERT_TRUE(CodecTakesSize(*row_, size.width, size.height));
        ASSERT_TRUE(writeMovie(file, size, 2));
        const MovieProbe probe = ProbeMovie(file);
        EXPECT_EQ(probe.width, size.width);
        EXPECT_EQ(probe.height, size.height);
        EXPECT_EQ(probe.decodedFrames, 2) << probe.error.toStdString();
        if (row_->lossless) {
            const std::vector<QByteArray> decoded = DecodeRgb(file, size.width, size.height);
            ASSERT_EQ(decoded.size(), 2u);
            EXPECT_TRUE(decoded[1] == RgbBytes(frameFor(*row_, size, 1)));
        }
    }
    const Size beyond[] = {{row_->maxWidth + step, step}, {step, row_->maxHeight + step}};
    for (const Size size : beyond) {
        AviCreate(dir_.filePath("beyond.avi").toStdString(), size.width, size.height, false,
                  movie_);
        EXPECT_EQ(AviResult, AVIERR_BADSIZE);
        EXPECT_NE(AviErrorText.find(std::string("「") + row_->name + "」で扱える画像の大きさは"),
                  std::string::npos)
            << AviErrorText;
        AviClose(movie_);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecLimitTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

class KeyFrameTest : public CodecMovieTest {};

TEST_P(KeyFrameTest, TheIndexFlagsExactlyTheKeyFramesOfTheCodec) {
    const Size size{64, 48};
    StoreCompressOptions(ini_, OptionsFor(row_->fcc, AVICOMPRESSF_KEYFRAMES, 10));
    const QString file = dir_.filePath("keys.avi");
    ASSERT_TRUE(writeMovie(file, size, 40));
    const std::vector<bool> indexed = IndexKeyFlags(file);
    const std::vector<bool> decoded = DecodedKeyFrames(file);
    ASSERT_EQ(indexed.size(), 40u);
    EXPECT_EQ(indexed, decoded);
    // A key frame at least every ten frames (the codec may add some, at scene changes).
    int sinceKey = 10;
    for (int k = 0; k < 40; ++k) {
        sinceKey = indexed[k] ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, 10) << "frame " << k;
    }
    const auto keys = std::count(indexed.begin(), indexed.end(), true);
    if (row_->usesKeyFrames)
        EXPECT_LT(keys, 40) << "an inter codec makes frames that are not key frames";
    else
        EXPECT_EQ(keys, 40) << "every frame of an intra codec is a key frame";
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, KeyFrameTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

// Frames handed to AVIStreamWriteRows in every layout a caller may have them in: the movie
// holds the same pixels as from the bottom-up padded rows of a bitmap, which the stored
// frames take as they are while every other layout is put in that order first.
class RowLayoutTest : public CodecMovieTest {};

TEST_P(RowLayoutTest, EveryRowLayoutGivesTheSamePixels) {
    const Size size{321, 241};  // 963 bytes a row, 964 with the bitmap's padding
    const ptrdiff_t tight = size.width * 3;
    const ptrdiff_t padded = (tight + 3) / 4 * 4;
    const struct {
        const char* name;
        ptrdiff_t stride;
    } layouts[] = {
        {"bottom-up, padded as a bitmap", -padded},
        {"bottom-up, tight", -tight},
        {"top-down, tight", tight},
        {"top-down, padded as a bitmap", padded},
        {"top-down, wide", tight + 13},
    };
    constexpr int kFrames = 3;
    std::vector<QByteArray> expected;
    for (int k = 0; k < kFrames; ++k)
        expected.push_back(RgbBytes(DetailedFrame(size.width, size.height, k)));
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QString file = dir_.filePath("rows.avi");
        AviCreate(file.toStdString(), size.width, size.height, false, movie_);
        ASSERT_TRUE(movie_.Opened) << AviErrorText;
        const ptrdiff_t span = layout.stride < 0 ? -layout.stride : layout.stride;
        std::vector<uint8_t> rows(static_cast<size_t>(span) * size.height, 0xA5);
        uint8_t* top = rows.data() + (layout.stride < 0 ? span * (size.height - 1) : 0);
        for (int k = 0; k < kFrames; ++k) {
            const QImage frame = DetailedFrame(size.width, size.height, k);
            for (int y = 0; y < size.height; ++y)
                std::memcpy(top + y * layout.stride, frame.constScanLine(y), tight);
            ASSERT_EQ(AVIStreamWriteRows(movie_.CompressedStream.get(), k, top, layout.stride),
                      AVIERR_OK)
                << AVIGetErrorText();
        }
        AviClose(movie_);
        ASSERT_TRUE(AviErrorText.empty()) << AviErrorText;
        const std::vector<QByteArray> decoded = DecodeRgb(file, size.width, size.height);
        ASSERT_EQ(decoded.size(), expected.size());
        for (int k = 0; k < kFrames; ++k)
            EXPECT_TRUE(decoded[k] == expected[k]) << "frame " << k << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(StoredAndCompressed, RowLayoutTest,
                         testing::Combine(testing::Values(kFccUncompressed,
                                                          mmioFOURCC('F', 'F', 'V', 'H')),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

TEST(CodecTable, OffersTheUncompressedCodecAndFindsCodesWithoutRegardToCase) {
    const auto offered = OfferedCodecs();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front()->fcc, kFccUncompressed);
    EXPECT_EQ(FindCodec(0), offered.front());
    EXPECT_EQ(FindCodec(mmioFOURCC('m', 'j', 'p', 'g')), FindCodec(mmioFOURCC('M', 'J', 'P', 'G')));
    EXPECT_EQ(FindCodec(mmioFOURCC('X', 'V', 'I', 'D')), nullptr);
}

// The total size each codec takes, at the edge: its own cap, H.264's level limit in
// macroblocks, or libavcodec's picture limit (which ffmpeg applies to every frame it reads).
TEST(CodecTable, EveryCodecTakesFramesUpToItsOwnTotalSize) {
    const struct {
        FOURCC fcc;
        int width;
        int height;
        bool takes;
    } cases[] = {
        {kFccUncompressed, 16384, 16128, true},
        {kFccUncompressed, 16384, 16129, false},
        {kFccUncompressed, 16255, 16255, true},
        {kFccUncompressed, 16256, 16256, false},
        {mmioFOURCC('M', 'J', 'P', 'G'), 8192, 4096, true},
        {mmioFOURCC('M', 'J', 'P', 'G'), 8192, 4097, false},
        {mmioFOURCC('F', 'F', 'V', 'H'), 4096, 8192, true},
        {mmioFOURCC('F', 'F', 'V', 'H'), 4097, 8192, false},
        {mmioFOURCC('F', 'F', 'V', '1'), 8192, 4096, true},
        {mmioFOURCC('F', 'F', 'V', '1'), 8193, 4096, false},
        {mmioFOURCC('F', 'M', 'P', '4'), 8190, 8190, true},
        {mmioFOURCC('H', '2', '6', '4'), 8192, 4352, true},   // 512 x 272 macroblocks
        {mmioFOURCC('H', '2', '6', '4'), 8192, 4353, false},  // 512 x 273
        {mmioFOURCC('H', '2', '6', '4'), 8193, 4337, false},  // 513 x 272, fewer pixels
        {mmioFOURCC('H', '2', '6', '4'), 16384, 2176, true},
        {mmioFOURCC('H', '2', '6', '4'), 16384, 2177, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodecTakesSize(*FindCodec(c.fcc), c.width, c.height), c.takes)
            << FourccText(c.fcc) << " " << c.width << " x " << c.height;
}

TEST(CodecTable, TheOptionsDriveTheEncoderAsDocumented) {
    const CodecRow& mjpeg = *FindCodec(mmioFOURCC('M', 'J', 'P', 'G'));
    const CodecRow& h264 = *FindCodec(mmioFOURCC('H', '2', '6', '4'));
    const CodecRow& mpeg4 = *FindCodec(mmioFOURCC('F', 'M', 'P', '4'));
    const struct {
        const CodecRow* row;
        AVICOMPRESSOPTIONS options;
        int qscale;
        double crf;
        int gop;
        int64_t bitRate;
    } cases[] = {
        {&mjpeg, OptionsFor(mjpeg.fcc, AVICOMPRESSF_QUALITY, 0, 10000), 2, -1, 1, 0},
        {&mjpeg, OptionsFor(mjpeg.fcc, AVICOMPRESSF_QUALITY, 0, 0), 31, -1, 1, 0},
        {&mjpeg, OptionsFor(mjpeg.fcc, AVICOMPRESSF_QUALITY, 0, 0xFFFFFFFF), 2, -1, 1, 0},
        {&mjpeg, OptionsFor(mjpeg.fcc, 0, 0, 0), 5, -1, 1, 0},  // default 9000
        {&mjpeg, OptionsFor(mjpeg.fcc, AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_DATARATE, 5, 0, 9999),
         5, -1, 1, 0},  // an intra codec without rate control takes neither
        {&h264, OptionsFor(h264.fcc, AVICOMPRESSF_QUALITY, 0, 10000), 0, 0, 30, 0},
        {&h264, OptionsFor(h264.fcc, AVICOMPRESSF_QUALITY | AVICOMPRESSF_KEYFRAMES, 0xFFFFFFFF, 0),
         0, 51, kMaxKeyFrameEvery, 0},
        {&h264, OptionsFor(h264.fcc, AVICOMPRESSF_KEYFRAMES, 0, 0), 0, 51 - 51 * 0.65, 30, 0},
        {&mpeg4, OptionsFor(mpeg4.fcc), 4, -1, 30, 0},  // default 9300
        {&mpeg4,
         OptionsFor(mpeg4.fcc, AVICOMPRESSF_DATARATE | AVICOMPRESSF_KEYFRAMES, 12, 0, 100000), 0,
         -1, 12, 800000},
        {&mpeg4, OptionsFor(mpeg4.fcc, AVICOMPRESSF_DATARATE, 0, 0, 1), 0, -1, 30,
         8 * kMinBytesPerSecond},
    };
    for (const auto& c : cases) {
        const EncoderSettings s = SettingsFor(*c.row, c.options, 64, 64);
        EXPECT_EQ(s.qscale, c.qscale) << c.row->name;
        EXPECT_DOUBLE_EQ(s.crf, c.crf) << c.row->name;
        EXPECT_EQ(s.keyFrameEvery, c.gop) << c.row->name;
        EXPECT_EQ(s.bitRate, c.bitRate) << c.row->name;
    }
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 64, 64).pixelFormat, "yuv420p");
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 65, 64).pixelFormat, "yuv444p");
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 64, 1).pixelFormat, "yuv444p");
}

}  // namespace
