// The preview window against a scripted media device: its layout, the timer's
// transitions, the buttons, and whole showings through exec() with their failures.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "platform/errors/error_box.h"
#include "preview/AVIViewSrc.h"
#include "preview/track_bar.h"
#include "tests/gui/modal_driver.h"
#include "tests/gui/preview_driver.h"
#include "tests/gui/scripted_media.h"

// Readable sets in the messages of failed checks (found by argument-dependent lookup).
void PrintTo(const TButtonSet& set, std::ostream* out) {
    *out << set.Text();
}

namespace {

using Log = std::vector<std::string>;

// The enabled buttons the tests expect: in a new window, while playing and while paused. Tests
// also set kDesign themselves when they need to click a button that playing disables.
const TButtonSet kDesign{btPlay, btPause, btStop, btStep, btBack};
const TButtonSet kPlaying{btPause, btStop};
const TButtonSet kPaused{btPlay, btStop, btStep, btBack};

// Gives each test a new window and a movie that exists only as a script. movie_ is shared with the
// scripted media: a test sets its length, mode and position to say what the player will report,
// and reads its log for the commands the window sent.
class PreviewTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        file_ = dir_.filePath(QStringLiteral("shot.avi")).toStdString();
        // Opening for writing creates an empty file, which is enough: SetFileName() refuses a path
        // with no file, but the movie shown comes from movie_.
        QFile f(QString::fromStdString(file_));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        AVIViewSrc_Startup();
        view_ = std::make_unique<TAVIView>();
        AVIView = view_.get();
    }
    void TearDown() override {
        view_.reset();
        // The global is set in SetUp() and not cleared by the fixture, so this checks that
        // destroying the window cleared it.
        EXPECT_EQ(AVIView, nullptr);
    }

    // A showing with the timer driven by the test: the show handler, then ticks by hand.
    void showByHand() {
        ASSERT_TRUE(view_->SetFileName(file_));
        view_->FormShow();
        // With the timer stopped, ticks come only from tick(), and a test can look at the state
        // between two of them.
        view_->Timer->stop();
    }
    void tick() { view_->TimerTimer(); }
    void click(TMPBtnType b) { view_->MediaPlayer->Button(b)->click(); }
    TButtonSet enabled() const { return view_->MediaPlayer->EnabledButtons(); }

    QTemporaryDir dir_;
    std::string file_;
    // media_ is built from movie_, so movie_ has to be declared before it.
    std::shared_ptr<ScriptedMovie> movie_ = std::make_shared<ScriptedMovie>();
    ScriptedMedia media_{movie_};
    std::unique_ptr<TAVIView> view_;
};

TEST_F(PreviewTest, TheDesignLayoutBeforeTheFirstShowing) {
    EXPECT_EQ(view_->size(), QSize(305, 241));
    EXPECT_EQ(view_->MediaPlayer->geometry(), QRect(20, 0, 141, 20));
    EXPECT_EQ(view_->Bar->geometry(), QRect(-2, 23, 24, 217));
    EXPECT_EQ(view_->Bar->orientation(), Qt::Vertical);
    EXPECT_TRUE(view_->Bar->invertedAppearance()) << "the minimum is at the top";
    EXPECT_EQ(view_->Bar->Min(), 0);
    EXPECT_EQ(view_->Bar->Max(), 10);
    EXPECT_EQ(view_->Bar->singleStep(), 1);
    EXPECT_EQ(view_->Bar->pageStep(), 2);
    EXPECT_EQ(view_->Timer->interval(), 20);
    EXPECT_FALSE(view_->Timer->isActive());
    EXPECT_EQ(view_->MediaPlayer->VisibleButtons(), kDesign);
    EXPECT_EQ(enabled(), kDesign);
    EXPECT_FALSE(view_->MediaPlayer->AutoEnable());
    for (TMPBtnType b : {btNext, btPrev, btRecord, btEject})
        EXPECT_TRUE(view_->MediaPlayer->Button(b)->isHidden()) << b;
    EXPECT_TRUE(view_->windowTitle().isEmpty());
}

TEST_F(PreviewTest, TheShowingFitsWindowBarAndSliderToTheMovie) {
    // The maximum is the last frame, length - 1, and the page is a tenth of that, rounded down: 90
    // frames give 89 and 8, 11 frames give 10 and 1, and 10 frames give 9 and 0. With length 0 the
    // slider keeps its design maximum of 10, whose tenth is 1.
    const struct {
        int64_t length;
        int max;
        int page;
    } cases[] = {
        {1, 0, 0},   {2, 1, 0},   {10, 9, 0}, {11, 10, 1},
        {20, 19, 1}, {90, 89, 8}, {0, 10, 1},  // length 0: the maximum -1 is refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // A new window for each row, since the row of length 0 expects the design maximum of 10
        // and not the 89 left by the row before it.
        view_ = std::make_unique<TAVIView>();
        movie_->length = c.length;
        movie_->size = QSize(64, 48);
        showByHand();
        // The window is 23 wider and 24 higher than the picture, here 87 x 72. The button bar and
        // the slider are each one pixel longer than the side of the picture they run along, 65 and
        // 49.
        EXPECT_EQ(view_->size(), QSize(64 + 23, 48 + 24));
        EXPECT_EQ(view_->MediaPlayer->geometry(), QRect(20, 0, 65, 20));
        EXPECT_EQ(view_->Bar->geometry(), QRect(-2, 23, 24, 49));
        EXPECT_EQ(view_->MediaPlayer->DisplayRect(), QRect(20, 21, 64, 48));
        EXPECT_EQ(view_->MediaPlayer->TimeFormat, tfFrames);
        EXPECT_EQ(view_->Bar->Min(), 0);
        EXPECT_EQ(view_->Bar->Max(), c.max);
        EXPECT_EQ(view_->Bar->pageStep(), c.page);
        EXPECT_EQ(LastPosition, 0);
        EXPECT_EQ(view_->MediaPlayer->FileName, file_);
        EXPECT_EQ(view_->windowTitle().toStdString(), file_);
    }
}

TEST_F(PreviewTest, AMissingFileIsRefusedAndChangesNothing) {
    // A valid name is set first, so that the checks below can show that the refused ones left it
    // in place.
    ASSERT_TRUE(view_->SetFileName(file_));
    EXPECT_FALSE(view_->SetFileName(dir_.filePath(QStringLiteral("gone.avi")).toStdString()));
    EXPECT_FALSE(view_->SetFileName(dir_.path().toStdString())) << "a folder is no movie";
    EXPECT_EQ(view_->MediaPlayer->FileName, file_);
    EXPECT_EQ(view_->windowTitle().toStdString(), file_);
    EXPECT_EQ(movie_->opens, 0) << "naming the movie opens nothing";
}

TEST_F(PreviewTest, TheFirstTickStartsPlaybackWithTheButtonsOfPlaying) {
    showByHand();
    EXPECT_EQ(enabled(), kDesign);
    EXPECT_FALSE(PlayStarted);
    // Emptied after the show handler, so that the log holds just what the tick sends.
    movie_->log.clear();
    tick();
    EXPECT_EQ(movie_->log, Log{"play"});
    EXPECT_TRUE(PlayStarted);
    EXPECT_EQ(LastMode, mpPlaying);
    EXPECT_EQ(enabled(), kPlaying);
}

// One tick after the first: what the player reports, and where the user put the slider.
TEST_F(PreviewTest, EachTickFollowsThePlayersMode) {
    // Each row runs on a movie of 10 frames. A stop at position 10 is the end, and the movie is
    // sent back to 0 and played; a stop at 9 is short of it and brings "play" alone. The same stop
    // after a pause sends nothing, so a paused movie does not start again by itself.
    const struct {
        const char* name;
        TMPModes lastMode;
        TMPModes reported;
        int64_t position;
        int barMovedTo;  // -1: not moved
        Log commands;
        TMPModes lastModeAfter;
        TButtonSet buttons;
        int barAfter;     // the slider after the tick
        int barNextTick;  // and after one more
    } cases[] = {
        {"same mode", mpPlaying, mpPlaying, 3, -1, {}, mpPlaying, kPlaying, 3, 3},
        {"end of the movie",
         mpPlaying,
         mpStopped,
         10,
         -1,
         {"seek 0", "play"},
         mpPlaying,
         kPlaying,
         0,
         0},
        {"stopped short of the end",
         mpPlaying,
         mpStopped,
         9,
         -1,
         {"play"},
         mpPlaying,
         kPlaying,
         9,
         9},
        {"paused", mpPlaying, mpPaused, 4, -1, {}, mpPaused, kPaused, 4, 4},
        {"paused stays paused", mpPaused, mpStopped, 9, -1, {}, mpPaused, kPaused, 9, 9},
        {"resumed", mpPaused, mpPlaying, 5, -1, {}, mpPlaying, kPlaying, 5, 5},
        {"another mode", mpPlaying, mpSeeking, 5, -1, {}, mpSeeking, kPlaying, 5, 5},
        {"slider moved while paused",
         mpPaused,
         mpPaused,
         3,
         7,
         {"seek 7", "pause"},
         mpPaused,
         kPlaying,
         3,
         7},
        // The movie can no longer be read (its error was shown): no command, not even for
        // the slider, and only the stop button.
        {"not ready", mpPlaying, mpNotReady, 3, 7, {}, mpPlaying, TButtonSet{btStop}, 7, 7},
        {"slider moved while playing",
         mpPlaying,
         mpPlaying,
         3,
         7,
         {"seek 7", "play"},
         mpPlaying,
         kPlaying,
         3,
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie_->length = 10;
        movie_->mode = mpStopped;  // as a movie opens
        showByHand();
        tick();  // the first
        // Sets up the state an earlier tick would have left. The slider and LastPosition agree on
        // 3, so the window sees the slider as moved by the user only in the rows that set
        // barMovedTo.
        LastMode = c.lastMode;
        movie_->position = 3;
        view_->Bar->SetPosition(3);
        LastPosition = 3;
        movie_->mode = c.reported;
        movie_->position = c.position;
        movie_->log.clear();
        if (c.barMovedTo >= 0)
            view_->Bar->SetPosition(c.barMovedTo);
        tick();
        EXPECT_EQ(movie_->log, c.commands);
        EXPECT_EQ(LastMode, c.lastModeAfter);
        EXPECT_EQ(enabled(), c.buttons);
        EXPECT_EQ(view_->Bar->Position(), c.barAfter);
        // The second tick matters when the slider was moved: the tick that seeks to 7 still puts
        // the slider on the old position 3, and the next one brings it to 7.
        tick();
        EXPECT_EQ(view_->Bar->Position(), c.barNextTick);
        // Hiding closes the movie and clears PlayStarted, so the first tick of the next row starts
        // playback again.
        view_->FormHide();
    }
}

// The buttons' own handling (step and back move one frame and hold, wrapping at the ends)
// and the player's action that follows.
TEST_F(PreviewTest, TheButtonsStepAndWrapAroundAtTheEnds) {
    // Inside the movie, step and back send a one-frame step and set LastMode to paused. At an end
    // they seek to the other end and leave LastMode playing: with 10 frames, step at 9 goes to 0
    // and back at 0 goes to 9. The pause button leaves LastMode alone; the change of mode is for
    // the next tick to find.
    const struct {
        const char* name;
        TMPBtnType button;
        int64_t at;
        TMPModes mode;
        Log commands;
        int64_t positionAfter;
        TMPModes lastModeAfter;
    } cases[] = {
        {"step", btStep, 4, mpPlaying, {"step 1"}, 5, mpPaused},
        {"step at the last frame", btStep, 9, mpPlaying, {"seek 0"}, 0, mpPlaying},
        {"back", btBack, 4, mpPlaying, {"step -1"}, 3, mpPaused},
        {"back at the first frame", btBack, 0, mpPlaying, {"seek 9"}, 9, mpPlaying},
        {"play", btPlay, 4, mpPaused, {"play"}, 4, mpPlaying},
        {"pause while playing", btPause, 4, mpPlaying, {"pause"}, 4, mpPlaying},
        {"pause while paused resumes", btPause, 4, mpPaused, {"resume"}, 4, mpPlaying},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        movie_->length = 10;
        showByHand();
        tick();
        // The first tick left only pause and stop enabled, and click() does nothing on a disabled
        // button.
        view_->MediaPlayer->SetEnabledButtons(kDesign);
        // Set to playing even in the rows whose movie is paused, so a paused LastMode afterwards
        // can only come from the click.
        LastMode = mpPlaying;
        movie_->position = c.at;
        movie_->mode = c.mode;
        movie_->log.clear();
        click(c.button);
        EXPECT_EQ(movie_->log, c.commands);
        EXPECT_EQ(movie_->position, c.positionAfter);
        EXPECT_EQ(LastMode, c.lastModeAfter);
        view_->FormHide();
    }
}

TEST_F(PreviewTest, AOneFrameMovieStepsAndBacksOntoItsOnlyFrame) {
    movie_->length = 1;
    showByHand();
    tick();
    view_->MediaPlayer->SetEnabledButtons(kDesign);
    // Frame 0 is both the first and the last frame here, so both buttons take the wrapping path
    // and seek to 0 instead of stepping.
    for (TMPBtnType b : {btStep, btBack}) {
        movie_->log.clear();
        click(b);
        EXPECT_EQ(movie_->log, Log{"seek 0"}) << b;
        EXPECT_EQ(movie_->position, 0);
    }
}

TEST_F(PreviewTest, AClickOnTheWindowPausesAndARepaintDoesNotSeek) {
    showByHand();
    tick();
    movie_->log.clear();
    view_->FormPaint();
    EXPECT_EQ(movie_->log, Log{"repaint"});
    view_->FormClick();
    // The log was not emptied after the repaint, so both commands are expected, in this order.
    EXPECT_EQ(movie_->log, (Log{"repaint", "pause"}));
}

TEST_F(PreviewTest, ThePauseOfOneShowingDoesNotHoldTheNext) {
    showByHand();
    tick();
    click(btPause);
    // The click only pauses the player; it is this tick that reads the paused mode and changes the
    // buttons.
    tick();
    EXPECT_EQ(enabled(), kPaused);
    view_->FormHide();
    // PlayStarted and LastMode are globals that outlive a showing. If PlayStarted stayed set, the
    // next showing would not have its first tick, the one that starts playback.
    EXPECT_FALSE(PlayStarted);
    EXPECT_FALSE(movie_->open);

    showByHand();
    EXPECT_EQ(enabled(), kPaused) << "the buttons stay until the first tick";
    tick();
    EXPECT_EQ(LastMode, mpPlaying);
    EXPECT_EQ(enabled(), kPlaying);
}

// Whole showings, as the main window makes them: exec() until the stop button closes the
// window.
class PreviewShowingTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        modals_ = std::make_unique<ModalDriver>();
    }
    // The driver is questioned while it still exists. A step left over means that an expected
    // window never came; an entry in Unexpected() means that one came which no step accepted.
    void TearDown() override {
        EXPECT_TRUE(modals_->Unexpected().isEmpty())
            << modals_->Unexpected().join(u'\n').toStdString();
        EXPECT_EQ(modals_->Pending(), 0u);
        modals_.reset();
        PreviewTest::TearDown();
    }
    // Shows the preview modally, as the end of a recording does.
    void showModally() {
        ASSERT_TRUE(view_->SetFileName(file_));
        // exec() returns only once the window has closed, so the steps must be queued before this
        // call; the driver's timer runs them from the event loop inside it.
        view_->exec();
        EXPECT_FALSE(view_->isVisible());
    }

    std::unique_ptr<ModalDriver> modals_;
};

TEST_F(PreviewShowingTest, TheStopButtonStopsThePlayerThenClosesTheWindow) {
    PreviewSeen seen;
    modals_->Then(StopPreview(&seen));
    showModally();
    ASSERT_TRUE(seen.shown);
    EXPECT_TRUE(seen.played);
    EXPECT_TRUE(seen.escapeIgnored);
    EXPECT_EQ(seen.clientSize, QSize(64 + 23, 48 + 24));
    Log commands = movie_->log;
    // Repaints come whenever the window system asks for them, so they are taken out before the
    // first and last commands are compared.
    std::erase(commands, "repaint");
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.front(), "play");
    EXPECT_EQ(commands.back(), "stop");
    EXPECT_FALSE(movie_->open) << "the movie is closed when the window hides";
    EXPECT_FALSE(view_->Timer->isActive());
    EXPECT_FALSE(PlayStarted);
}

TEST_F(PreviewShowingTest, AMovieOfNoFramesShowsWithoutErrorAndCloses) {
    movie_->length = 0;
    PreviewSeen seen;
    modals_->Then(StopPreview(&seen));
    showModally();
    // Playback counts as started even with no frame to show, so the step does not have to wait out
    // its five seconds.
    EXPECT_TRUE(seen.played);
    EXPECT_EQ(view_->Bar->Min(), 0);
    EXPECT_EQ(view_->Bar->Max(), 10);
}

TEST_F(PreviewShowingTest, AMovieThatCannotBeOpenedShowsOneErrorAndCanBeClosed) {
    const struct {
        const char* failure;
        QString shown;
    } cases[] = {
        {"shot.avi は壊れています", QStringLiteral("shot.avi は壊れています.")},
        {"", QStringLiteral("原因不明のエラー.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        ScriptedMedia failing(movie_, c.failure);
        MessageSeen error;
        // The steps are queued in the order the windows ask for an answer: first the error box,
        // then the preview window behind it.
        modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        TButtonSet offered;
        // No device is open after the failure, so the wait for playback in StopPreview() ends at
        // once. The lambda writes to offered by reference, which holds because showModally()
        // returns before offered goes out of scope.
        modals_->Then(StopPreview(nullptr, [&offered](TAVIView* view) {
            offered = view->MediaPlayer->EnabledButtons();
            // Nothing here may raise another error, not even the buttons the window
            // disabled.
            view->MediaPlayer->SetEnabledButtons(kDesign);
            for (TMPBtnType b : {btPlay, btPause, btStep, btBack})
                view->MediaPlayer->Button(b)->click();
            view->repaint();
            view->FormClick();
        }));
        showModally();
        EXPECT_EQ(error.text, c.shown);
        // Stop has to stay enabled after a failure, since it is the button that closes the window
        // and Escape does not.
        EXPECT_EQ(offered, TButtonSet{btStop});
        EXPECT_FALSE(view_->Timer->isActive());
        EXPECT_EQ(view_->size(), QSize(305, 241)) << "the design layout";
    }
}

}  // namespace
