/*
 * Runs fdatasync on a worker thread: Request raises a flag under the mutex and wakes run, which
 * lowers it and syncs with the mutex released.
 */
#include "platform/avifile/background_sync.h"

#include <unistd.h>

#include <cerrno>

BackgroundSync::BackgroundSync(int fd)
    : fd_(fd), thread_([this](std::stop_token stop) { run(stop); }) {}

BackgroundSync::~BackgroundSync() {
    thread_.request_stop();
    wake_.notify_all();
}

void BackgroundSync::Request() {
    {
        const std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_one();
}

void BackgroundSync::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // After a stop request, wait still returns true while a request is pending, so that one is
    // synced before the thread ends.
    while (wake_.wait(lock, stop, [this] { return requested_; })) {
        requested_ = false;
        lock.unlock();
        if (::fdatasync(fd_) != 0) {
            int none = 0;
            error_.compare_exchange_strong(none, errno);
        }
        lock.lock();
    }
}
