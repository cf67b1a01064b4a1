#include "platform/media/media_player.h"

#include <QStyle>
#include <QToolButton>
#include <cmath>

#include "platform/errors/guard.h"

namespace {

struct ButtonLook {
    const char* name;
    QStyle::StandardPixmap icon;
    const char* text;  // where the style has no icon
    const char* hint;
};

constexpr std::array<ButtonLook, kMPButtonCount> kLooks{{
    {"btPlay", QStyle::SP_MediaPlay, "", "再生"},
    {"btPause", QStyle::SP_MediaPause, "", "一時停止"},
    {"btStop", QStyle::SP_MediaStop, "", "停止"},
    {"btNext", QStyle::SP_MediaSkipForward, "", "次へ"},
    {"btPrev", QStyle::SP_MediaSkipBackward, "", "前へ"},
    {"btStep", QStyle::SP_MediaSeekForward, "", "コマ送り"},
    {"btBack", QStyle::SP_MediaSeekBackward, "", "コマ戻し"},
    {"btRecord", QStyle::SP_CustomBase, "●", "録画"},
    {"btEject", QStyle::SP_CustomBase, "⏏", "取り出し"},
}};

constexpr TButtonSet kAllButtons{btPlay, btPause, btStop,   btNext, btPrev,
                                 btStep, btBack,  btRecord, btEject};

const char* const kNoDevice = "MCI デバイスがありません";
const char* const kUnknownError = "原因不明のエラー";

}  // namespace

std::string TButtonSet::Text() const {
    std::string text = "[";
    for (int b = 0; b < kMPButtonCount; ++b) {
        if (Contains(static_cast<TMPBtnType>(b))) {
            if (text.size() > 1)
                text += ", ";
            text += kLooks[static_cast<size_t>(b)].name;
        }
    }
    return text + "]";
}

TMediaPlayer::TMediaPlayer(QWidget* parent)
    : QWidget(parent), visible_(kAllButtons), enabled_(kAllButtons) {
    setObjectName(QStringLiteral("MediaPlayer"));
    for (int i = 0; i < kMPButtonCount; ++i) {
        const auto b = static_cast<TMPBtnType>(i);
        const ButtonLook& look = kLooks[static_cast<size_t>(i)];
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(look.name));
        button->setToolTip(QString::fromUtf8(look.hint));
        button->setFocusPolicy(Qt::TabFocus);
        if (look.icon != QStyle::SP_CustomBase)
            button->setIcon(style()->standardIcon(look.icon));
        else
            button->setText(QString::fromUtf8(look.text));
        connect(button, &QToolButton::clicked, this, [this, b] { click(b); });
        buttons_[static_cast<size_t>(i)] = button;
    }
    layoutButtons();
    showEnabled();
}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::SetVisibleButtons(TButtonSet buttons) {
    visible_ = buttons;
    layoutButtons();
}

void TMediaPlayer::SetEnabledButtons(TButtonSet buttons) {
    enabled_ = buttons;
    showEnabled();
}

void TMediaPlayer::SetAutoEnable(bool on) {
    autoEnable_ = on;
    showEnabled();
}

void TMediaPlayer::showEnabled() {
    TButtonSet on = enabled_;
    if (autoEnable_) {
        if (!device_)
            on = {};
        else if (device_->Mode() == mpPlaying)
            on = {btPause, btStop};
        else if (device_->Mode() == mpPaused)
            on = {btPlay, btPause, btStop, btStep, btBack};
        else
            on = {btPlay, btStep, btBack};
    }
    for (int i = 0; i < kMPButtonCount; ++i)
        buttons_[static_cast<size_t>(i)]->setEnabled(on.Contains(static_cast<TMPBtnType>(i)));
}

void TMediaPlayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

void TMediaPlayer::layoutButtons() {
    int shown = 0;
    for (int i = 0; i < kMPButtonCount; ++i)
        shown += visible_.Contains(static_cast<TMPBtnType>(i)) ? 1 : 0;
    // The visible buttons share the bar's width; the last takes what division leaves.
    int left = 0;
    int placed = 0;
    for (int i = 0; i < kMPButtonCount; ++i) {
        QToolButton* button = buttons_[static_cast<size_t>(i)];
        if (!visible_.Contains(static_cast<TMPBtnType>(i))) {
            button->hide();
            continue;
        }
        ++placed;
        const int right = placed == shown ? width() : width() * placed / shown;
        button->setGeometry(left, 0, right - left, height());
        button->show();
        left = right;
    }
}

void TMediaPlayer::click(TMPBtnType b) {
    Guarded([this, b] {
        bool DoDefault = true;
        if (OnClick)
            OnClick(b, DoDefault);
        if (DoDefault)
            doDefault(b);
    });
}

void TMediaPlayer::doDefault(TMPBtnType b) {
    switch (b) {
        case btPlay:
            Play();
            break;
        case btPause:
            if (Mode() == mpPaused)
                Resume();
            else
                Pause();
            break;
        case btStop:
            Stop();
            break;
        case btStep:
            Step();
            break;
        case btBack:
            Back();
            break;
        default:
            break;
    }
}

MediaDevice& TMediaPlayer::device() const {
    if (!device_)
        throw EMCIDeviceError(kNoDevice);
    return *device_;
}

void TMediaPlayer::Open() {
    Close();
    try {
        device_ = OpenMediaDevice(FileName, Display);
    } catch (const std::exception& e) {
        const std::string text = e.what();
        throw EMCIDeviceError(text.empty() ? kUnknownError : text);
    }
    showEnabled();
}

void TMediaPlayer::Close() {
    device_.reset();
    showEnabled();
}

void TMediaPlayer::Play() {
    MediaDevice& d = device();
    if (AutoRewind && d.Position() >= d.Length())
        d.Seek(0);
    d.Play();
    showEnabled();
}

void TMediaPlayer::Pause() {
    device().Pause();
    showEnabled();
}

void TMediaPlayer::Resume() {
    device().Resume();
    showEnabled();
}

void TMediaPlayer::Stop() {
    device().Stop();
    showEnabled();
}

void TMediaPlayer::Step() {
    MediaDevice& d = device();
    if (AutoRewind && d.Position() >= d.Length())
        d.Seek(0);
    d.Step(Frames);
    showEnabled();
}

void TMediaPlayer::Back() {
    device().Step(-Frames);
    showEnabled();
}

void TMediaPlayer::SetPosition(int64_t position) {
    device().Seek(toFrames(position));
    showEnabled();
}

int64_t TMediaPlayer::Position() const {
    return device_ ? fromFrames(device_->Position()) : 0;
}

int64_t TMediaPlayer::Length() const {
    return fromFrames(device().Length());
}

TMPModes TMediaPlayer::Mode() const {
    return device_ ? device_->Mode() : mpNotReady;
}

QRect TMediaPlayer::DisplayRect() const {
    return device().DisplayRect();
}

void TMediaPlayer::SetDisplayRect(const QRect& rect) {
    device().SetDisplayRect(rect);
}

void TMediaPlayer::UpdateDisplay() {
    device().Repaint();
}

int64_t TMediaPlayer::toFrames(int64_t position) const {
    if (TimeFormat == tfFrames)
        return position;
    return std::llround(static_cast<double>(position) * device().FrameRate() / 1000.0);
}

int64_t TMediaPlayer::fromFrames(int64_t frames) const {
    if (TimeFormat == tfFrames)
        return frames;
    return std::llround(static_cast<double>(frames) * 1000.0 / device_->FrameRate());
}
