#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "app/check_cadence.h"
#include "app/recording.h"
#include "app/save_dialog.h"
#include "platform/process/worker.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class TViewBox;

// The main window: recording control, clipboard watcher and region selection. Its
// controls carry the names of the window's layout (also as object names). The recording
// state lives in the enabled state of Go and Ende and in whether the timer Clipbord_peeper
// is on: idle (Go on, Ende off, timer off), recording (Go off, Ende on, timer on, or off
// while a tick's steps are under way) and stalled after a failed tick (Go off, Ende on, timer
// off). Between them, off the window's thread: a start opening its output (both off), an
// end finishing it (idle to the eye: a start asked meanwhile comes once it is finished).
class TPikrova_mainForm : public QWidget {
    Q_OBJECT

  public:
    explicit TPikrova_mainForm(QWidget* parent = nullptr);
    // A recording still running is finished with it (Recording's destructor), after the
    // frame in flight.
    ~TPikrova_mainForm() override;

    // Controls.
    QPushButton* Capture;
    QPushButton* Go;
    QPushButton* Ende;
    QFrame* Panel1;
    QLabel* State;
    QPushButton* AVISetUp;
    QLineEdit* XS;
    QLineEdit* YS;
    QLabel* Label1;
    QLineEdit* XE;
    QLineEdit* YE;
    QLabel* SizeDisp = nullptr;
    QLabel* frames = nullptr;
    QLabel* DruggMess;
    // How many copies were replaced on the clipboard by newer ones before the recording could
    // read them (the backend counts them); hidden while there are none.
    QLabel* ReplacedCopies;
    TViewBox* View;
    // The place of View in the window: it scrolls a picture larger than that place, and
    // grows with the window.
    QScrollArea* ViewArea;
    QTimer* Clipbord_peeper;
    TOutputSaveDialog AviSaveDialog;
    // The clock of Clipbord_peeper's checks: a check that made a frame restarts the timer
    // with the rest of the interval since it began.
    CheckCadence Cadence;

    // Handlers. Each lets an Error pass; the connections run them through Guarded.

    // "3,出力開始" (while the last recording's output is still being finished: once it is):
    // asks for the output file, fixes the frame size from the boxes,
    // prepares the output and starts the recording. Cancelled, or refused (a box that holds
    // no integer, a rectangle of no pixels or beyond 2147483647 pixels a side, a frame of
    // more pixels than the largest clipboard picture, a size the chosen codec or JPEG cannot
    // take, all checked before the frame is allocated; a frame that does not fit in memory,
    // an output that cannot be prepared): the window stays idle. The window closed while one
    // of the start's dialogs is open (the session ending): no recording starts.
    void GoClick();
    // "4,出力終了": ends the recording (also a stalled one) and finishes its output off the
    // window's thread; once finished, "3,出力開始" comes back and a movie is shown in the
    // preview window AVIView until that is closed.
    void EndeClick();
    // The codec set-up button (hidden).
    void AVISetUpClick();
    // A tick of Clipbord_peeper: starts the making of one frame of a picture on the
    // clipboard, as steps that run off the window's thread and report back (the look at the
    // clipboard, the read and decode, the clipboard emptied, the frame cut); the window
    // never waits for them. A step that fails shows its error and leaves the timer off
    // (stalled). The outcome of a step whose recording ended or was replaced meanwhile is
    // dropped, with its frame and any error. The frame is written on the recording's writer
    // thread while the next tick reads and decodes the next copy; that copy is emptied from
    // the clipboard only once the frame is written. The timer is off from a tick's start to
    // its last step, so no tick ever runs beside another; the next check comes at once when
    // a copy was noticed meanwhile, else by the cadence.
    void Clipbord_peeperTimer();
    // A backend told of a new copy: the next check comes at once (after the tick in progress).
    void CopyNoticed();
    // The write `write` of the recording `recording` ended: its outcome is taken, and a
    // picture held for it goes on to become the next frame; a tick in progress takes it
    // before it takes its copy. The end of a write already taken, or of a recording that
    // ended, is dropped.
    void FrameWriteEnded(uint64_t recording, uint64_t write);

    // "1,仮キャプチャ": shows the clipboard picture on View and selects all of it, once it
    // is read (off the window's thread); a beep and nothing else when the clipboard offers
    // no picture. The clipboard keeps its content.
    void CaptureClick();
    // A drag on View: the press sets the first corner (XS, YS), each move the second
    // (XE, YE) and shows the block's outline and size; the release ends the drag.
    void ViewMouseDown(int32_t X, int32_t Y);
    void ViewMouseMove(int32_t X, int32_t Y);
    void ViewMouseUp();
    // A box of the rectangle changed (typed or set): the size display follows.
    void XSChange();
    void YSChange();
    void XEChange();
    void YEChange();
    // SizeDisp := the size of the block of the four boxes, each read as StrToIntOrZero
    // does (0 where it holds no integer), in 64-bit arithmetic.
    void UpdateSizeDisplay();

    // The output of the recording that ended is still being finished, or that of the one
    // started is being opened (then "3,出力開始" and "4,出力終了" are off).
    bool Finishing() const { return finishing_ != nullptr; }
    bool Starting() const { return starting_; }

    void ShowIdleTitle();
    void ShowMovieTitle(const std::string& name);
    void ShowSequenceTitle(const std::string& name);

  protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window during a recording ends the recording first: the window stays
    // until its output is finished, then closes itself.
    void closeEvent(QCloseEvent* event) override;
    // The window keeps the margins of View's place to its right and bottom edges.
    void resizeEvent(QResizeEvent* event) override;

  private:
    void CreateControls();
    void ConnectHandlers();
    void FormShow();
    void FormClose();
    // What the start of a recording makes off the window's thread.
    struct Start {
        QImage frame;
        std::shared_ptr<Recording> recording;
    };
    // The frame and the output are ready (or failed): the recording starts, unless the window
    // was closed meanwhile.
    void Started(uint64_t recording, Start start, std::exception_ptr failure);
    // What comes once the output of an ended recording is finished.
    enum class AfterFinish { kNothing, kPreview, kClose };
    // Stops the recording (its ticks' steps report to nobody from now on) and starts the
    // finish of its output: the frame still being written goes into it first. FinishEnded
    // then takes the outcome and does what `after` says.
    void EndRecording(AfterFinish after);
    // The output of the ended recording is finished: the frame counter follows its last
    // write, a failure is shown (no preview then), else a movie is previewed; then a
    // "3,出力開始" clicked meanwhile starts the next recording.
    void FinishEnded();
    void SetLabelText(QLabel* label, const QString& text);
    // Starts the timer for the next check of the recording.
    void NextCheck();
    // Takes the outcome of the write of the last frame, if one was started (its end was
    // reported): the frame counter and the title follow; a failed write stalls the recording
    // (its Error passes).
    void TakeFrameWrite();
    // A frame's write succeeded: the title, the frame counter and the state label follow.
    void FrameWritten();
    // ReplacedCopies := the copies replaced since the start of the recording, once not 0.
    void ShowReplacedCopies();

    // The picture of "1,仮キャプチャ", read: shown and selected.
    void ShowCapture(QImage picture, std::exception_ptr failure);

    // The steps of a tick of the recording `recording`, each after the one before reported.
    void Looked(uint64_t recording, bool offered);
    void PictureRead(uint64_t recording, QImage picture, std::exception_ptr failure);
    // The picture read is held until the frame before it is written: then the clipboard is
    // emptied.
    void TakeHeldPicture();
    void Emptied(uint64_t recording, std::exception_ptr failure);
    void FrameCut(uint64_t recording, QImage frame, std::exception_ptr failure);
    // The tick's last step: the next check.
    void EndTick();
    // The frame in the making is given up: the state label shows what it did before.
    void DropFrame();

    // Counts recordings started and ended and the closes of the window; each step of a tick
    // compares it to see whether its recording still runs, and the start of a recording
    // after its dialogs to see whether the window is still open.
    uint64_t recordingNumber_ = 0;
    // A new copy was noticed while the timer was off.
    bool copyNoticed_ = false;
    // A tick of the running recording has steps under way.
    bool ticking_ = false;
    // One of them is a clipboard step, whose waits the end of the recording abandons.
    bool clipboardStep_ = false;
    // The picture read waits for the write of the frame before it.
    bool holding_ = false;
    // A frame is in the making ("処理中"): the state label and frame count before it.
    bool frameInMaking_ = false;
    QString stateBefore_;
    uint64_t writtenBefore_ = 0;
    // The backend's count of replaced copies at the start of the recording.
    uint64_t replacedAtStart_ = 0;
    // The recording that runs or stalls; none while idle. (Shared only to be handed over
    // from the thread that opens it; the window alone holds it.)
    std::shared_ptr<Recording> recording_;
    // A recording's frame and output are being made.
    bool starting_ = false;
    // The recording whose output is being finished, and what comes after.
    std::shared_ptr<Recording> finishing_;
    AfterFinish afterFinish_ = AfterFinish::kNothing;
    // "3,出力開始" was clicked while the output was being finished.
    bool goAfterFinish_ = false;
    // The file name of the last frame whose write was started (an image series).
    std::string writtenFrameName_;
    // Frames whose write was taken, over all recordings.
    uint64_t framesWritten_ = 0;
    // Cuts the frames, off the window's thread. Last: it goes first, waiting for a cut in
    // progress.
    Worker cutter_;
};
