#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/media/frame_reader.h"
#include "platform/media/media_device.h"

class MovieSurface;

// The device for movie files: frames decoded on a thread of their own (FrameReader over
// MovieDecoder), played at the movie's own rate by a timer on the GUI thread, drawn on a
// MovieSurface in the display window. Playback keeps to the clock: a frame that would come
// late is passed over (counted in DroppedFrames()) rather than slowing the movie down.
//
// Seek and Step move the position at once and wait at most kPictureWait for the new
// frame's picture; one that takes longer (a frame far from its key frame) keeps the last
// picture in view until it comes, when it is drawn. A later command overtakes one whose
// picture has not come: only the frame at the position is ever drawn after it.
//
// A command that has to read the movie (Play, Seek, Step) throws Error as MovieDecoder does
// when the file can no longer be read (deleted or cut short while it plays), if that is
// known within its wait; later, and during playback, the error goes to the standard error
// box. Either way the device stops and reports mpNotReady until a later command succeeds.
class MovieDevice : public MediaDevice {
  public:
    // The longest Seek and Step wait for their picture.
    static constexpr std::chrono::milliseconds kPictureWait{30};

    // Opens the movie and asks for its first frame, waiting for it as Seek does. Throws
    // Error as MovieDecoder does. keptBytes: the budget of decoded frames kept
    // (movie_decoder.h).
    MovieDevice(const std::string& fileName, QWidget* display,
                size_t keptBytes = MovieDecoder::kKeptBytes);
    // Waits for the frame being decoded at most (frame_reader.h).
    ~MovieDevice() override;

    void Play() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Seek(int64_t frame) override;
    void Step(int64_t frames) override;
    int64_t Position() const override { return position_; }
    int64_t Length() const override { return length_; }
    TMPModes Mode() const override { return mode_; }
    double FrameRate() const override { return frameRate_; }
    void SetDisplay(QWidget* window) override;
    QRect DisplayRect() const override { return displayRect_; }
    void SetDisplayRect(const QRect& rect) override;
    void Repaint() override;

    // The picture in view: that of ShownFrame() (null before the first has come).
    const QImage& Picture() const { return picture_; }
    // The number of the frame in Picture(), -1 before the first. It is the position's own
    // frame (the last at the end of the movie) once its picture has come.
    int64_t ShownFrame() const { return shown_; }
    // Frames passed over during playback since the device was opened.
    int64_t DroppedFrames() const { return dropped_; }

  private:
    using Clock = FrameReader::Clock;
    // Asks for the frame at the position and waits for it up to kPictureWait.
    void showPosition();
    // Ends playback in the reader; the mode is the caller's.
    void haltPlayback();
    // Takes what the reader has brought: up to the frame due while playing, the frame
    // asked for otherwise.
    void takeDeliveries();
    void take(FrameReader::Delivery& delivery);
    // A tick of the playback timer: the frame that is due now.
    void tick();
    // The frame due now while playing.
    int64_t due() const;
    // Something has come from the reader (called on its thread).
    void readerReady();

    int64_t length_ = 0;
    double frameRate_ = 30;
    QImage picture_;
    int64_t shown_ = -1;
    QTimer timer_;  // also the receiver of the reader's notices: it outlives the reader
    std::atomic<bool> noticePending_{false};
    Clock::time_point clockStart_{};
    int64_t clockFrame_ = 0;  // the frame shown when the clock started
    int64_t position_ = 0;
    TMPModes mode_ = mpStopped;
    int64_t dropped_ = 0;
    QRect displayRect_;
    QPointer<MovieSurface> surface_;
    std::unique_ptr<FrameReader> reader_;  // last: stopped before everything above goes
};
