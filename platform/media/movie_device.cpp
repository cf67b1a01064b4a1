#include "platform/media/movie_device.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/errors/error.h"
#include "platform/errors/guard.h"
#include "platform/media/movie_surface.h"

MovieDevice::MovieDevice(const std::string& fileName, QWidget* display, size_t keptBytes) {
    auto movie = std::make_unique<MovieDecoder>(fileName, keptBytes);
    length_ = movie->FrameCount();
    frameRate_ = movie->FrameRate();
    displayRect_ = QRect(QPoint(0, 0), movie->Size());
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Guarded([this] { tick(); }); });
    reader_ = std::make_unique<FrameReader>(std::move(movie), [this] { readerReady(); });
    showPosition();
    SetDisplay(display);
}

MovieDevice::~MovieDevice() {
    reader_.reset();
    delete surface_.data();
}

void MovieDevice::Play() {
    if (mode_ == mpPlaying || position_ >= Length())
        return;
    mode_ = mpPlaying;
    clockFrame_ = position_;
    clockStart_ = Clock::now();
    // The frame at the position first, where its picture has not come yet.
    reader_->Play(shown_ == position_ ? position_ + 1 : position_, clockStart_, clockFrame_,
                  frameRate_);
    tick();
}

void MovieDevice::Pause() {
    timer_.stop();
    mode_ = mpPaused;
    haltPlayback();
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
    haltPlayback();
}

void MovieDevice::Seek(int64_t frame) {
    Stop();
    position_ = std::clamp<int64_t>(frame, 0, Length());
    showPosition();
}

void MovieDevice::Step(int64_t frames) {
    Seek(position_ + frames);
}

void MovieDevice::SetDisplay(QWidget* window) {
    delete surface_.data();
    if (window == nullptr)
        return;
    surface_ = new MovieSurface(window, picture_);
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

void MovieDevice::haltPlayback() {
    if (Length() > 0)
        reader_->EndPlay(std::min(position_, Length() - 1));
}

void MovieDevice::showPosition() {
    if (Length() == 0)
        return;
    // At the end the last frame stays in view.
    const int64_t n = std::min(position_, Length() - 1);
    if (shown_ == n) {
        reader_->Rest(n);  // a picture on its way for another frame is not drawn
        Repaint();
        return;
    }
    reader_->Show(n);
    if (reader_->WaitFor(kPictureWait))
        takeDeliveries();
}

void MovieDevice::readerReady() {
    if (noticePending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        &timer_,
        [this] {
            noticePending_ = false;
            Guarded([this] { takeDeliveries(); });
        },
        Qt::QueuedConnection);
}

void MovieDevice::takeDeliveries() {
    const int64_t upTo = mode_ == mpPlaying ? due() : std::numeric_limits<int64_t>::max();
    for (FrameReader::Delivery& delivery : reader_->Take(upTo))
        take(delivery);
}

void MovieDevice::take(FrameReader::Delivery& delivery) {
    if (!delivery.error.empty()) {
        // The movie can no longer be read: playback ends and the device says so, so that
        // nobody plays on into the same error.
        timer_.stop();
        mode_ = mpNotReady;
        throw Error(delivery.error);
    }
    // A frame that cannot be decoded leaves the last picture in view.
    if (delivery.picture.isNull())
        return;
    if (mode_ == mpPlaying) {
        dropped_ += std::max<int64_t>(0, delivery.number - position_ - 1);
        position_ = delivery.number;
    }
    picture_ = std::move(delivery.picture);
    shown_ = delivery.number;
    Repaint();
}

int64_t MovieDevice::due() const {
    const double periodMs = 1000.0 / FrameRate();
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(Clock::now() - clockStart_).count();
    // A tick that comes a little early still counts for its frame.
    return clockFrame_ + static_cast<int64_t>(std::floor(elapsedMs / periodMs + 0.02));
}

void MovieDevice::tick() {
    const int64_t now = due();
    takeDeliveries();
    if (now >= Length()) {
        dropped_ += std::max<int64_t>(0, Length() - 1 - position_);
        position_ = Length();
        mode_ = mpStopped;
        showPosition();
        return;
    }
    const double periodMs = 1000.0 / FrameRate();
    const double nextMs = static_cast<double>(now + 1 - clockFrame_) * periodMs;
    const double waitMs =
        nextMs - std::chrono::duration<double, std::milli>(Clock::now() - clockStart_).count();
    timer_.start(std::max(0, static_cast<int>(std::ceil(waitMs))));
}
