// Every codec of the table at every size that matters: movies written through the module,
// judged by ffprobe and ffmpeg. A codec whose encoder the installed libavcodec lacks is
// skipped with a message.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "tests/support/avi_fixture.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"
#include "tests/unit/pil_image.h"

namespace {

// An aggregate, so that the parameter lists and case tables can give it as a brace list. The
// suites whose tests choose their own sizes pass Size{0, 0}, which nothing reads.
struct Size {
    int width;
    int height;
};

// A lossless codec has to return any detail bit for bit, so it gets the detailed picture, while a
// lossy one is judged by a PSNR floor and gets the smooth one. The tests call this a second time
// for the expected picture, so the same row, size and k must give the same pixels.
QImage frameFor(const CodecRow& row, Size size, int k) {
    return row.lossless ? DetailedFrame(size.width, size.height, k)
                        : SmoothFrame(size.width, size.height, k);
}

// Mean squared error between the decoded frames and the expected ones moved by (dx, dy),
// over the pixels at least one pixel away from the border.
double shiftedError(const std::vector<QByteArray>& decoded, const std::vector<QByteArray>& expected,
                    Size size, int dx, int dy) {
    // Leaving out the one-pixel border keeps y + dy and x + dx inside the picture for moves of one
    // pixel; a larger move would read outside it. A side below 3 leaves no pixels to count and the
    // result is 0 / 0, so callers must pass larger sizes. At 8 x 8 each frame gives 6 * 6 * 3 =
    // 108 samples.
    double sum = 0;
    double count = 0;
    for (size_t k = 0; k < decoded.size(); ++k) {
        for (int y = 1; y < size.height - 1; ++y) {
            for (int x = 1; x < size.width - 1; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // QByteArray holds char, which is signed on many platforms: without the cast a
                    // sample of 200 would be taken as -56.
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

// SetUp turns the codec code of the parameter into row_ and stores that codec's options in the
// settings file, and writeMovie then makes a movie with whatever options are stored. A test that
// needs other options stores them again before it calls writeMovie. The derived fixtures add
// nothing but a suite name, and with it a parameter list of their own.
class CodecMovieTest : public AviModuleTest,
                       public testing::WithParamInterface<std::tuple<FOURCC, Size>> {
  protected:
    void SetUp() override {
        AviModuleTest::SetUp();
        row_ = FindCodec(std::get<0>(GetParam()));
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies use
        // row_ without a check.
        ASSERT_NE(row_, nullptr);
        if (!CodecInstalled(*row_))
            GTEST_SKIP() << row_->name << ": libavcodec has no encoder " << row_->encoder;
        StoreCompressOptions(ini_, OptionsFor(row_->fcc));
    }

    // Writes the movie of count frames; false (with a failure) where it did not go through.
    bool writeMovie(const QString& file, Size size, int count) {
        // No argument names the codec: the choice comes from the stored options, which is why they
        // have to be in place before this call.
        AviCreate(file.toStdString(), size.width, size.height, false, movie_);
        EXPECT_TRUE(movie_.Opened) << AviErrorText;
        if (!movie_.Opened)
            return false;
        for (int k = 0; k < count; ++k) {
            AviWriteFrame(movie_, frameFor(*row_, size, k), k);
            // An expectation and not an assertion, so that a failed frame does not leave the
            // function before the movie is closed.
            EXPECT_EQ(AviResult, AVIERR_OK) << AviErrorText;
        }
        AviClose(movie_);
        // Looked at only after the close, so that an error raised while the file is being finished
        // counts too.
        EXPECT_TRUE(AviErrorText.empty()) << AviErrorText;
        // HasFailure covers the whole test so far and not this movie alone: an expectation that
        // failed earlier in the same test also makes this false.
        return !testing::Test::HasFailure();
    }

    // Borrowed from FindCodec and not freed here.
    const CodecRow* row_ = nullptr;
};

TEST_P(CodecMovieTest, FortyKnownFramesComeBackFromFfmpeg) {
    const Size size = std::get<1>(GetParam());
    const QString file = dir_.filePath("movie.avi");
    // A size the codec table rules out must be refused by AviCreate as well, with a message that
    // names the codec. The skip does not hide a failure: GoogleTest reports a test with a failed
    // expectation as failed even when it is skipped afterwards.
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
    // Counted by decoding, so a frame that is in the file but cannot be decoded shows up here.
    EXPECT_EQ(probe.decodedFrames, 40);

    const std::vector<QByteArray> decoded = DecodeRgb(file, size.width, size.height);
    // Fatal, because the loops below index both lists up to frame 39.
    ASSERT_EQ(decoded.size(), 40u);
    std::vector<QByteArray> expected;
    for (int k = 0; k < 40; ++k)
        expected.push_back(RgbBytes(frameFor(*row_, size, k)));
    // Lossless means equal bytes in every frame, which leaves nothing for the PSNR and the
    // position check to add.
    if (row_->lossless) {
        for (int k = 0; k < 40; ++k)
            EXPECT_TRUE(decoded[k] == expected[k]) << "frame " << k << " differs";
        return;
    }
    // The frames are joined so that one PSNR is taken over the whole movie; a single weaker frame,
    // such as one just before a key frame, is averaged with the others.
    const auto joined = [](const std::vector<QByteArray>& frames) {
        QByteArray all;
        for (const QByteArray& f : frames)
            all += f;
        return all;
    };
    // For samples up to 255, 35 dB is a mean squared error of 65025 / 10^3.5, about 20.6, or some
    // 4.5 steps a sample.
    const double psnr = Psnr(joined(decoded), joined(expected));
    EXPECT_GE(psnr, 35.0) << row_->name << " at its default quality";
    // Smaller pictures have few inner pixels or none: 1 x 1, 2 x 2, 3 x 1 and 1 x 3 would all
    // divide by zero in shiftedError.
    if (size.width >= 8 && size.height >= 8) {
        // The picture sits where it belongs: a neighbour's place fits it worse.
        const double inPlace = shiftedError(decoded, expected, size, 0, 0);
        // A smooth picture changes little from one pixel to the next, so a picture stored one
        // pixel off could still pass the PSNR floor. Comparing with the four neighbouring places
        // catches that.
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
            EXPECT_LT(inPlace, shiftedError(decoded, expected, size, dx, dy))
                << "moved by " << dx << ", " << dy;
    }
}

// Each codec runs at eight sizes: single pixels and lines, odd sides whose rows need padding in a
// bitmap, and sides just below, at and above a 16-pixel block.
INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecMovieTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(Size{1, 1}, Size{2, 2}, Size{321, 241},
                                                          Size{640, 480}, Size{3, 1}, Size{1, 3},
                                                          Size{15, 17}, Size{16, 16})),
                         [](const auto& info) {
                             // GoogleTest wants a unique name for each parameter, so the size is
                             // added to the codec's name, as in "_321x241".
                             const Size size = std::get<1>(info.param);
                             return CodecTestName(std::get<0>(info.param)) + "_" +
                                    std::to_string(size.width) + "x" + std::to_string(size.height);
                         });

// A suite of its own runs once for each codec instead of once for each codec and size.
class CodecLimitTest : public CodecMovieTest {};

TEST_P(CodecLimitTest, TheLargestSizesGoThroughAndOneMoreIsRefused) {
    // The shortest side the codec can have, and also the distance to the next size past the limit.
    // With a limit of 4096 and even sizes only, 4096 x 2 must go through and 4098 x 2 must be
    // refused; 4097 would be refused for being odd and would prove nothing about the limit.
    const int step = row_->evenSizesOnly ? 2 : 1;
    // One side is at its limit and the other as short as it can be, so that a cap on the total
    // size does not get in the way and the frames stay small.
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
            // The second frame is the one compared, since in a codec that predicts from earlier
            // frames it also depends on the first.
            EXPECT_TRUE(decoded[1] == RgbBytes(frameFor(*row_, size, 1)));
        }
    }
    const Size beyond[] = {{row_->maxWidth + step, step}, {step, row_->maxHeight + step}};
    for (const Size size : beyond) {
        AviCreate(dir_.filePath("beyond.avi").toStdString(), size.width, size.height, false,
                  movie_);
        // The refusal must carry the error code for a bad size and a message that gives the sizes
        // the named codec can handle, so a refusal for some other reason does not pass.
        EXPECT_EQ(AviResult, AVIERR_BADSIZE);
        EXPECT_NE(AviErrorText.find(std::string("「") + row_->name + "」で扱える画像の大きさは"),
                  std::string::npos)
            << AviErrorText;
        // The next size uses the same movie_, so it is closed even though the opening was refused.
        AviClose(movie_);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecLimitTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

class KeyFrameTest : public CodecMovieTest {};

// The flags in the file's index are compared with what a decoder finds in the frames themselves.
// Players seek by the index, so a wrong flag would send them to a frame that cannot be decoded
// alone.
TEST_P(KeyFrameTest, TheIndexFlagsExactlyTheKeyFramesOfTheCodec) {
    const Size size{64, 48};
    // Replaces the options stored by SetUp with a key frame distance of 10; it has to come before
    // writeMovie, which creates the movie from them.
    StoreCompressOptions(ini_, OptionsFor(row_->fcc, AVICOMPRESSF_KEYFRAMES, 10));
    const QString file = dir_.filePath("keys.avi");
    ASSERT_TRUE(writeMovie(file, size, 40));
    const std::vector<bool> indexed = IndexKeyFlags(file);
    const std::vector<bool> decoded = DecodedKeyFrames(file);
    // Fatal, as the loop below reads 40 flags.
    ASSERT_EQ(indexed.size(), 40u);
    EXPECT_EQ(indexed, decoded);
    // A key frame at least every ten frames (the codec may add some, at scene changes).
    int sinceKey = 10;
    for (int k = 0; k < 40; ++k) {
        // The counter starts at 10, so a first frame that is no key frame makes it 11 and fails at
        // once. After a key frame at 0 it reaches 9 at frame 9, and frame 10 has to be a key frame
        // again.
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
// frames take as they are while the encoders read every other layout where it lies. A lossy
// codec gives the same decoded frames in every layout, near the source.
class RowLayoutTest : public CodecMovieTest {};

TEST_P(RowLayoutTest, EveryRowLayoutGivesTheSamePixels) {
    const Size size{321, 241};  // 963 bytes a row, 964 with the bitmap's padding
    const ptrdiff_t tight = size.width * 3;
    // Rounds up to a multiple of four: (963 + 3) / 4 is 241 in whole numbers, and 241 * 4 is 964.
    const ptrdiff_t padded = (tight + 3) / 4 * 4;
    // The stride is the distance in bytes from one row of the picture to the row below it,
    // negative where the lower row comes earlier in memory. The order of the entries matters: a
    // lossy codec's frames from the first layout are the measure for the other four.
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
    std::vector<QByteArray> source;
    for (int k = 0; k < kFrames; ++k)
        source.push_back(RgbBytes(frameFor(*row_, size, k)));
    // A lossless codec is held to the source from the start. For a lossy one the list stays empty
    // until the first layout has been decoded.
    std::vector<QByteArray> expected = row_->lossless ? source : std::vector<QByteArray>{};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QString file = dir_.filePath("rows.avi");
        AviCreate(file.toStdString(), size.width, size.height, false, movie_);
        ASSERT_TRUE(movie_.Opened) << AviErrorText;
        const ptrdiff_t span = layout.stride < 0 ? -layout.stride : layout.stride;
        // The filler makes the padding differ from picture data, so an encoder that takes padding
        // bytes for pixels gives a visibly different frame.
        std::vector<uint8_t> rows(static_cast<size_t>(span) * size.height, 0xA5);
        // Points at the top row of the picture, wherever that lies. With a stride of -964 it is
        // the last row in memory, at 964 * 240 = 231360, and row 240 then lands at offset 0.
        uint8_t* top = rows.data() + (layout.stride < 0 ? span * (size.height - 1) : 0);
        for (int k = 0; k < kFrames; ++k) {
            const QImage frame = frameFor(*row_, size, k);
            // Copied row by row, because QImage pads its own rows to four bytes; only the 963
            // bytes of pixels are taken.
            for (int y = 0; y < size.height; ++y)
                std::memcpy(top + y * layout.stride, frame.constScanLine(y), tight);
            // Writes straight to the compressed stream and not through AviWriteFrame, since only
            // this call takes a pointer and a stride. The error therefore comes back as the return
            // value and through AVIGetErrorText.
            ASSERT_EQ(AVIStreamWriteRows(movie_.CompressedStream.get(), k, top, layout.stride),
                      AVIERR_OK)
                << AVIGetErrorText();
        }
        AviClose(movie_);
        ASSERT_TRUE(AviErrorText.empty()) << AviErrorText;
        const std::vector<QByteArray> decoded = DecodeRgb(file, size.width, size.height);
        ASSERT_EQ(decoded.size(), source.size());
        // The first layout is only held near the source, and its decoded frames then become the
        // expected ones. From there on equal bytes are asked for, as the same pixels must give the
        // same encoded picture.
        if (expected.empty()) {  // the first layout of a lossy codec
            for (int k = 0; k < kFrames; ++k)
                EXPECT_GE(Psnr(decoded[k], source[k]), 35.0) << "frame " << k;
            expected = decoded;
        }
        for (int k = 0; k < kFrames; ++k)
            EXPECT_TRUE(decoded[k] == expected[k]) << "frame " << k << " differs";
    }
}

// The uncompressed format stands for the stored frames, FFVH for a lossless encoder and MJPG for a
// lossy one.
INSTANTIATE_TEST_SUITE_P(StoredAndCompressed, RowLayoutTest,
                         testing::Combine(testing::Values(kFccUncompressed,
                                                          mmioFOURCC('F', 'F', 'V', 'H'),
                                                          mmioFOURCC('M', 'J', 'P', 'G')),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

// What a JPEG reader learns of a picture from its markers before the first scan.
struct JpegLayout {
    QString error;                              // empty when the markers could be read
    bool baseline = false;                      // SOF0
    std::vector<std::pair<int, int>> sampling;  // per component: horizontal, vertical
    // Numbers that are keys into tables; several components may share one table.
    std::vector<int> tableOf;                   // per component: its quantisation table
    std::map<int, QByteArray> tables;           // 64 steps each, in the file's order
    // Counts the definitions met in the file, so a table that is defined twice counts twice.
    int huffmanTables = 0;
};

// Walks the marker segments that follow the SOI marker and picks out the quantisation tables, the
// Huffman tables and the frame header. It stops at the start of the scan, where the entropy-coded
// data begins, or where no marker stands at the expected place.
JpegLayout readJpegLayout(const QString& path) {
    QFile file(path);
    JpegLayout layout;
    if (!file.open(QIODevice::ReadOnly)) {
        layout.error = "cannot open " + path;
        return layout;
    }
    const QByteArray d = file.readAll();
    // Reads past the end give 0, so a file that is cut short ends in a failed comparison and not
    // in a read outside the data.
    const auto byte = [&](qsizetype i) { return i < d.size() ? static_cast<uchar>(d[i]) : 0; };
    if (byte(0) != 0xFF || byte(1) != 0xD8) {
        layout.error = "no SOI";
        return layout;
    }
    for (qsizetype at = 2; at + 4 <= d.size();) {
        const int marker = byte(at + 1);
        // The length has its high byte first and counts its own two bytes but not the marker's. A
        // segment with one quantisation table has 2 + 1 + 64 = 67, stored as 00 43, and the next
        // marker is at body + 65.
        const qsizetype length = byte(at + 2) * 256 + byte(at + 3);
        const qsizetype body = at + 4;
        if (byte(at) != 0xFF || marker == 0xDA)
            break;
        if (marker == 0xDB) {
            // One segment may hold several tables of 65 bytes, a head byte and 64 steps: a length
            // of 132 means two. The head byte has the size of the steps in its upper four bits, 0
            // for 8-bit ones, and the table's number in the lower four.
            for (qsizetype t = body; t + 65 <= body + length - 2; t += 65) {
                if (byte(t) >> 4 != 0)
                    layout.error = "a table of 16-bit steps";
                layout.tables[byte(t) & 15] = d.mid(t + 1, 64);
            }
        } else if (marker == 0xC4) {
            // A Huffman table is a head byte, 16 counts of the codes of each length, and one byte
            // for every code, so its size is known only after adding up the counts. The usual DC
            // table has 12 codes and takes 17 + 12 = 29 bytes.
            for (qsizetype t = body; t + 17 <= body + length - 2;) {
                int codes = 0;
                for (int i = 1; i <= 16; ++i)
                    codes += byte(t + i);
                t += 17 + codes;
                ++layout.huffmanTables;
            }
        } else if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                   marker != 0xCC) {
            // The markers C0 to CF are frame headers except C4, C8 and CC, which the condition
            // leaves out. Only C0 is baseline; a progressive picture has C2.
            layout.baseline = marker == 0xC0;
            // The header holds the precision (1 byte), height (2), width (2) and the number of
            // components, then three bytes for each: its id, its sampling factors and its table.
            // Factors of 0x21 mean 2 horizontally and 1 vertically.
            for (int c = 0; c < byte(body + 5); ++c) {
                const int factors = byte(body + 7 + 3 * c);
                layout.sampling.emplace_back(factors >> 4, factors & 15);
                layout.tableOf.push_back(byte(body + 8 + 3 * c));
            }
        }
        // Even a length of 0 moves on by two bytes, so a damaged file cannot keep the loop in
        // place.
        at = body + length - 2;
    }
    return layout;
}

// The first frame of a movie of the picture, encoded by ffmpeg's Motion JPEG encoder at the
// qscale, as a JPEG file; empty where ffmpeg failed.
QString ffmpegJpeg(const QImage& picture, int qscale, const QString& folder) {
    const QString raw = folder + "/picture.rgb";
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly) || rawFile.write(RgbBytes(picture)) < 0)
        return {};
    // QFile buffers what is written, so the file has to be closed before another process reads it.
    rawFile.close();
    const QString jpeg = folder + "/ffmpeg.jpg";
    // Raw video has no header, so the first pixel format and the size describe the input. The
    // second pixel format belongs to the output: full-range YUV with colour planes of full size,
    // the same sampling that the test asks of the module's frames. The -y lets each call replace
    // the picture of the one before.
    const ProgramResult r = RunProgram(
        "ffmpeg", {"-v",        "error",
                   "-nostdin",  "-y",
                   "-f",        "rawvideo",
                   "-pix_fmt",  "rgb24",
                   "-s",        QString("%1x%2").arg(picture.width()).arg(picture.height()),
                   "-i",        raw,
                   "-c:v",      "mjpeg",
                   "-pix_fmt",  "yuvj444p",
                   "-q:v",      QString::number(qscale),
                   "-frames:v", "1",
                   "-f",        "image2",
                   jpeg});
    return r.finished && r.exitCode == 0 ? jpeg : QString();
}

// Motion JPEG frames, taken out of the movie one by one, are what a reader expects of them:
// baseline JPEG pictures that PIL reads, with their quantisation and Huffman tables and the
// colour planes sampled alike; at every quality they have the quantisation steps of ffmpeg's
// own Motion JPEG encoder at the same qscale and its fidelity to the picture.
class MotionJpegTest : public CodecMovieTest {};

TEST_P(MotionJpegTest, FramesAreJpegPicturesAsFfmpegsEncoderMakesThemAtTheSameQuality) {
    const Size size{321, 241};
    // The pairs lie on a line from qscale 2 at quality 10000 to 31 at 0, rounded: 5000 gives 16.5
    // and so 17. A negative leastGain is the loss allowed against ffmpeg's frame.
    const struct {
        DWORD quality;
        int qscale;
        double leastGain;  // PSNR in dB over ffmpeg's frame
    } cases[] = {
        {10000, 2, 0},
        {9000, 5, 0},
        {5000, 17, 0},
        // At the coarsest steps libavcodec's rounding keeps these soft gradients 0.9 dB
        // closer (on screenshots ours are 1.3 dB closer).
        {0, 31, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        StoreCompressOptions(ini_, OptionsFor(row_->fcc, AVICOMPRESSF_QUALITY, 0, c.quality));
        const QString file = dir_.filePath("mjpeg.avi");
        ASSERT_TRUE(writeMovie(file, size, 2));
        // Copying the stream writes each frame's bytes as they are in the movie. Decoding and
        // encoding again would put ffmpeg's tables in place of the module's.
        const ProgramResult split =
            RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-y", "-i", file, "-c:v", "copy", "-f",
                                  "image2", dir_.filePath("frame%d.jpg")});
        ASSERT_TRUE(split.finished && split.exitCode == 0) << split.err.toStdString();

        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const QImage source = frameFor(*row_, size, k);
            const QString reference = ffmpegJpeg(source, c.qscale, dir_.path());
            ASSERT_FALSE(reference.isEmpty());
            const JpegLayout theirs = readJpegLayout(reference);
            ASSERT_TRUE(theirs.error.isEmpty()) << theirs.error.toStdString();
            // ffmpeg numbers the pictures from 1, so frame k is in file k + 1.
            const QString frame = dir_.filePath(QString("frame%1.jpg").arg(k + 1));
            const JpegLayout ours = readJpegLayout(frame);
            ASSERT_TRUE(ours.error.isEmpty()) << ours.error.toStdString();
            EXPECT_TRUE(ours.baseline);
            ASSERT_EQ(ours.sampling.size(), 3u);
            // Equal factors in all three components mean that the colour planes have the full size
            // of the picture.
            EXPECT_EQ(ours.sampling[1], ours.sampling[0]);
            EXPECT_EQ(ours.sampling[2], ours.sampling[0]);
            // Compares the table each component uses and not tables of the same number, since an
            // encoder may number its tables as it likes.
            for (size_t i = 0; i < 3; ++i) {
                ASSERT_EQ(ours.tables.count(ours.tableOf[i]), 1u) << "component " << i;
                EXPECT_TRUE(ours.tables.at(ours.tableOf[i]) == theirs.tables.at(theirs.tableOf[i]))
                    << "component " << i;
            }
            EXPECT_EQ(ours.huffmanTables, 4);  // DC and AC for Y and for chroma

            const PilPicture picture = PilRead(frame);
            const PilPicture theirPicture = PilRead(reference);
            ASSERT_TRUE(picture.error.isEmpty()) << picture.error.toStdString();
            ASSERT_TRUE(theirPicture.error.isEmpty()) << theirPicture.error.toStdString();
            EXPECT_EQ(picture.format, "JPEG");
            EXPECT_EQ(picture.mode, "RGB");
            EXPECT_EQ(picture.width, size.width);
            EXPECT_EQ(picture.height, size.height);
            const QByteArray rgb = RgbBytes(source);
            // Both PSNRs are taken against the source picture, so this compares the two encoders'
            // losses and not their pictures with each other.
            EXPECT_GE(Psnr(picture.rgb, rgb), Psnr(theirPicture.rgb, rgb) + c.leastGain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MotionJpeg, MotionJpegTest,
                         testing::Combine(testing::Values(mmioFOURCC('M', 'J', 'P', 'G')),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

// FFV1 frames are cut into slices that a decoder takes on threads of its own, as ffmpeg's
// decoder reports the file's layout; frames too small to cut stay whole.
class FfV1SliceTest : public CodecMovieTest {};

TEST_P(FfV1SliceTest, FramesAreCutIntoSlicesWhereTheyAreLargeEnough) {
    const struct {
        Size size;
        const char* layout;  // what the decoder says of the slices; null: no global header
    } cases[] = {
        {{1920, 1080}, "slices:2x2"},
        {{16, 16}, "slices:2x2"},
        {{15, 17}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " x " + std::to_string(c.size.height));
        const QString file = dir_.filePath("ffv1.avi");
        ASSERT_TRUE(writeMovie(file, c.size, 2));
        // With -debug pict the decoder writes what it learns of each frame to the error output,
        // which is why r.err is read although the run succeeded.
        const ProgramResult r =
            RunProgram("ffmpeg", {"-hide_banner", "-nostdin", "-debug", "pict", "-i", file,
                                  "-frames:v", "1", "-f", "null", "-"});
        ASSERT_TRUE(r.finished && r.exitCode == 0) << r.err.toStdString();
        const QString said = QString::fromUtf8(r.err);
        if (c.layout == nullptr)
            EXPECT_FALSE(said.contains("global:")) << said.toStdString();
        else
            EXPECT_TRUE(said.contains("global: ver:3") && said.contains(c.layout))
                << said.toStdString();
        const std::vector<QByteArray> decoded = DecodeRgb(file, c.size.width, c.size.height);
        ASSERT_EQ(decoded.size(), 2u);
        // Cutting the frame must not change a pixel, whether or not the decoder joins slices.
        EXPECT_TRUE(decoded[1] == RgbBytes(frameFor(*row_, c.size, 1)));
    }
}

INSTANTIATE_TEST_SUITE_P(Ffv1, FfV1SliceTest,
                         testing::Combine(testing::Values(mmioFOURCC('F', 'F', 'V', '1')),
                                          testing::Values(Size{0, 0})),
                         [](const auto& info) { return CodecTestName(std::get<0>(info.param)); });

TEST(CodecTable, OffersTheUncompressedCodecAndFindsCodesWithoutRegardToCase) {
    const auto offered = OfferedCodecs();
    // Fatal, because front() of an empty list is undefined.
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front()->fcc, kFccUncompressed);
    // A code of 0, as in options that were never set, means the uncompressed codec, while a code
    // the table lacks gives a null pointer.
    EXPECT_EQ(FindCodec(0), offered.front());
    EXPECT_EQ(FindCodec(mmioFOURCC('m', 'j', 'p', 'g')), FindCodec(mmioFOURCC('M', 'J', 'P', 'G')));
    EXPECT_EQ(FindCodec(mmioFOURCC('X', 'V', 'I', 'D')), nullptr);
}

// The total size each codec takes, at the edge: its own cap, H.264's level limit in
// macroblocks, or libavcodec's picture limit (which ffmpeg applies to every frame it reads).
TEST(CodecTable, EveryCodecTakesFramesUpToItsOwnTotalSize) {
    // Most limits come in pairs, a size that just fits and one just above it. 16384 x 16129 and
    // 16256 x 16256 are the same 264257536 pixels, so the limit is on the area and not on a side.
    // H.264 counts started blocks of 16 x 16: 8193 wide makes 513 columns, and 513 * 272 = 139536
    // is above the 139264 of 512 * 272.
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
    // Asks the table only, so it runs without the encoders; FindCodec's result is used unchecked,
    // so each code listed must be in the table.
    for (const auto& c : cases)
        EXPECT_EQ(CodecTakesSize(*FindCodec(c.fcc), c.width, c.height), c.takes)
            << FourccText(c.fcc) << " " << c.width << " x " << c.height;
}

TEST(CodecTable, TheOptionsDriveTheEncoderAsDocumented) {
    const CodecRow& mjpeg = *FindCodec(mmioFOURCC('M', 'J', 'P', 'G'));
    const CodecRow& h264 = *FindCodec(mmioFOURCC('H', '2', '6', '4'));
    const CodecRow& mpeg4 = *FindCodec(mmioFOURCC('F', 'M', 'P', '4'));
    // In the expected values a qscale of 0, a crf of -1 and a bit rate of 0 mark a control that is
    // not in use. A value counts only when its flag is set: without AVICOMPRESSF_QUALITY a quality
    // of 0 gives the codec's default. Quality above 10000 is cut to 10000, a key frame distance of
    // 0 becomes 30, and 100000 bytes a second become 800000 bits.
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
        // Compared with a tolerance of a few last digits, as 51 - 51 * 0.65 (17.85) may be rounded
        // differently when worked out in another order.
        EXPECT_DOUBLE_EQ(s.crf, c.crf) << c.row->name;
        EXPECT_EQ(s.keyFrameEvery, c.gop) << c.row->name;
        EXPECT_EQ(s.bitRate, c.bitRate) << c.row->name;
    }
    // yuv420p halves the colour planes in both directions and needs even sides; an odd width (65)
    // or height (1) takes yuv444p, which keeps them whole.
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 64, 64).pixelFormat, "yuv420p");
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 65, 64).pixelFormat, "yuv444p");
    EXPECT_EQ(SettingsFor(h264, OptionsFor(h264.fcc), 64, 1).pixelFormat, "yuv444p");
}

}  // namespace
