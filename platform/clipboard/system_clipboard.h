#pragma once

#include <QString>
#include <memory>
#include <string>

#include "platform/clipboard/clipboard.h"

// The backend that sees every copy on the desktop the program runs on, chosen by the name
// of Qt's platform plugin (QGuiApplication::platformName()) and the sessions it finds:
//   - a Wayland compositor with a data-control protocol (WAYLAND_DISPLAY), also when the
//     windows go through XWayland: the compositor's clipboard without focus, and where it
//     has an XWayland (DISPLAY) that one's too, since an X11 program's copy may stay there
//     (bridged_selection.h);
//   - else an X server (DISPLAY): its CLIPBOARD selection on a connection of our own, also
//     for a native Wayland window (a compositor without data-control, with XWayland);
//   - else nullptr: Qt's clipboard stays (the offscreen platform, a compositor with neither).
// Never throws.
std::unique_ptr<ClipboardBackend> SystemClipboardBackend(const QString& qtPlatform);

// What the user is told at start where Qt's clipboard had to stay on a Wayland compositor:
// it sees only the copies made while a window of ours has the focus. Empty elsewhere.
std::string UnseenCopiesMessage(const QString& qtPlatform, bool systemBackend);
