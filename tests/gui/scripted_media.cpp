/*
 * Replaces the program's media device opener with one that hands out devices backed by a
 * ScriptedMovie. Device and test share that one record: commands change its position, mode and
 * log, and the queries read back whatever it holds at that moment, including what the test has
 * written since.
 */
#include "tests/gui/scripted_media.h"

#include <algorithm>

#include "platform/errors/error.h"

namespace {

class ScriptedDevice : public MediaDevice {
  public:
    // movie_ is declared before rect_ and so is initialised first. rect_ must read the size
    // through movie_, as the parameter has been moved from.
    explicit ScriptedDevice(std::shared_ptr<ScriptedMovie> movie)
        : movie_(std::move(movie)), rect_(QPoint(0, 0), movie_->size) {
        movie_->open = true;
    }
    ~ScriptedDevice() override { movie_->open = false; }

    void Play() override { act("play", mpPlaying); }
    void Pause() override { act("pause", mpPaused); }
    void Resume() override { act("resume", mpPlaying); }
    void Stop() override { act("stop", mpStopped); }
    void Seek(int64_t frame) override {
        // The position may equal the length, one past the last frame. The log keeps the number
        // asked for: with length 10, a seek to 99 stands at 10 and logs "seek 99".
        movie_->position = std::clamp<int64_t>(frame, 0, movie_->length);
        act("seek " + std::to_string(frame), mpStopped);
    }
    void Step(int64_t frames) override {
        movie_->position = std::clamp<int64_t>(movie_->position + frames, 0, movie_->length);
        act("step " + std::to_string(frames), mpStopped);
    }
    int64_t Position() const override { return movie_->position; }
    int64_t Length() const override { return movie_->length; }
    TMPModes Mode() const override { return movie_->mode; }
    double FrameRate() const override { return 30; }
    void SetDisplay(QWidget*) override {}
    QRect DisplayRect() const override { return rect_; }
    void SetDisplayRect(const QRect& rect) override { rect_ = rect; }
    void Repaint() override { movie_->log.push_back("repaint"); }

  private:
    void act(const std::string& command, TMPModes mode) {
        movie_->log.push_back(command);
        movie_->mode = mode;
    }

    std::shared_ptr<ScriptedMovie> movie_;
    QRect rect_;
};

}  // namespace

ScriptedMedia::ScriptedMedia(std::shared_ptr<ScriptedMovie> movie, const char* failure) {
    SetMediaDeviceOpener([movie, failure](const std::string&, QWidget*) {
        // Counted before the throw, so failed attempts are included.
        ++movie->opens;
        if (failure != nullptr)
            throw Error(failure);
        return std::unique_ptr<MediaDevice>(std::make_unique<ScriptedDevice>(movie));
    });
}

ScriptedMedia::~ScriptedMedia() {
    SetMediaDeviceOpener(nullptr);
}
