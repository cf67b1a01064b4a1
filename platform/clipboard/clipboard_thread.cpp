#include "platform/clipboard/clipboard_thread.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/process/hand_over.h"

namespace {

// On a clipboard thread: that it is one, and its backend once made.
thread_local bool onClipboardThread = false;
thread_local ClipboardBackend* threadBackend = nullptr;

}  // namespace

ClipboardThread::ClipboardThread() : context_(std::make_unique<CallTarget>()) {
    thread_.setObjectName(QStringLiteral("clipboard"));
    context_->moveToThread(&thread_);
    thread_.start();
}

std::unique_ptr<ClipboardThread> ClipboardThread::Start(
    const std::function<std::unique_ptr<ClipboardBackend>()>& make) {
    std::unique_ptr<ClipboardThread> thread(new ClipboardThread);
    thread->Wait([&] {
        onClipboardThread = true;
        thread->backend_ = make();
        threadBackend = thread->backend_.get();
    });
    if (!thread->backend_) {
        return nullptr;
    }
    return thread;
}

ClipboardThread::~ClipboardThread() {
    AbandonWaits();
    // The backend goes on its own thread, where its socket notifiers live.
    Wait([this] {
        backend_.reset();
        threadBackend = nullptr;
    });
    thread_.quit();
    thread_.wait();
}

void ClipboardThread::Post(std::function<void(ClipboardBackend&)> work) {
    PostCall(context_.get(), [this, work = std::move(work)] { work(*backend_); });
}

void ClipboardThread::Run(const std::function<void(ClipboardBackend&)>& work) {
    if (IsCurrent()) {
        work(*backend_);
        return;
    }
    Wait([&] { work(*backend_); });
}

void ClipboardThread::Wait(const std::function<void()>& work) {
    // The caller waits under a mutex of its own rather than through a blocking queued call,
    // so that what the work did is seen as done before the wait ends (also by
    // ThreadSanitizer, which does not see inside Qt's).
    struct Done {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::exception_ptr failure;
    };
    auto state = std::make_shared<Done>();
    PostCall(context_.get(), [state, &work] {
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        const std::lock_guard lock(state->mutex);
        state->failure = failure;
        state->done = true;
        state->ended.notify_one();
    });
    std::unique_lock lock(state->mutex);
    state->ended.wait(lock, [&] { return state->done; });
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
}

bool ClipboardThread::OnOne() {
    return onClipboardThread;
}

ClipboardBackend* ClipboardThread::CurrentBackend() {
    return threadBackend;
}
