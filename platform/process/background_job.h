#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

// One piece of work on a thread of its own, whose outcome its owner takes when it needs it:
// the write of a frame while the next copy is read and decoded, the finish of a recording's
// output, a picture's decode for Qt's clipboard (WaitForWork). At most one runs at a time.
class BackgroundJob {
  public:
    BackgroundJob() = default;
    // Waits for work still running (its outcome is dropped).
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs the work on a new thread; ended is then called on that thread once the work has
    // ended (to wake the owner). Throws std::logic_error while a job's outcome is not taken.
    void Start(std::function<void()> work, std::function<void()> ended);
    // A job was started whose outcome is not yet taken.
    bool Started() const { return thread_.joinable(); }
    // Started, and its work has ended.
    bool Ended() const { return Started() && ended_.load(std::memory_order_acquire); }
    // Waits for the work's end and takes its outcome: throws what the work threw. Nothing
    // when no job was started.
    void Take();

  private:
    std::thread thread_;
    std::atomic<bool> ended_ = false;
    std::exception_ptr failure_;
};
