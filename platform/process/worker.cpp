/*
 * One thread drains a queue of callables in posting order; mutex_ guards the queue.
 */
#include "platform/process/worker.h"

Worker::Worker() : thread_([this](const std::stop_token& stop) { Loop(stop); }) {}

Worker::~Worker() {
    {
        const std::lock_guard lock(mutex_);
        pieces_.clear();
    }
    thread_.request_stop();
}

void Worker::Post(std::function<void()> piece) {
    {
        const std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
    }
    posted_.notify_one();
}

void Worker::Loop(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> piece;
        {
            std::unique_lock lock(mutex_);
            // After a stop the wait still returns true while pieces remain, so the destructor must
            // clear the queue before requesting the stop.
            if (!posted_.wait(lock, stop, [this] { return !pieces_.empty(); })) {
                return;  // stopped
            }
            piece = std::move(pieces_.front());
            pieces_.pop_front();
        }
        // Run without the lock, so Post never waits for a piece.
        piece();
    }
}
