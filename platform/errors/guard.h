#pragma once

#include <exception>
#include <utility>

#include "platform/errors/error_box.h"

// Runs one handler as an entry from Qt into the program: an error it raises ends the
// handler there and is shown in the error box; nothing unwinds into Qt's frames.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    } catch (...) {
        ShowErrorBox("予期しないエラーが発生しました");
    }
}
