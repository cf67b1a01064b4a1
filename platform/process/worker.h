#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/process/hand_over.h"

// Pieces of work run one after another on a thread of its own, each one's outcome handed to
// a receiver on the receiver's thread through its event loop: the caller never waits. The
// outcome of a receiver that is gone by then is dropped.
//
// Touches: only what the work captures. Ends: the destructor drops the pieces not begun and
// waits for the one in progress.
class Worker {
  public:
    Worker();
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs work, then done(its result, nullptr) or done(Result{}, what it threw).
    template <class Result>
    void Run(QObject* receiver, std::function<Result()> work,
             std::function<void(Result, std::exception_ptr)> done) {
        Post([receiver = QPointer<QObject>(receiver), work = std::move(work),
              done = std::move(done)] {
            Result result{};
            std::exception_ptr failure;
            try {
                result = work();
            } catch (...) {
                failure = std::current_exception();
            }
            HandOver(receiver, [result = std::move(result), failure, done]() mutable {
                done(std::move(result), failure);
            });
        });
    }

  private:
    void Post(std::function<void()> piece);
    void Loop(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any posted_;
    std::deque<std::function<void()>> pieces_;
    // Last: it stops first.
    std::jthread thread_;
};
