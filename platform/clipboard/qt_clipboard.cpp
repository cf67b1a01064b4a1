#include "platform/clipboard/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/clipboard/answering_decode.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/errors/error.h"

namespace {

QClipboard* SystemClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? QGuiApplication::clipboard()
               : nullptr;
}

const QMimeData* Offered() {
    QClipboard* clipboard = SystemClipboard();
    return clipboard != nullptr ? clipboard->mimeData() : nullptr;
}

}  // namespace

bool QtClipboard::HasBitmap() {
    const QMimeData* data = Offered();
    if (data == nullptr) {
        return false;
    }
    const QStringList formats = data->formats();
    return formats.contains(kQtImageFormat) || !PictureFormatsByPreference(formats).isEmpty();
}

QImage QtClipboard::ReadBitmap() {
    if (SystemClipboard() == nullptr) {
        throw Error(kClipboardUnavailable);
    }
    const QMimeData* data = Offered();
    if (data == nullptr) {
        throw Error(kClipboardUnsupported);
    }
    const QStringList formats = data->formats();
    const QStringList pictures = PictureFormatsByPreference(formats);
    for (const QString& type : pictures) {
        // The windows answer while a picture is decoded, and the clipboard may change
        // meanwhile, its old data gone: the data are asked for again for each type.
        const QMimeData* now = Offered();
        if (now == nullptr) {
            break;
        }
        QImage picture = DecodeWhileAnswering(now->data(type));
        if (!picture.isNull()) {
            return picture;
        }
    }
    // Qt's own image of another program's picture comes from those same bytes, read
    // without our checks; it counts only for a picture handed over inside the process
    // (nothing was decoded before it: the data are those asked for above).
    if (pictures.isEmpty() && formats.contains(kQtImageFormat)) {
        QImage picture = qvariant_cast<QImage>(data->imageData());
        if (!picture.isNull()) {
            return picture;
        }
    }
    throw Error(kClipboardUnsupported);
}

void QtClipboard::Empty() {
    QClipboard* clipboard = SystemClipboard();
    if (clipboard == nullptr) {
        throw Error(kClipboardUnavailable);
    }
    clipboard->clear();
    if (HasBitmap()) {
        throw Error(kClipboardUnavailable);
    }
}
