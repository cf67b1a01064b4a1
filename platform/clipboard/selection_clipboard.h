#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/selection_source.h"
#include "platform/errors/error.h"

// An offer that comes this soon after our own clear, with the picture we cleared, is the
// clipboard put back by a clipboard manager (or a bridge between window systems), not a
// copy.
inline constexpr std::chrono::milliseconds kRestoreTime{1000};

// The clipboard of a window system (X11, a Wayland compositor) through its selection
// source: the program's rules on top of the transfers.
//
// - An offer becomes at most one picture: once read and emptied, it is never offered
//   again, even when the window system reports the clear late.
// - An owner that did not tell its formats in time holds the clipboard: HasBitmap says yes,
//   so that the read reports kClipboardCannotOpen instead of the recording going blind.
// - Restores: the first offer after our clear, seen within kRestoreTime, whose picture
//   equals the one we cleared, is no copy; it is left on the clipboard and not offered.
//   A later copy of the same picture is a copy again.
class SelectionClipboard : public ClipboardBackend {
  public:
    explicit SelectionClipboard(std::unique_ptr<SelectionSource> source);

    // Looks at the offered formats; only the first offer after a clear of ours is fetched,
    // to tell a restore from a copy.
    bool HasBitmap() override;

    // Tries the offered picture types by PictureFormatsByPreference.
    QImage ReadBitmap() override;

    // Empties the clipboard only if it still holds the offer that ReadBitmap read last, so a
    // copy made since survives for the next read. Without an earlier read it empties
    // whatever is there.
    void Empty() override;

  private:
    // The offer's picture in the first of its formats that decodes; a null image when none
    // does. Throws Error kClipboardCannotOpen when the owner does not answer.
    QImage Picture(const SelectionOffer& offer);
    bool IsRestore(const SelectionOffer& offer);

    struct Picked {
        uint64_t offer = 0;
        QImage picture;
        std::optional<Error> failure;  // what fetching or decoding it threw
    };
    struct Cleared {
        uint64_t offer = 0;
        QImage picture;
        std::chrono::steady_clock::time_point at;
    };

    std::unique_ptr<SelectionSource> source_;
    std::optional<SelectionOffer> read_;  // the offer ReadBitmap read last
    QImage readPicture_;
    std::optional<Picked> fetched_;   // fetched to judge a restore; kept for the read
    std::optional<Cleared> cleared_;  // our last clear, until an offer after it is judged
    uint64_t taken_ = 0;              // the offer read and emptied last
    uint64_t restored_ = 0;           // the offer judged a restore
};
