// The preview window playing real movies of our own AVI writer whose file is deleted, cut
// short or replaced while it plays: the window never falls over, shows a lasting failure
// in one error box, and closes as always.
#include <gtest/gtest.h>

#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/avifile/codec_table.h"
#include "platform/errors/error_box.h"
#include "platform/media/movie_device.h"
#include "preview/AVIViewSrc.h"
#include "preview/track_bar.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/preview_driver.h"
#include "tests/support/avi_movie.h"
#include "tests/support/test_frames.h"

namespace {

const FOURCC kFfv1 = mmioFOURCC('F', 'F', 'V', '1');
const FOURCC kMjpeg = mmioFOURCC('M', 'J', 'P', 'G');

void cutTo(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

// The error boxes shown, each held open as a user reading it would hold it: for 25 turns of
// a 20 ms timer of its own, while the windows' timers go on. A box shown while another is
// open is counted as stacked.
class ReadErrorBoxes {
  public:
    ReadErrorBoxes() {
        SetErrorBoxPresenter([this](const std::string&, const std::string& text) {
            texts.push_back(QString::fromStdString(text));
            stacked += open_ > 0 ? 1 : 0;
            ++open_;
            QTimer reading;
            int turns = 0;
            QObject::connect(&reading, &QTimer::timeout, &reading, [&turns] { ++turns; });
            reading.start(20);
            EXPECT_TRUE(QTest::qWaitFor([&turns] { return turns >= 25; }, 60000));
            --open_;
        });
    }
    ~ReadErrorBoxes() { SetErrorBoxPresenter(nullptr); }
    ReadErrorBoxes(const ReadErrorBoxes&) = delete;
    ReadErrorBoxes& operator=(const ReadErrorBoxes&) = delete;

    QStringList texts;
    int stacked = 0;

  private:
    int open_ = 0;
};

class PreviewMovieTest : public testing::Test {
  protected:
    void SetUp() override {
        // Nothing kept decoded beside the frame in view: every frame is read from the file
        // as the movie loops, as the frames of a movie too long to keep are.
        SetMediaDeviceOpener([](const std::string& name, QWidget* display) {
            return std::make_unique<MovieDevice>(name, display, 0);
        });
        AVIViewSrc_Startup();
        view_ = std::make_unique<TAVIView>();
        AVIView = view_.get();
    }
    void TearDown() override {
        EXPECT_TRUE(modals_.Unexpected().isEmpty())
            << modals_.Unexpected().join(u'\n').toStdString();
        EXPECT_EQ(modals_.Pending(), 0u);
        view_.reset();
        SetMediaDeviceOpener(nullptr);
    }

    ModalDriver modals_;
    std::unique_ptr<TAVIView> view_;
};

TEST_F(PreviewMovieTest, AMovieChangedWhilePlayingShowsAtMostOneErrorAndTheWindowCloses) {
    enum Kind { kWhole, kCut };
    using Fault = std::function<void(const QString& path, const QString& other)>;
    const Fault deleted = [](const QString& path, const QString&) { QFile::remove(path); };
    // By another movie (of another codec and size), as a new recording under its name.
    const Fault replaced = [](const QString& path, const QString& other) {
        QFile::remove(path);
        QFile::rename(other, path);
    };
    const auto cutShortTo = [](qint64 size) {
        return Fault([size](const QString& path, const QString&) { cutTo(path, size); });
    };
    const struct {
        const char* name;
        Kind kind;
        Fault fault;  // done to the file of the playing movie
        bool error;   // a lasting failure, shown once
    } cases[] = {
        // A movie with its index goes back by seeking in the file it opened, which stays
        // readable until it is closed; one cut short in place fails to seek to a frame it
        // lost and cannot be opened again.
        {"whole, deleted", kWhole, deleted, false},
        {"whole, cut short", kWhole, cutShortTo(4000), true},
        {"whole, replaced", kWhole, replaced, false},
        // A movie without an index (its recording cut short) opens its file again to go
        // back to its first frame.
        {"cut, deleted", kCut, deleted, true},
        {"cut, cut short", kCut, cutShortTo(100), true},
        {"cut, replaced", kCut, replaced, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.avi"));
        const QString other = dir.filePath(QStringLiteral("other.avi"));
        const int frames = c.kind == kWhole ? 12 : 24;
        ASSERT_EQ(WriteTestMovie(path.toStdString(), kFfv1, frames,
                                 [](int k) { return DetailedFrame(48, 32, k); }),
                  "");
        if (c.kind == kCut)
            cutTo(path, QFile(path).size() / 2);
        ASSERT_EQ(WriteTestMovie(other.toStdString(), kMjpeg, 5,
                                 [](int k) { return DetailedFrame(64, 40, k); }),
                  "");

        PreviewSeen seen;
        ReadErrorBoxes boxes;
        int loops = 0;
        TMPModes modeAtTheEnd = mpNotReady;
        modals_.Then(StopPreview(&seen, [&](TAVIView* view) {
            // Each time the slider comes back to frame 0, the movie has started again.
            int slider = view->Bar->value();
            const auto backToTheStart = QObject::connect(view->Bar, &QSlider::valueChanged,
                                                         view->Bar, [&loops, &slider](int value) {
                                                             if (value == 0 && slider > 0)
                                                                 ++loops;
                                                             slider = value;
                                                         });
            int ticks = 0;
            const auto counted =
                QObject::connect(view->Timer, &QTimer::timeout, view->Timer, [&ticks] { ++ticks; });
            c.fault(path, other);
            // Twice round the movie, or until the failure has been shown.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return loops >= 2 || view->MediaPlayer->Mode() == mpNotReady; }, 60000));
            // Many more ticks, in which no other box may come.
            const int after = ticks;
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= after + 25; }, 60000));
            modeAtTheEnd = view->MediaPlayer->Mode();
            QObject::disconnect(backToTheStart);
            QObject::disconnect(counted);
        }));
        ASSERT_TRUE(view_->SetFileName(path.toStdString()));
        view_->exec();
        EXPECT_FALSE(view_->isVisible());
        EXPECT_TRUE(seen.played);
        EXPECT_FALSE(view_->MediaPlayer->DeviceOpen());
        EXPECT_EQ(boxes.stacked, 0);
        ASSERT_EQ(boxes.texts.size(), c.error ? 1 : 0) << boxes.texts.join(u'\n').toStdString();
        if (c.error) {
            EXPECT_TRUE(boxes.texts[0].startsWith(path + QStringLiteral(" を再生できません: ")))
                << boxes.texts[0].toStdString();
            EXPECT_EQ(modeAtTheEnd, mpNotReady);
        } else {
            EXPECT_GE(loops, 2);
        }
        EXPECT_EQ(modals_.Pending(), 0u);
    }
}

// A damaged movie that fuzzing found (H.264 whose frames' time stamps lie before their key
// frame): the preview plays what it can decode, shows at most one error, and closes at once.
TEST_F(PreviewMovieTest, ADamagedMoviePlaysWhatItCanAndTheWindowCloses) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.avi"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PIKROVA_SOURCE_DIR) +
                                "/tests/fuzz/seeds/movie_decoder_fuzz/"
                                "h264_timestamps_before_key_frame.avi",
                            path));
    PreviewSeen seen;
    ReadErrorBoxes boxes;
    modals_.Then(StopPreview(&seen, [&](TAVIView* view) {
        int ticks = 0;
        const auto counted =
            QObject::connect(view->Timer, &QTimer::timeout, view->Timer, [&ticks] { ++ticks; });
        // Many rounds of the five frames, or until the failure has been shown; then, paused,
        // the slider to each frame from the last back to the first.
        const auto failed = [view] { return view->MediaPlayer->Mode() == mpNotReady; };
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 50 || failed(); }, 60000));
        view->FormClick();
        for (int n = view->Bar->maximum(); n >= 0; --n) {
            view->Bar->setValue(n);
            const int after = ticks;
            EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= after + 2 || failed(); }, 60000));
        }
        QObject::disconnect(counted);
        // The window of a 2 x 2 movie is too narrow for the stop button: the close box.
        view->close();
    }));
    ASSERT_TRUE(view_->SetFileName(path.toStdString()));
    view_->exec();
    EXPECT_FALSE(view_->isVisible());
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(view_->MediaPlayer->DeviceOpen());
    EXPECT_LE(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(boxes.stacked, 0);
}

TEST_F(PreviewMovieTest, TheWindowClosedWhileAFrameIsOnItsWayClosesWithoutAnError) {
    // A movie of one key frame: the slider moved to its last frame asks for 399 decodes,
    // which go on on the reader's thread while the window closes.
    const FOURCC h264 = mmioFOURCC('H', '2', '6', '4');
    if (!CodecInstalled(*FindCodec(h264)))
        GTEST_SKIP() << "libavcodec has no H.264 encoder";
    constexpr int kFrames = 400;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("far.avi"));
    ASSERT_EQ(WriteTestMovie(path.toStdString(), OptionsFor(h264, AVICOMPRESSF_KEYFRAMES, kFrames),
                             kFrames, [](int k) { return SmoothFrame(1280, 720, k); }),
              "");
    PreviewSeen seen;
    ReadErrorBoxes boxes;
    int64_t sought = -1;
    modals_.Then(StopPreview(&seen, [&](TAVIView* view) {
        view->FormClick();
        int ticks = 0;
        const auto counted =
            QObject::connect(view->Timer, &QTimer::timeout, view->Timer, [&ticks] { ++ticks; });
        view->Bar->setValue(kFrames - 1);
        // The next tick seeks there; the stop button comes right after.
        EXPECT_TRUE(QTest::qWaitFor([&ticks] { return ticks >= 2; }, 5000));
        sought = view->MediaPlayer->Position();
        QObject::disconnect(counted);
    }));
    ASSERT_TRUE(view_->SetFileName(path.toStdString()));
    view_->exec();
    EXPECT_TRUE(seen.played);
    EXPECT_EQ(sought, kFrames - 1);
    EXPECT_FALSE(view_->isVisible());
    EXPECT_FALSE(view_->MediaPlayer->DeviceOpen());
    // What the reader posted before the close finds nobody.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
}

}  // namespace
