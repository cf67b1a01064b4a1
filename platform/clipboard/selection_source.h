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
// bytes of a transfer) before it reports the clipboard as held.
inline constexpr std::chrono::milliseconds kOwnerAnswerTime{1000};

// A transfer that keeps moving may take longer than kOwnerAnswerTime, but not more than
// this in all.
inline constexpr std::chrono::milliseconds kTransferTime{10000};

struct SelectionOffer {
    uint64_t id = 0;        // 0: the clipboard is empty; a new number for each copy
    QStringList formats;    // the offered MIME types
    bool answered = true;   // false: the owner did not tell its formats in time
    uint32_t copyTime = 0;  // the window system's time of the copy, where it has one
};

class SelectionSource {
  public:
    virtual ~SelectionSource() = default;

    // The offer on the clipboard now, after taking in what the window system reported
    // since the last call. Waits up to kOwnerAnswerTime for the formats of a new offer.
    // Throws Error kClipboardCannotOpen when the window system cannot be reached.
    virtual SelectionOffer Current() = 0;

    // The offer's bytes in one of its formats; nullopt when the owner refuses them or the
    // offer is gone. Throws Error kClipboardCannotOpen when the owner stops answering
    // (kOwnerAnswerTime) or the transfer takes longer than kTransferTime.
    virtual std::optional<QByteArray> Fetch(const SelectionOffer& offer, const QString& format) = 0;

    // Empties the clipboard if it still holds the offer; a newer copy stays. Afterwards
    // Current() no longer reports the offer. Throws Error kClipboardCannotOpen when the
    // window system cannot be reached.
    virtual void ClearIf(const SelectionOffer& offer) = 0;
};
