#include "app/recording.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "app/frame_output.h"

namespace {

// The recording that runs, for the exit handler; at most one at a time.
std::atomic<Recording*> running{nullptr};

}  // namespace

Recording::Recording(TOutputKind kind) : kind_(kind) {
    OpenOutput(kind);
    // Registered after the movie library's own exit handler (its start-up comes first), so
    // it runs before that one, which finishes whatever movie is still open.
    [[maybe_unused]] static const bool registered = std::atexit(finishAtExit) == 0;
    running.store(this);
}

Recording::~Recording() {
    try {
        Finish();
    } catch (...) {  // dropped: nobody is left to be told
    }
}

void Recording::StartWrite(const std::string& frameFileName, std::function<void(uint64_t)> ended) {
    write_.Start([kind = kind_, name = frameFileName] { WriteFrameOutput(kind, name); },
                 [ended = std::move(ended), write = writes_ + 1] { ended(write); });
    ++writes_;
}

void Recording::TakeWrite() {
    write_.Take();
}

void Recording::StartFinish(std::function<void()> ended) {
    if (finishStarted_) {
        return;
    }
    finishStarted_ = true;
    // The last frame goes into the output before it is finished; a failed write is told once
    // the output is finished as far as it goes.
    outcome_.lastWrite = write_.Started();
    finish_.Start(
        [this] {
            try {
                write_.Take();
            } catch (...) {
                outcome_.writeFailure = std::current_exception();
            }
            try {
                FinishOutput(kind_);
            } catch (...) {
                outcome_.finishFailure = std::current_exception();
            }
        },
        std::move(ended));
}

Recording::Outcome Recording::TakeFinish() {
    StartFinish([] {});
    finish_.Take();
    if (!finishTaken_) {
        finishTaken_ = true;
        // The process may end through exit() from here on: nothing uses the output any more.
        Recording* self = this;
        running.compare_exchange_strong(self, nullptr);
    }
    return outcome_;
}

void Recording::Finish() {
    const Outcome outcome = TakeFinish();
    if (outcome.finishFailure) {
        std::rethrow_exception(outcome.finishFailure);
    }
    if (outcome.writeFailure) {
        std::rethrow_exception(outcome.writeFailure);
    }
}

void Recording::finishAtExit() {
    Recording* const recording = running.load();
    if (recording == nullptr) {
        return;
    }
    try {
        recording->Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}
