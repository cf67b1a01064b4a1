#include "platform/media/movie_device.h"

#include <algorithm>
#include <cmath>

#include "platform/errors/error.h"
#include "platform/errors/guard.h"
#include "platform/media/movie_surface.h"

MovieDevice::MovieDevice(const std::string& fileName, QWidget* display)
    : decoder_(fileName), displayRect_(QPoint(0, 0), decoder_.Size()) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Guarded([this] { tick(); }); });
    show(0);
    SetDisplay(display);
}

MovieDevice::~MovieDevice() {
    delete surface_.data();
}

void MovieDevice::Play() {
    if (mode_ == mpPlaying || position_ >= Length())
        return;
    mode_ = mpPlaying;
    clockStart_ = position_;
    clock_.start();
    tick();
}

void MovieDevice::Pause() {
    timer_.stop();
    mode_ = mpPaused;
}

void MovieDevice::Resume() {
    if (mode_ != mpPaused)
        return;
    mode_ = mpStopped;
    Play();
}

void MovieDevice::Stop() {
    timer_.stop();
    mode_ = mpStopped;
}

void MovieDevice::Seek(int64_t frame) {
    Stop();
    show(std::clamp<int64_t>(frame, 0, Length()));
}

void MovieDevice::Step(int64_t frames) {
    Seek(position_ + frames);
}

void MovieDevice::SetDisplay(QWidget* window) {
    delete surface_.data();
    if (window == nullptr)
        return;
    surface_ = new MovieSurface(window, decoder_.Picture());
    surface_->setGeometry(displayRect_);
    surface_->show();
}

void MovieDevice::SetDisplayRect(const QRect& rect) {
    displayRect_ = rect;
    if (surface_)
        surface_->setGeometry(rect);
}

void MovieDevice::Repaint() {
    if (surface_)
        surface_->update();
}

void MovieDevice::show(int64_t frame) {
    position_ = frame;
    bool fetched = false;
    try {
        // At the end the last frame stays in view.
        fetched = decoder_.Fetch(std::min(frame, Length() - 1));
    } catch (const Error&) {
        // The movie can no longer be read: playback ends and the device says so, so that
        // nobody plays on into the same error.
        timer_.stop();
        mode_ = mpNotReady;
        throw;
    }
    if (fetched)
        Repaint();
}

void MovieDevice::tick() {
    const double periodMs = 1000.0 / FrameRate();
    // The frame due now; a tick that comes a little early still counts for its frame.
    const auto due =
        clockStart_ + static_cast<int64_t>(std::floor(
                          static_cast<double>(clock_.nsecsElapsed()) / 1e6 / periodMs + 0.02));
    if (due > position_) {
        if (due >= Length()) {
            dropped_ += std::max<int64_t>(0, Length() - 1 - position_);
            position_ = Length();
            mode_ = mpStopped;
            return;
        }
        dropped_ += due - position_ - 1;
        show(due);
    }
    const double nextMs = static_cast<double>(position_ + 1 - clockStart_) * periodMs;
    const double waitMs = nextMs - static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    timer_.start(std::max(0, static_cast<int>(std::ceil(waitMs))));
}
