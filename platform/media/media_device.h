#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

// The modes a media device reports, numbered as the player control reports them.
enum TMPModes : uint8_t {
    mpNotReady = 0,
    mpStopped = 1,
    mpPlaying = 2,
    mpRecording = 3,
    mpSeeking = 4,
    mpPaused = 5,
    mpOpen = 6,
};

// One open movie behind the player control (media_player.h): the device that plays it.
// Positions count frames from 0; after playing to the end the position equals Length().
// Every command but Play returns when it is done, except that the picture of a new
// position may follow a Seek or Step a while later (the device's header says how long
// they wait for it). One thread: the GUI thread.
// A command that cannot read the movie any more throws Error; the device is then stopped
// and reports mpNotReady until a later command succeeds.
class MediaDevice {
  public:
    virtual ~MediaDevice() = default;

    // Starts playing from the current frame and returns at once; the device reports
    // mpPlaying until it reaches the end (then mpStopped with the position at the length)
    // or another command stops it.
    virtual void Play() = 0;
    // Holds the current frame; the device then reports mpPaused.
    virtual void Pause() = 0;
    // Plays on from a pause.
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    // Moves to the frame (clamped to 0..Length()) and shows it; the device then reports
    // mpStopped. Until the frame's picture comes, the last one stays in view.
    virtual void Seek(int64_t frame) = 0;
    // Moves by the number of frames (negative: backward) as Seek does.
    virtual void Step(int64_t frames) = 0;

    virtual int64_t Position() const = 0;
    virtual int64_t Length() const = 0;
    virtual TMPModes Mode() const = 0;
    // Frames per second of the movie.
    virtual double FrameRate() const = 0;

    // The window the picture is drawn in (null: drawn nowhere), and the picture's place in
    // it; at open the place is the movie's own size at (0, 0).
    virtual void SetDisplay(QWidget* window) = 0;
    virtual QRect DisplayRect() const = 0;
    virtual void SetDisplayRect(const QRect& rect) = 0;
    // Draws the current frame again.
    virtual void Repaint() = 0;
};

// Opens the named file with a device chosen by its extension, showing its picture in the
// display window (may be null). Throws Error with the media layer's text when the file
// cannot be opened; the text may be empty where the layer has none.
using MediaDeviceOpener =
    std::function<std::unique_ptr<MediaDevice>(const std::string& fileName, QWidget* display)>;

// The opener of every player: the movie device (movie_device.h) for ".avi" in any letter
// case, the device error for any other name.
std::unique_ptr<MediaDevice> OpenMediaDevice(const std::string& fileName, QWidget* display);

// Replaces the opener of every player (tests script a device); an empty function
// restores the real one.
void SetMediaDeviceOpener(MediaDeviceOpener opener);
