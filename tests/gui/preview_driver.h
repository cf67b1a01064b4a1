#pragma once

#include <QSize>
#include <QString>

#include "tests/gui/modal_driver.h"

class TAVIView;

// What a preview step saw of the preview window.
struct PreviewSeen {
    bool shown = false;
    QString title;
    QSize clientSize;
    bool escapeIgnored = false;  // Escape left the window open
    bool played = false;         // the first tick had started playback
};

// In the preview window: waits for the first tick of the showing (when the movie opened),
// runs the action (when given), presses Escape, and then clicks the stop button, which
// closes the window.
ModalDriver::Step StopPreview(PreviewSeen* seen = nullptr,
                              std::function<void(TAVIView* view)> action = {});
