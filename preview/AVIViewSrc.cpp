#include "preview/AVIViewSrc.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "platform/errors/guard.h"
#include "platform/fonts/japanese_fonts.h"
#include "preview/track_bar.h"

int32_t LastPosition = 0;
TMPModes LastMode = mpNotReady;
bool PlayStarted = false;
TAVIView* AVIView = nullptr;

namespace {

const TButtonSet kDesignButtons{btPlay, btPause, btStop, btStep, btBack};
const TButtonSet kPlayingButtons{btPause, btStop};
const TButtonSet kPausedButtons{btPlay, btStop, btStep, btBack};
const TButtonSet kFailedButtons{btStop};

// Frame numbers as the slider holds them.
int32_t toSlider(int64_t frame) {
    return static_cast<int32_t>(std::clamp<int64_t>(frame, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The window around a picture of W x H: the bar above it, the slider to its left.
constexpr int kPictureLeft = 20;
constexpr int kPictureTop = 21;
constexpr int kExtraWidth = 23;
constexpr int kExtraHeight = 24;

}  // namespace

void AVIViewSrc_Startup() {
    PlayStarted = false;
}

void AVIViewSrc_Shutdown() {}

TAVIView::TAVIView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AVIView"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    AddJapaneseFontSubstitutes();
    setFont(PixelFont(kPGothic, 12));
    resize(305, 241);

    MediaPlayer = new TMediaPlayer(this);
    MediaPlayer->setGeometry(20, 0, 141, 20);
    MediaPlayer->SetVisibleButtons(kDesignButtons);
    MediaPlayer->SetEnabledButtons(kDesignButtons);
    MediaPlayer->SetAutoEnable(false);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(20);

    Bar = new TTrackBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setGeometry(-2, 23, 24, 217);
    Bar->setRange(0, 10);
    Bar->SetLineSize(1);
    Bar->SetPageSize(2);
    setTabOrder(MediaPlayer, Bar);

    MediaPlayer->OnClick = [this](TMPBtnType Button, bool& DoDefault) {
        MediaPlayerClick(Button, DoDefault);
    };
    connect(Timer, &QTimer::timeout, this, [this] { Guarded([this] { TimerTimer(); }); });
    connect(Bar, &QSlider::valueChanged, this, [this] { Guarded([this] { BarChange(); }); });
}

TAVIView::~TAVIView() {
    if (AVIView == this)
        AVIView = nullptr;
}

bool TAVIView::SetFileName(const std::string& name) {
    if (!QFileInfo(QString::fromStdString(name)).isFile())
        return false;
    MediaPlayer->FileName = name;
    setWindowTitle(QString::fromStdString(name));
    return true;
}

void TAVIView::UpdateDisplay() {
    // Only the picture is drawn again: the movie goes on where it is.
    if (MediaPlayer->DeviceOpen())
        MediaPlayer->UpdateDisplay();
}

void TAVIView::FormShow() {
    MediaPlayer->Display = this;
    try {
        MediaPlayer->Open();
    } catch (const Error&) {
        // Nothing to play: only the stop button, which closes the window, stays.
        MediaPlayer->SetEnabledButtons(kFailedButtons);
        throw;
    }
    const QRect picture = MediaPlayer->DisplayRect();
    const int W = picture.width();
    const int H = picture.height();
    setFixedSize(W + kExtraWidth, H + kExtraHeight);
    MediaPlayer->resize(W + 1, MediaPlayer->height());
    Bar->resize(Bar->width(), H + 1);
    MediaPlayer->SetDisplayRect(QRect(kPictureLeft, kPictureTop, W, H));
    MediaPlayer->TimeFormat = tfFrames;
    Bar->SetMin(0);
    Bar->SetMax(toSlider(MediaPlayer->Length() - 1));
    Bar->SetPageSize(Bar->Max() / 10);
    MediaPlayer->Frames = 1;
    LastPosition = Bar->Position();
    Timer->start();
}

void TAVIView::TimerTimer() {
    if (MediaPlayer->Mode() == mpNotReady) {
        // The movie can no longer be read, and its error has been shown: the player is left
        // alone, with only the stop button, which closes the window.
        if (MediaPlayer->EnabledButtons() != kFailedButtons)
            MediaPlayer->SetEnabledButtons(kFailedButtons);
        return;
    }
    const int32_t p = toSlider(MediaPlayer->Position());
    if (Bar->Position() != LastPosition) {
        LastPosition = Bar->Position();
        MediaPlayer->SetPosition(LastPosition);
        // The seek leaves the player stopped: a paused movie is held again, a playing one
        // plays on from there.
        if (LastMode == mpPaused)
            MediaPlayer->Pause();
        else
            MediaPlayer->Play();
    }
    if (p != LastPosition) {
        LastPosition = p;
        Bar->SetPosition(p);
    }
    TButtonSet S;
    if (!PlayStarted) {
        MediaPlayer->Play();
        PlayStarted = true;
        LastMode = MediaPlayer->Mode();
        // The buttons of the previous showing may be those of a pause.
        S = LastMode == mpPaused ? kPausedButtons : kPlayingButtons;
        if (S != MediaPlayer->EnabledButtons())
            MediaPlayer->SetEnabledButtons(S);
        return;
    }
    const TMPModes m = MediaPlayer->Mode();
    if (m == LastMode)
        return;
    // A paused preview stays paused when a seek or a step leaves the player stopped.
    if (!(LastMode == mpPaused && m == mpStopped))
        LastMode = m;
    if (LastMode == mpStopped) {
        // Only the end of the movie starts it again from the beginning.
        if (MediaPlayer->Position() >= MediaPlayer->Length())
            MediaPlayer->SetPosition(0);
        MediaPlayer->Play();
        LastMode = mpPlaying;
        S = kPlayingButtons;
    } else if (LastMode == mpPaused) {
        S = kPausedButtons;
    } else {
        S = kPlayingButtons;
    }
    if (S != MediaPlayer->EnabledButtons())
        MediaPlayer->SetEnabledButtons(S);
    LastPosition = toSlider(MediaPlayer->Position());
    Bar->SetPosition(LastPosition);
}

void TAVIView::FormHide() {
    Timer->stop();
    PlayStarted = false;
    MediaPlayer->Close();
}

void TAVIView::BarChange() {}

void TAVIView::FormClick() {
    if (MediaPlayer->DeviceOpen())
        MediaPlayer->Pause();
}

void TAVIView::FormPaint() {
    UpdateDisplay();
}

void TAVIView::MediaPlayerClick(TMPBtnType Button, bool& DoDefault) {
    if (Button == btStop) {
        // The close comes after the player's own stop.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
    if (!MediaPlayer->DeviceOpen()) {
        DoDefault = false;
        return;
    }
    const int64_t a = MediaPlayer->Position();
    if (Button == btStep) {
        DoDefault = false;
        if (a == MediaPlayer->Length() - 1) {
            MediaPlayer->SetPosition(0);
        } else {
            MediaPlayer->Step();
            LastMode = mpPaused;
        }
    } else if (Button == btBack) {
        DoDefault = false;
        if (a == 0) {
            MediaPlayer->SetPosition(MediaPlayer->Length() - 1);
        } else {
            MediaPlayer->Back();
            LastMode = mpPaused;
        }
    }
}

void TAVIView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show by the program: the window manager's (a restore) is not a new showing.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TAVIView::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        Guarded([this] { FormHide(); });
}

void TAVIView::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    Guarded([this] { FormPaint(); });
}

void TAVIView::mouseReleaseEvent(QMouseEvent* event) {
    QDialog::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Guarded([this] { FormClick(); });
}

void TAVIView::keyPressEvent(QKeyEvent* event) {
    // Escape does not close the preview; only its stop button and close box do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
