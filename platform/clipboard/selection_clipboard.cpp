/*
 * Reads each copied picture once, telling copies apart by the id of their offer. ReadBitmap keeps
 * the offer it decoded in read_; Empty then asks the source to clear that offer and records its id
 * in taken_, which HasBitmap and ReadBitmap treat as nothing to take. Until Empty runs, the same
 * offer can be read again.
 */
#include "platform/clipboard/selection_clipboard.h"

#include "platform/clipboard/answering_decode.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/errors/error.h"

bool MayBePicture(const SelectionOffer& offer) {
    return !offer.formatsKnown || !offer.answered ||
           !PictureFormatsByPreference(offer.formats).isEmpty();
}

SelectionClipboard::SelectionClipboard(std::unique_ptr<SelectionSource> source)
    : source_(std::move(source)) {}

bool SelectionClipboard::HasBitmap() {
    SelectionOffer offer;
    try {
        offer = source_->Current();
    } catch (const Error&) {
        return false;
    }
    if (offer.id == 0 || offer.id == taken_) {
        return false;
    }
    // An owner that has not answered counts as a picture here; ReadBitmap then throws for it.
    return !offer.answered || !PictureFormatsByPreference(offer.formats).isEmpty();
}

QImage SelectionClipboard::Picture(const SelectionOffer& offer) {
    for (const QString& format : PictureFormatsByPreference(offer.formats)) {
        const std::optional<QByteArray> bytes = source_->Fetch(offer, format);
        if (!bytes) {
            continue;
        }
        QImage picture = DecodeWhileAnswering(*bytes);
        if (!picture.isNull()) {
            return picture;
        }
    }
    return QImage();
}

QImage SelectionClipboard::ReadBitmap() {
    // Checked only after a failed attempt, so the first offer is tried however long that takes.
    const WaitClock::time_point end = WaitClock::now() + kTransferTime;
    SelectionOffer offer = source_->Current();
    while (offer.id != 0 && offer.id != taken_) {
        if (!offer.answered) {
            throw Error(kClipboardUnavailable);
        }
        QImage picture = Picture(offer);
        if (!picture.isNull()) {
            read_ = offer;
            return picture;
        }
        // No picture: the offer's bytes are none, its owner ended (the clipboard is empty
        // now), or another copy replaced it while it was read, which is then read in its
        // place.
        const SelectionOffer newer = source_->Current();
        // The same id means nothing replaced the offer, so another round would only repeat the
        // failure.
        if (newer.id == offer.id) {
            throw Error(kClipboardUnsupported);
        }
        if (!MayBePicture(newer)) {
            return QImage();
        }
        if (WaitClock::now() > end) {
            throw Error(kClipboardUnavailable);
        }
        offer = newer;
    }
    return QImage();  // gone with its owner, or taken already: nothing to take
}

void SelectionClipboard::Empty() {
    if (!read_) {
        const SelectionOffer offer = source_->Current();
        if (offer.id != 0) {
            source_->ClearIf(offer);
        }
        return;
    }
    source_->ClearIf(*read_);
    // If offer 7 was read and 8 has arrived since, only 7 is marked and 8 can still be read. Set
    // after ClearIf: should that throw, read_ remains for another try.
    taken_ = read_->id;
    read_.reset();
}
