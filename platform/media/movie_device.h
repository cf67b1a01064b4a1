#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "platform/media/media_device.h"
#include "platform/media/movie_decoder.h"

class MovieSurface;

// The device for movie files: frames from MovieDecoder, played at the movie's own rate by
// a timer on the GUI thread, drawn on a MovieSurface in the display window. Playback keeps
// to the clock: a frame that would come late is passed over (counted in DroppedFrames())
// rather than slowing the movie down.
//
// A command that has to read the movie (Play, Seek, Step) throws Error as MovieDecoder does
// when the file can no longer be read (deleted or cut short while it plays); so does a
// frame due during playback, whose error goes to the standard error box. Either way the
// device stops and reports mpNotReady until a later command succeeds.
class MovieDevice : public MediaDevice {
  public:
    // Opens the movie and shows its first frame. Throws Error as MovieDecoder does.
    MovieDevice(const std::string& fileName, QWidget* display);
    ~MovieDevice() override;

    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Seek(int64_t frame) override;
    void Step(int64_t frames) override;
    int64_t Position() const override { return position_; }
    int64_t Length() const override { return decoder_.FrameCount(); }
    TMPModes Mode() const override { return mode_; }
    double FrameRate() const override { return decoder_.FrameRate(); }
    void SetDisplay(QWidget* window) override;
    QRect DisplayRect() const override { return displayRect_; }
    void SetDisplayRect(const QRect& rect) override;
    void Repaint() override;

    // The picture of the current frame (the last frame at the end).
    const QImage& Picture() const { return decoder_.Picture(); }
    // Frames passed over during playback since the device was opened.
    int64_t DroppedFrames() const { return dropped_; }

  private:
    // Moves to the frame, decoding it and drawing it.
    void show(int64_t frame);
    // A tick of the playback timer: the frame that is due now.
    void tick();

    MovieDecoder decoder_;
    QTimer timer_;
    QElapsedTimer clock_;
    int64_t clockStart_ = 0;  // the frame shown when the clock started
    int64_t position_ = 0;
    TMPModes mode_ = mpStopped;
    int64_t dropped_ = 0;
    QRect displayRect_;
    QPointer<MovieSurface> surface_;
};
