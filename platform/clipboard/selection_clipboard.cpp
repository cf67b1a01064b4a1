#include "platform/clipboard/selection_clipboard.h"

#include <cstring>

#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"

namespace {

// Row by row, stopping at the first difference (QImage's own comparison does not stop
// early and takes longer than decoding the picture).
bool SamePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.format() != b.format() || a.depth() % 8 != 0 || a.colorTable() != b.colorTable()) {
        return SamePicture(a.convertToFormat(QImage::Format_ARGB32),
                           b.convertToFormat(QImage::Format_ARGB32));
    }
    const size_t rowBytes = static_cast<size_t>(a.width()) * static_cast<size_t>(a.depth() / 8);
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

SelectionClipboard::SelectionClipboard(std::unique_ptr<SelectionSource> source)
    : source_(std::move(source)) {}

bool SelectionClipboard::HasBitmap() {
    SelectionOffer offer;
    try {
        offer = source_->Current();
    } catch (const Error&) {
        return false;
    }
    if (offer.id == 0 || offer.id == taken_ || offer.id == restored_) {
        return false;
    }
    if (!offer.answered) {
        return true;
    }
    if (PictureFormatsByPreference(offer.formats).isEmpty()) {
        return false;
    }
    if (IsRestore(offer)) {
        restored_ = offer.id;
        return false;
    }
    return true;
}

bool SelectionClipboard::IsRestore(const SelectionOffer& offer) {
    if (!cleared_ || cleared_->offer == offer.id) {
        return false;
    }
    const Cleared cleared = *std::exchange(cleared_, std::nullopt);
    if (std::chrono::steady_clock::now() - cleared.at > kRestoreTime) {
        return false;
    }
    try {
        fetched_ = Picked{offer.id, Picture(offer), std::nullopt};
    } catch (const Error& e) {
        // The read reports it, without asking a failing owner a second time.
        fetched_ = Picked{offer.id, QImage(), Error(e)};
        return false;
    }
    return SamePicture(fetched_->picture, cleared.picture);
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
    if (offer.id == 0 || offer.id == taken_ || offer.id == restored_) {
        throw Error(kClipboardUnsupported);
    }
    if (!offer.answered) {
        throw Error(kClipboardCannotOpen);
    }
    const bool fetched = fetched_ && fetched_->offer == offer.id;
    if (fetched && fetched_->failure) {
        const Error failure = *fetched_->failure;
        fetched_.reset();  // a later read asks the owner again
        throw failure;
    }
    QImage picture = fetched ? fetched_->picture : Picture(offer);
    if (picture.isNull()) {
        throw Error(kClipboardUnsupported);
    }
    read_ = offer;
    readPicture_ = picture;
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
    cleared_ = Cleared{taken_, readPicture_, std::chrono::steady_clock::now()};
    read_.reset();
    readPicture_ = QImage();
    fetched_.reset();
}
