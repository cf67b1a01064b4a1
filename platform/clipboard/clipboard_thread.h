#pragma once

#include <QThread>
#include <functional>
#include <memory>

#include "platform/process/hand_over.h"

class ClipboardBackend;

// A thread of its own for a clipboard backend that talks to the window system on connections
// of its own (the X11 and Wayland selection backends): every call of the backend, and the
// events of its connections (its socket notifiers), run on that thread. The windows' thread
// never waits for another program there; it posts work and takes the outcome through its own
// event loop.
//
// Touches: the backend and its connections, only on its thread. Ends: at destruction, after
// any wait for another program in progress is abandoned (AbandonWaits, fd_wait.h); a decode
// in progress is waited for (seconds at most for the largest picture).
class ClipboardThread {
  public:
    // Starts the thread and makes the backend on it; nullptr, with no thread left, when make
    // gives none.
    static std::unique_ptr<ClipboardThread> Start(
        const std::function<std::unique_ptr<ClipboardBackend>()>& make);
    ~ClipboardThread();
    ClipboardThread(const ClipboardThread&) = delete;
    ClipboardThread& operator=(const ClipboardThread&) = delete;

    // Runs the work on the thread with the backend, after the work posted before it.
    void Post(std::function<void(ClipboardBackend&)> work);
    // Runs the work there and waits for its end (setting up, tools and tests).
    void Run(const std::function<void(ClipboardBackend&)>& work);
    // True on the thread itself.
    bool IsCurrent() const { return QThread::currentThread() == &thread_; }
    // True on a clipboard thread, from the start of its backend's making.
    static bool OnOne();
    // On a clipboard thread, its backend once made; nullptr elsewhere and before.
    static ClipboardBackend* CurrentBackend();

  private:
    ClipboardThread();
    // Runs the work on the thread and waits for its end; throws what it threw.
    void Wait(const std::function<void()>& work);

    QThread thread_;
    // Lives on the thread: the posted work runs through its events.
    std::unique_ptr<CallTarget> context_;
    std::unique_ptr<ClipboardBackend> backend_;
};
