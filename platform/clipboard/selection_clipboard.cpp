#include "platform/clipboard/selection_clipboard.h"

#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"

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
    return !offer.answered || !PictureFormatsByPreference(offer.formats).isEmpty();
}

QImage SelectionClipboard::Picture(const SelectionOffer& offer) {
    for (const QString& format : PictureFormatsByPreference(offer.formats)) {
        const std::optional<QByteArray> bytes = source_->Fetch(offer, format);
        if (!bytes) {
            continue;
        }
        QImage picture = DecodeClipboardPicture(*bytes);
        if (!picture.isNull()) {
            return picture;
        }
    }
    return QImage();
}

QImage SelectionClipboard::ReadBitmap() {
    const SelectionOffer offer = source_->Current();
    if (offer.id == 0 || offer.id == taken_) {
        throw Error(kClipboardUnsupported);
    }
    if (!offer.answered) {
        throw Error(kClipboardCannotOpen);
    }
    QImage picture = Picture(offer);
    if (picture.isNull()) {
        throw Error(kClipboardUnsupported);
    }
    read_ = offer;
    return picture;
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
    taken_ = read_->id;
    read_.reset();
}
