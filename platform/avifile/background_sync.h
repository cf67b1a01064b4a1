#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Syncs a file's data to disk on a thread of its own whenever asked, so that the writer
// never waits for the disk. The descriptor must stay open until this object is gone.
class BackgroundSync {
  public:
    explicit BackgroundSync(int fd);
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;
    // Waits for a sync in progress, then stops the thread.
    ~BackgroundSync();

    // Asks for a sync of everything written so far; a request while one is pending or
    // running counts as that one.
    void Request();

    // The errno of the first sync that failed; 0 while none did.
    int Error() const { return error_.load(); }

  private:
    void run(std::stop_token stop);

    int fd_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    bool requested_ = false;
    std::atomic<int> error_{0};
    std::jthread thread_;  // last: started after, and stopped before, everything above
};
