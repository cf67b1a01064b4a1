#include "platform/clipboard/clipboard.h"

#include "platform/clipboard/qt_clipboard.h"

namespace {

std::unique_ptr<ClipboardBackend>& installed() {
    static std::unique_ptr<ClipboardBackend> backend;
    return backend;
}

}  // namespace

ClipboardBackend& Clipboard() {
    static QtClipboard qt;
    return installed() ? *installed() : static_cast<ClipboardBackend&>(qt);
}

std::unique_ptr<ClipboardBackend> SetClipboardBackend(std::unique_ptr<ClipboardBackend> backend) {
    return std::exchange(installed(), std::move(backend));
}

bool ClipboardHasBitmap() {
    return Clipboard().HasBitmap();
}

QImage ReadClipboardBitmap() {
    return Clipboard().ReadBitmap();
}

void EmptyClipboard() {
    Clipboard().Empty();
}
