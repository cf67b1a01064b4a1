#pragma once

#include <QString>
#include <memory>

#include "platform/clipboard/clipboard.h"

// The backend that sees every copy on the desktop the program runs on, chosen by the name
// of Qt's platform plugin (QGuiApplication::platformName()) and the sessions it finds:
//   - a Wayland compositor with a data-control protocol (WAYLAND_DISPLAY), also when the
//     windows go through XWayland: the compositor's clipboard without focus;
//   - else an X server (DISPLAY): its CLIPBOARD selection on a connection of our own;
//   - else nullptr: Qt's clipboard stays (the offscreen platform, a compositor without
//     data-control).
// Never throws.
std::unique_ptr<ClipboardBackend> SystemClipboardBackend(const QString& qtPlatform);
