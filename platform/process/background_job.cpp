/*
 * Runs one callable on a thread and keeps what it threw for the owner. The joinable thread itself
 * marks an outcome not yet taken, so each Start needs a Take before the next.
 */
#include "platform/process/background_job.h"

#include <stdexcept>
#include <utility>

BackgroundJob::~BackgroundJob() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundJob::Start(std::function<void()> work, std::function<void()> ended) {
    if (Started()) {
        throw std::logic_error("BackgroundJob::Start: the last job's outcome is not taken");
    }
    ended_.store(false, std::memory_order_relaxed);
    failure_ = nullptr;
    thread_ = std::thread([this, work = std::move(work), ended = std::move(ended)] {
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
        // Set before ended() so that a woken owner finds the job ended; the release makes failure_
        // visible to it.
        ended_.store(true, std::memory_order_release);
        ended();
    });
}

void BackgroundJob::Take() {
    if (!thread_.joinable()) {
        return;
    }
    thread_.join();
    if (std::exception_ptr failure = std::exchange(failure_, nullptr)) {
        std::rethrow_exception(failure);
    }
}
