#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/media/media_player.h"

class QTimer;
class TTrackBar;

// The preview window: plays a finished movie in an endless loop, with the player's button
// bar (play, pause, stop, step, back) above the picture and a slider beside it that
// follows and sets the frame. The main window gives it the movie's name (SetFileName) and
// shows it modally (exec()); the stop button or the close box ends the showing. Escape
// does not.
//
// A 20 ms timer keeps player, slider and buttons in step: the first tick of a showing
// starts playback; the end of the movie starts it again from frame 0; a pause (the pause
// button, a click on the picture) holds it until play. Step and back move one frame and
// hold there, wrapping around at the ends. A movie that cannot be read any more while it
// plays (deleted or cut short) shows its error once; the player then reports not ready,
// and the timer leaves it alone with only the stop button enabled, as after a failed open.
class TAVIView : public QDialog {
  public:
    explicit TAVIView(QWidget* parent = nullptr);
    ~TAVIView() override;

    TMediaPlayer* MediaPlayer;
    QTimer* Timer;
    TTrackBar* Bar;

    // Makes the named movie the one to show, with the name as the caption, and returns
    // true; returns false and changes nothing when no such file exists. Opens nothing.
    bool SetFileName(const std::string& name);
    // Draws the current frame again (nothing while no movie is open).
    void UpdateDisplay();

    // Handlers; each lets an Error pass to the guard of its connection.

    // The showing starts: opens the movie and sizes window, bar and slider to it, then
    // starts the timer. A movie that cannot be opened throws; the window stays in its
    // layout without a picture, and only its stop button (which closes it) is enabled.
    void FormShow();
    void TimerTimer();
    // The showing ends: stops the timer and closes the movie.
    void FormHide();
    // Slider moves are taken up by the timer.
    void BarChange();
    // A click on the window, the picture included: pauses.
    void FormClick();
    void FormPaint();
    // Before the player's own action for the button: stop closes the window once the
    // player has stopped; step and back move one frame and hold, wrapping at the ends.
    void MediaPlayerClick(TMPBtnType Button, bool& DoDefault);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// The state of the preview, shared by its handlers.
extern int32_t LastPosition;  // the frame player and slider last agreed on
extern TMPModes LastMode;     // the player's mode the timer last acted on
extern bool PlayStarted;      // the first tick of the showing has started playback

// The one preview window, created hidden after the main window; null before.
extern TAVIView* AVIView;

// Start-up and shutdown steps of the module.
void AVIViewSrc_Startup();
void AVIViewSrc_Shutdown();
