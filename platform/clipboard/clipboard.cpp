#include "platform/clipboard/clipboard.h"

#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/errors/error.h"

namespace {

std::unique_ptr<ClipboardBackend>& installed() {
    static std::unique_ptr<ClipboardBackend> backend;
    return backend;
}

// True while an operation of the backend runs; a handler run by its wait finds it so.
bool busy = false;

// Runs the operation of the backend, unless one runs already.
template <class Operation>
auto Exclusively(Operation operation) {
    if (busy) {
        throw Error(kClipboardUnavailable);
    }
    busy = true;
    struct Done {
        ~Done() { busy = false; }
    } done;
    return operation(Clipboard());
}

std::function<void()>& listener() {
    static std::function<void()> copied;
    return copied;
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
    return !busy && Exclusively([](ClipboardBackend& c) { return c.HasBitmap(); });
}

QImage ReadClipboardBitmap() {
    return Exclusively([](ClipboardBackend& c) { return c.ReadBitmap(); });
}

void EmptyClipboard() {
    Exclusively([](ClipboardBackend& c) { c.Empty(); });
}

uint64_t ClipboardReplacedCopies() {
    return Clipboard().ReplacedCopies();
}

void AbandonClipboardWait() {
    if (busy) {
        AbandonWaits();
    }
}

void SetClipboardCopyListener(std::function<void()> copied) {
    listener() = std::move(copied);
}

void NoticeClipboardCopy() {
    if (listener()) {
        listener()();
    }
}
