#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

// A window system's clipboard as the selection backends see it: a series of offers, each
// the content of one copy, whose bytes can be fetched in any of its formats.

// How long the program waits for another program (an owner telling its formats, the next
// bytes of a transfer, the compositor's answer) before it reports the clipboard as held. A
// loaded desktop may take more than a second to answer a copy; the windows keep answering
// while the program waits (fd_wait.h).
inline constexpr std::chrono::milliseconds kOwnerAnswerTime{5000};

// A transfer that keeps moving may take longer than kOwnerAnswerTime, but not more than
// this in all.
inline constexpr std::chrono::milliseconds kTransferTime{10000};

struct SelectionOffer {
    uint64_t id = 0;           // 0: the clipboard is empty; a new number for each copy
    QStringList formats;       // the offered MIME types
    bool answered = true;      // false: the owner did not tell its formats in time
    uint32_t copyTime = 0;     // the window system's time of the copy, where it has one
    bool formatsKnown = true;  // false: replaced before its formats were asked
    // Where a Wayland compositor bridges its clipboard and its XWayland's, what the X11 side
    // tells of the owner (x11_selection.h); false elsewhere:
    bool bridged = false;   // offered by the compositor: a copy made on its Wayland side
    bool passedOn = false;  // made while an X11 program had the focus: the compositor offers
                            // it on its Wayland side as well
};

// True when the offer may have been a picture: it offered a picture format, or it went before
// its formats were known.
bool MayBePicture(const SelectionOffer& offer);

class SelectionSource {
  public:
    virtual ~SelectionSource() = default;

    // The offer on the clipboard now, after taking in what the window system reported
    // since the last call. Waits up to kOwnerAnswerTime for the formats of a new offer.
    // Throws Error kClipboardUnavailable when the window system cannot be reached.
    virtual SelectionOffer Current() = 0;

    // The offer's bytes in one of its formats; nullopt when the owner refuses them or the
    // offer is gone. Throws Error kClipboardUnavailable when the owner stops answering
    // (kOwnerAnswerTime) or the transfer takes longer than kTransferTime.
    virtual std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) = 0;

    // Empties the clipboard if it still holds the offer; a newer copy stays. Afterwards
    // Current() no longer reports the offer. Throws Error kClipboardUnavailable when the
    // window system cannot be reached.
    virtual void ClearIf(const SelectionOffer& offer) = 0;

    // How many offers that MayBePicture were replaced, by another copy or by our own clear,
    // or went with their owner, before all of their bytes were fetched in one format, since
    // the source began. Each new offer the source learns of, in any
    // of its calls or from the event loop, is also reported by NoticeClipboardCopy
    // (clipboard.h).
    virtual uint64_t ReplacedCopies() const = 0;
};
