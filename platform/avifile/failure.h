#pragma once

#include <string>

#include "platform/avifile/avifile.h"

// A step of the AVI file interface that failed: its result code and its cause in the
// user's words. Thrown inside the interface only; every call catches it, keeps the cause
// for AVIGetErrorText() and returns the code.
struct AviFailure {
    HRESULT code;
    std::string cause;
};

[[noreturn]] inline void Fail(HRESULT code, std::string cause) {
    throw AviFailure{code, std::move(cause)};
}

// The cause of an FFmpeg or system error code (AVERROR(errno) or FFmpeg's own): a Japanese
// sentence for the usual file-system causes, FFmpeg's text for the rest.
std::string CauseOfAvError(int averror);
