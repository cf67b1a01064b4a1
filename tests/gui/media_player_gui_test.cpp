// The media player over real movies written by our AVI writer: frames judged against
// ffmpeg's decoding of the same file for every codec, stepping and seeking both ways across
// key frames, playing to the end, a device closed while it decodes, the choice of device by
// the name, and movies that cannot be played.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "platform/avifile/codec_table.h"
#include "platform/media/media_player.h"
#include "platform/media/movie_device.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;
const FOURCC kFfv1 = mmioFOURCC('F', 'F', 'V', '1');  // every frame a key frame, lossless
const FOURCC kH264 = mmioFOURCC('H', '2', '6', '4');

QImage frameOf(int k) {
    return DetailedFrame(kWidth, kHeight, k);
}

// Our picture against ffmpeg's decoding of the same frame: the same for a lossless codec;
// for a lossy one only the conversion to RGB differs (a neighbouring frame scores ~10 dB).
void expectFrame(const QImage& picture, const QByteArray& expected, bool lossless, int64_t n) {
    ASSERT_EQ(picture.size(), QSize(kWidth, kHeight)) << "frame " << n;
    const QByteArray got = RgbBytes(picture);
    if (lossless)
        EXPECT_TRUE(got == expected) << "frame " << n << " differs from ffmpeg's";
    else
        EXPECT_GE(Psnr(got, expected), 35.0) << "frame " << n;
}

// Waits until the device shows frame n: its picture is decoded on the reader's thread and
// taken by the GUI thread's event loop. False after 30 s without.
bool showsFrame(const MovieDevice& device, int64_t n) {
    return QTest::qWaitFor([&] { return device.ShownFrame() == n; }, 30000);
}

// Plays to the end; false when the movie is still playing after the time it lasts and 5 s.
bool playToTheEnd(MediaDevice& device) {
    device.Play();
    const int ms = static_cast<int>(device.Length() * 1000 / 30) + 5000;
    return QTest::qWaitFor([&] { return device.Mode() != mpPlaying; }, ms);
}

class RealMovieTest : public testing::TestWithParam<std::tuple<FOURCC, int>> {
  protected:
    void SetUp() override {
        const CodecRow& row = *FindCodec(codec());
        if (!CodecInstalled(row))
            GTEST_SKIP() << "libavcodec has no encoder " << row.encoder;
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("movie.avi"));
        ASSERT_EQ(WriteTestMovie(path_.toStdString(), codec(), frames(), frameOf), "");
        expected_ = DecodeRgb(path_, kWidth, kHeight);
        ASSERT_EQ(expected_.size(), static_cast<size_t>(frames()));
    }
    FOURCC codec() const { return std::get<0>(GetParam()); }
    int frames() const { return std::get<1>(GetParam()); }
    bool lossless() const { return FindCodec(codec())->lossless; }

    QTemporaryDir dir_;
    QString path_;
    std::vector<QByteArray> expected_;
};

TEST_P(RealMovieTest, EverySeekShowsThatFrame) {
    MovieDevice device(path_.toStdString(), nullptr);
    const int n = frames();
    EXPECT_EQ(device.Length(), n);
    EXPECT_EQ(device.DisplayRect(), QRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(device.Mode(), mpStopped);
    EXPECT_EQ(device.Position(), 0);
    // Forward, backward (across key frames both ways), and leaping about.
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        order.push_back(k);
    for (int k = n - 1; k >= 0; --k)
        order.push_back(k);
    for (int k = 0; k < n; ++k)
        order.push_back(k * 37 % n);
    for (int k : order) {
        device.Seek(k);
        EXPECT_EQ(device.Position(), k);
        EXPECT_EQ(device.Mode(), mpStopped);
        ASSERT_TRUE(showsFrame(device, k));
        expectFrame(device.Picture(), expected_[static_cast<size_t>(k)], lossless(), k);
    }
}

TEST_P(RealMovieTest, StepAndBackMoveOneFrameAndPlayingEndsAtTheLength) {
    MovieDevice device(path_.toStdString(), nullptr);
    const int n = frames();
    for (int k = 1; k < n; ++k) {
        device.Step(1);
        ASSERT_EQ(device.Position(), k);
        ASSERT_TRUE(showsFrame(device, k));
        expectFrame(device.Picture(), expected_[static_cast<size_t>(k)], lossless(), k);
    }
    for (int k = n - 2; k >= 0; --k) {
        device.Step(-1);
        ASSERT_EQ(device.Position(), k);
        ASSERT_TRUE(showsFrame(device, k));
        expectFrame(device.Picture(), expected_[static_cast<size_t>(k)], lossless(), k);
    }
    device.Step(-1);
    EXPECT_EQ(device.Position(), 0);

    ASSERT_TRUE(playToTheEnd(device));
    EXPECT_EQ(device.Mode(), mpStopped);
    EXPECT_EQ(device.Position(), n);
    ASSERT_TRUE(showsFrame(device, n - 1)) << "the last frame stays in view";
    expectFrame(device.Picture(), expected_.back(), lossless(), n - 1);
}

// Every codec at its default options: MPEG-4 and H.264 with a key frame every 30 frames.
INSTANTIATE_TEST_SUITE_P(Movies, RealMovieTest,
                         testing::Combine(testing::ValuesIn(EveryCodecCode()),
                                          testing::Values(1, 7, 13, 90)),
                         [](const auto& info) {
                             return CodecTestName(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "frames";
                         });

// A movie whose frames lie far from their one key frame, so that reaching its last frame
// takes many decodes: what the device does while its reader decodes.
class FarFrameTest : public testing::Test {
  protected:
    static constexpr int kFrames = 400;
    static constexpr int kFarWidth = 1280;
    static constexpr int kFarHeight = 720;
    void SetUp() override {
        if (!CodecInstalled(*FindCodec(kH264)))
            GTEST_SKIP() << "libavcodec has no H.264 encoder";
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("far.avi"));
        ASSERT_EQ(
            WriteTestMovie(path_.toStdString(), OptionsFor(kH264, AVICOMPRESSF_KEYFRAMES, kFrames),
                           kFrames, [](int k) { return SmoothFrame(kFarWidth, kFarHeight, k); }),
            "");
        window_.resize(kFarWidth, kFarHeight);
        window_.show();
    }

    QTemporaryDir dir_;
    QString path_;
    QWidget window_;
};

TEST_F(FarFrameTest, ALaterSeekOvertakesOneStillOnItsWay) {
    MovieDevice device(path_.toStdString(), &window_);
    device.Seek(kFrames - 1);
    EXPECT_EQ(device.Position(), kFrames - 1) << "the position moves at once";
    ASSERT_NE(device.ShownFrame(), kFrames - 1) << "the frame is still on its way";
    device.Seek(5);
    ASSERT_TRUE(showsFrame(device, 5));
    const QByteArray expected = DecodeRgbFrame(path_, kFarWidth, kFarHeight, 5);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_GE(Psnr(RgbBytes(device.Picture()), expected), 35.0);
    // The frame asked for first comes when asked for again.
    device.Seek(kFrames - 1);
    ASSERT_TRUE(showsFrame(device, kFrames - 1));
    EXPECT_GE(
        Psnr(RgbBytes(device.Picture()), DecodeRgbFrame(path_, kFarWidth, kFarHeight, kFrames - 1)),
        35.0);
}

TEST_F(FarFrameTest, ADeviceClosedWhileItsReaderDecodesGoesAtOnce) {
    const struct {
        const char* name;
        std::function<void(MovieDevice&)> command;
    } cases[] = {
        {"a seek far from the key frame", [](MovieDevice& d) { d.Seek(kFrames - 1); }},
        {"a seek overtaken by a step back",
         [](MovieDevice& d) {
             d.Seek(kFrames - 1);
             d.Step(-1);
         }},
        {"playback", [](MovieDevice& d) { d.Play(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = std::make_unique<MovieDevice>(path_.toStdString(), &window_);
        c.command(*device);
        device.reset();
        // What the reader posted before the close finds nobody; the window paints without
        // the picture.
        QCoreApplication::processEvents();
        window_.repaint();
        EXPECT_TRUE(window_.findChildren<QWidget*>().isEmpty());
    }
}

class MediaPlayerTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        movie_ = path("movie.avi");
        ASSERT_EQ(WriteTestMovie(movie_.toStdString(), kFccUncompressed, 30, frameOf), "");
    }
    QString path(const char* name) const { return dir_.filePath(QLatin1String(name)); }
    // The text of the device error that the call throws; empty when it throws none.
    template <class Call>
    static std::string deviceError(Call&& call) {
        try {
            call();
        } catch (const EMCIDeviceError& e) {
            return e.what();
        }
        return "";
    }

    QTemporaryDir dir_;
    QString movie_;
    TMediaPlayer player_;
};

TEST_F(MediaPlayerTest, TheDeviceIsChosenByTheExtension) {
    const struct {
        const char* name;
        bool opens;
    } cases[] = {{"shot.avi", true},   {"SHOT.AVI", true},   {"shot.Avi", true},
                 {"shot.mp4", false},  {"shot.jpeg", false}, {"shot", false},
                 {"avi.d/shot", false}};
    QDir(dir_.path()).mkdir(QStringLiteral("avi.d"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::copy(movie_, path(c.name)));
        player_.FileName = path(c.name).toStdString();
        const std::string error = deviceError([&] { player_.Open(); });
        EXPECT_EQ(player_.DeviceOpen(), c.opens);
        if (c.opens) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(player_.FileName), std::string::npos) << error;
        }
        player_.Close();
    }
}

TEST_F(MediaPlayerTest, CommandsWithoutAMovieRaiseTheNoDeviceError) {
    const std::function<void()> commands[] = {
        [&] { player_.Play(); },          [&] { player_.Pause(); },
        [&] { player_.Resume(); },        [&] { player_.Stop(); },
        [&] { player_.Step(); },          [&] { player_.Back(); },
        [&] { player_.SetPosition(1); },  [&] { player_.Length(); },
        [&] { player_.UpdateDisplay(); }, [&] { player_.DisplayRect(); },
    };
    for (const auto& command : commands)
        EXPECT_EQ(deviceError(command), "MCI デバイスがありません");
    EXPECT_EQ(player_.Position(), 0);
    EXPECT_EQ(player_.Mode(), mpNotReady);
    player_.Close();
}

TEST_F(MediaPlayerTest, AFileThatIsNoMovieRaisesTheDeviceErrorWithItsCause) {
    const QString garbage = path("garbage.avi");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    player_.FileName = garbage.toStdString();
    const std::string error = deviceError([&] { player_.Open(); });
    EXPECT_NE(error.find(player_.FileName), std::string::npos) << error;
    EXPECT_FALSE(player_.DeviceOpen());
}

TEST_F(MediaPlayerTest, AMovieCutInHalfPlaysTheFramesItHolds) {
    const QString cut = path("cut.avi");
    ASSERT_EQ(WriteTestMovie(cut.toStdString(), kFfv1, 40, frameOf), "");
    QFile f(cut);
    ASSERT_TRUE(f.resize(f.size() / 2));
    const std::vector<QByteArray> expected = DecodeRgb(cut, kWidth, kHeight);
    ASSERT_FALSE(expected.empty());

    MovieDevice device(cut.toStdString(), nullptr);
    // Every frame it holds, not only those read while the file was opened.
    EXPECT_EQ(device.Length(), std::ssize(expected));
    const int64_t common = std::min<int64_t>(device.Length(), std::ssize(expected));
    for (int64_t k = common - 1; k >= 0; --k) {
        device.Seek(k);
        ASSERT_TRUE(showsFrame(device, k));
        // The last frame is cut through: beyond its whole slices it holds what its buffer
        // held before, which depends on the buffers the decoder recycles (here as in ffmpeg).
        if (k < common - 1)
            expectFrame(device.Picture(), expected[static_cast<size_t>(k)], true, k);
    }
    ASSERT_TRUE(playToTheEnd(device));
    EXPECT_EQ(device.Position(), device.Length());
}

TEST_F(MediaPlayerTest, AMovieOfNoFramesOpensAndStaysStopped) {
    // What a recording ended before its first picture leaves.
    const QString empty = path("empty.avi");
    ASSERT_EQ(WriteTestMovie(empty.toStdString(), kFfv1, 0, frameOf), "");
    player_.FileName = empty.toStdString();
    player_.TimeFormat = tfFrames;
    player_.Open();
    EXPECT_EQ(player_.Length(), 0);
    EXPECT_EQ(player_.DisplayRect(), QRect(0, 0, kWidth, kHeight));
    player_.Play();
    player_.Step();
    player_.Back();
    EXPECT_EQ(player_.Position(), 0);
    EXPECT_EQ(player_.Mode(), mpStopped);
}

TEST_F(MediaPlayerTest, PositionsCountMillisecondsUntilTheFormatIsFrames) {
    player_.FileName = movie_.toStdString();
    player_.Open();
    EXPECT_EQ(player_.Length(), 1000);
    player_.SetPosition(500);
    EXPECT_EQ(player_.Position(), 500);
    player_.TimeFormat = tfFrames;
    EXPECT_EQ(player_.Position(), 15);
    EXPECT_EQ(player_.Length(), 30);
}

TEST_F(MediaPlayerTest, TheButtonsAskTheClickHandlerFirst) {
    player_.FileName = movie_.toStdString();
    player_.TimeFormat = tfFrames;
    player_.Open();
    std::vector<TMPBtnType> clicked;
    bool allow = false;
    player_.OnClick = [&](TMPBtnType b, bool& DoDefault) {
        clicked.push_back(b);
        DoDefault = allow;
    };
    player_.SetAutoEnable(false);
    player_.Button(btStep)->click();
    EXPECT_EQ(player_.Position(), 0) << "DoDefault false suppresses the step";
    allow = true;
    player_.Button(btStep)->click();
    player_.Button(btStep)->click();
    EXPECT_EQ(player_.Position(), 2);
    player_.Button(btBack)->click();
    EXPECT_EQ(player_.Position(), 1);
    player_.Button(btPause)->click();
    EXPECT_EQ(player_.Mode(), mpPaused);
    player_.Button(btPause)->click();
    EXPECT_EQ(player_.Mode(), mpPlaying);
    player_.Button(btStop)->click();
    EXPECT_EQ(player_.Mode(), mpStopped);
    EXPECT_EQ(clicked,
              (std::vector<TMPBtnType>{btStep, btStep, btStep, btBack, btPause, btPause, btStop}));
}

TEST_F(MediaPlayerTest, AtTheEndPlayAndStepStartFromTheBeginning) {
    player_.FileName = movie_.toStdString();
    player_.TimeFormat = tfFrames;
    player_.Open();
    player_.SetPosition(30);
    EXPECT_EQ(player_.Position(), 30);
    player_.Step();
    EXPECT_EQ(player_.Position(), 1);
    player_.SetPosition(30);
    player_.Play();
    EXPECT_EQ(player_.Mode(), mpPlaying);
    EXPECT_LT(player_.Position(), 30);
}

TEST_F(MediaPlayerTest, AutoEnableFollowsTheMode) {
    EXPECT_EQ(player_.AutoEnable(), true);
    EXPECT_FALSE(player_.Button(btPlay)->isEnabled()) << "no movie open";
    player_.FileName = movie_.toStdString();
    player_.Open();
    EXPECT_TRUE(player_.Button(btPlay)->isEnabled());
    EXPECT_FALSE(player_.Button(btPause)->isEnabled());
    player_.Play();
    EXPECT_FALSE(player_.Button(btPlay)->isEnabled());
    EXPECT_TRUE(player_.Button(btPause)->isEnabled());
    player_.SetAutoEnable(false);
    player_.SetEnabledButtons({btPlay});
    EXPECT_TRUE(player_.Button(btPlay)->isEnabled());
    EXPECT_FALSE(player_.Button(btPause)->isEnabled());
}

}  // namespace
