#pragma once

#include "platform/clipboard/clipboard.h"

// The clipboard through Qt (QGuiApplication::clipboard()): the X11 CLIPBOARD selection
// under xcb, the process's own clipboard under the offscreen platform. Needs a
// QGuiApplication.
class QtClipboard : public ClipboardBackend {
  public:
    // Looks at QMimeData::formats() only: for another program's clipboard that is the list
    // of its targets, never the data.
    bool HasBitmap() override;

    // Tries the offered picture types by PictureFormatsByPreference; Qt's in-process image
    // when none is offered. Throws what DecodeClipboardPicture throws.
    QImage ReadBitmap() override;

    // Clears the clipboard, then checks that no picture is offered any more: when the
    // window system refused the change (X11 ignores a claim older than the last owner's),
    // it throws Error kClipboardUnavailable instead of letting the same picture become the
    // next frame too.
    void Empty() override;
};
