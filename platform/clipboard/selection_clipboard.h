#pragma once

#include <memory>
#include <optional>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/selection_source.h"

// The clipboard of a window system (X11, a Wayland compositor) through its selection
// source: the program's rules on top of the transfers.
//
// - An offer becomes at most one picture: once read and emptied, it is never offered
//   again, even when the window system reports the clear late. Every other offer is a
//   copy, the same picture copied again included.
// - The clear leaves the clipboard owned by us with nothing on offer (the sources say
//   how), so that a clipboard manager has no empty clipboard to put a picture back on.
// - An owner that did not tell its formats in time holds the clipboard: HasBitmap says yes,
//   so that the read reports kClipboardUnavailable instead of the recording going blind.
class SelectionClipboard : public ClipboardBackend {
  public:
    explicit SelectionClipboard(std::unique_ptr<SelectionSource> source);

    // Looks at the offered formats only.
    bool HasBitmap() override;

    // Tries the offered picture types by PictureFormatsByPreference. An offer replaced by
    // another copy while it is read gives way to that one, for at most kTransferTime in
    // all (then Error kClipboardUnavailable). An offer whose owner quit at any moment of the
    // read (before its formats, before its picture, in the middle of it) is gone: a null
    // image, at once.
    QImage ReadBitmap() override;

    // Empties the clipboard only if it still holds the offer that ReadBitmap read last, so a
    // copy made since survives for the next read. Without an earlier read it empties
    // whatever is there.
    void Empty() override;

    uint64_t ReplacedCopies() const override { return source_->ReplacedCopies(); }

  private:
    // The offer's picture in the first of its formats that decodes; a null image when none
    // does. Throws Error kClipboardUnavailable when the owner does not answer.
    QImage Picture(const SelectionOffer& offer);

    std::unique_ptr<SelectionSource> source_;
    std::optional<SelectionOffer> read_;  // the offer ReadBitmap read last
    uint64_t taken_ = 0;                  // the offer read and emptied last
};
