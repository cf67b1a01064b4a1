#pragma once

#include <QRect>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/media_device.h"

// A media device whose mode and position the test dictates. Commands act as a device's
// would (seek and step leave it stopped at the new frame, play plays, pause pauses) and
// are written to the shared log ("play", "seek 7", "step -1", "pause", "resume", "stop");
// the test then sets mode and position as the device would report them.
struct ScriptedMovie {
    int64_t length = 10;
    QSize size{64, 48};
    int64_t position = 0;
    TMPModes mode = mpStopped;
    std::vector<std::string> log;
    int opens = 0;
    bool open = false;
};

// Installs an opener that gives devices over the movie (or throws Error(failure) when
// failure is set) for as long as the object lives.
class ScriptedMedia {
  public:
    explicit ScriptedMedia(std::shared_ptr<ScriptedMovie> movie, const char* failure = nullptr);
    ~ScriptedMedia();
    ScriptedMedia(const ScriptedMedia&) = delete;
    ScriptedMedia& operator=(const ScriptedMedia&) = delete;
};
