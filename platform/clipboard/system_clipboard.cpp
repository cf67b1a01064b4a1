/*
 * Picks the clipboard backend by constructing candidate sources in order and keeping the first
 * that connects. A constructor that throws Error only rules out its own candidate, so failure to
 * connect is an ordinary outcome here and nullptr is a valid result.
 */
#include "platform/clipboard/system_clipboard.h"

#include <cstdlib>

#include "platform/clipboard/bridged_selection.h"
#include "platform/clipboard/selection_clipboard.h"
#include "platform/clipboard/wayland_selection.h"
#include "platform/clipboard/x11_selection.h"
#include "platform/errors/error.h"

namespace {

// A variable set to the empty string counts as unset, so no connection is tried for it.
bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

template <class Source>
std::unique_ptr<ClipboardBackend> Try() {
    try {
        return std::make_unique<SelectionClipboard>(std::make_unique<Source>());
    } catch (const Error&) {
        return nullptr;
    }
}

}  // namespace

std::unique_ptr<ClipboardBackend> SystemClipboardBackend(const QString& qtPlatform) {
    if (qtPlatform != QLatin1String("xcb") && qtPlatform != QLatin1String("wayland")) {
        return nullptr;
    }
    if (Set("WAYLAND_DISPLAY")) {
        if (Set("DISPLAY")) {
            // A failure here still leaves the Wayland source alone to try, and after it the X11
            // one.
            if (auto both = Try<BridgedSelection>()) {
                return both;
            }
        }
        if (auto wayland = Try<WaylandSelection>()) {
            return wayland;
        }
    }
    // Also for a native Wayland window: the compositor's XWayland shares its clipboard with
    // the X server, which our own connection watches whatever Qt draws with.
    if (Set("DISPLAY")) {
        return Try<X11Selection>();
    }
    return nullptr;
}

std::string UnseenCopiesMessage(const QString& qtPlatform, bool systemBackend) {
    if (systemBackend || qtPlatform != QLatin1String("wayland")) {
        return {};
    }
    return "この環境では、ほかのプログラムでのコピーを見ることができません (Wayland のデータ制御"
           "プロトコルも X サーバーもありません)。ピクロヴァのウィンドウにフォーカスがある間の"
           "コピーだけがフレームになります";
}
