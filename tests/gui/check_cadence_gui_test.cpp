#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <deque>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/support/back_to_back.h"
#include "tests/support/clipboard_pictures.h"

namespace {

// A clock that gives the listed times, one per reading, and then the last one given.
CheckCadence::Clock Script(std::deque<int64_t>* times) {
    return [times, last = int64_t{0}]() mutable {
        if (!times->empty()) {
            last = times->front();
            times->pop_front();
        }
        return last;
    };
}

}  // namespace

// The checks keep their 100 ms from start to start: a check has the timer off while its steps
// are under way (the read, the cut) and its last step restarts it with what is left of the
// interval (nothing after a frame slower than that, so that no check is skipped); a check
// that finds nothing at once leaves the full interval.
TEST_F(MainFormTest, ChecksComeEveryHundredMillisecondsFromStartToStart) {
    const struct {
        const char* what;
        int64_t spent;  // ms the frame took
        int restartedWith;
    } cases[] = {
        {"a quick frame", 30, 70},
        {"a frame of exactly the interval", 100, 0},
        {"a slow frame", 250, 0},
        {"a clock that went back", -5, 100},
    };
    form_->show();
    TypeRectangle(0, 0, 1, 1);
    StartRecording(QStringLiteral("shot.bmp"));
    // The test runs every check itself: the timer's own (due at once after a slow frame)
    // would read the clock while the test waits for the restart.
    QObject::disconnect(form_->Clipbord_peeper, &QTimer::timeout, form_.get(), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::deque<int64_t> times{1000, 1000 + c.spent, 5000, 5000};
        form_->Cadence = CheckCadence(Script(&times));
        const int32_t frameNo = MainUnit().FrameNo;

        CopyImage(QImage(4, 4, QImage::Format_RGB32));
        form_->Clipbord_peeperTimer();
        EXPECT_FALSE(form_->Clipbord_peeper->isActive()) << "no check while a frame is made";
        // The timer comes back with the check's last step (the clock is read twice, at the
        // start and at the restart: a third reading would find the script empty).
        ASSERT_TRUE(QTest::qWaitFor([&] { return form_->Clipbord_peeper->isActive(); }, 10000));
        EXPECT_EQ(form_->Clipbord_peeper->interval(), c.restartedWith);
        // The frame is written on a thread of its own meanwhile; no check comes until then.
        form_->Clipbord_peeper->stop();
        ASSERT_TRUE(WaitForFrameNo(frameNo + 1));

        // The next check finds nothing and goes on at the full interval.
        form_->Clipbord_peeperTimer();
        EXPECT_EQ(MainUnit().FrameNo, frameNo + 1);
        EXPECT_TRUE(form_->Clipbord_peeper->isActive());
        EXPECT_EQ(form_->Clipbord_peeper->interval(), 100);
        EXPECT_TRUE(times.empty()) << "two readings per check";
    }
    Click(form_->Ende);
}

// Pictures copied back to back into frames slower than the interval: each next check is due
// as soon as a frame is written, and a picture is always waiting for it. The checks still
// come one after the other from the event loop, never one inside another, and each picture
// becomes one frame.
TEST_F(MainFormTest, BackToBackPicturesIntoSlowFramesNeverNestTheChecks) {
    TypeRectangle(0, 0, 7, 5);
    StartRecording(QStringLiteral("shot.bmp"));
    {
        BackToBack pictures(*form_, [](int k) { return PatternPicture(8 + k % 3, 6); });
        ASSERT_TRUE(pictures.Run(400));
        EXPECT_EQ(pictures.Deepest(), 1);
    }
    // The last check's steps end with the timer on again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RecordingState() == "recording"; }, 10000));
    Click(form_->Ende);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("shot399.bmp"))));
}
