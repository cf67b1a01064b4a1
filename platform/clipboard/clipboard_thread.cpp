#include "platform/clipboard/clipboard_thread.h"

#include <QMetaObject>
#include <exception>

#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/fd_wait.h"

namespace {

// On a clipboard thread: that it is one, and its backend once made.
thread_local bool onClipboardThread = false;
thread_local ClipboardBackend* threadBackend = nullptr;

}  // namespace

ClipboardThread::ClipboardThread() : context_(std::make_unique<QObject>()) {
    thread_.setObjectName(QStringLiteral("clipboard"));
    context_->moveToThread(&thread_);
    thread_.start();
}

std::unique_ptr<ClipboardThread> ClipboardThread::Start(
    const std::function<std::unique_ptr<ClipboardBackend>()>& make) {
    std::unique_ptr<ClipboardThread> thread(new ClipboardThread);
    QMetaObject::invokeMethod(
        thread->context_.get(),
        [&] {
            onClipboardThread = true;
            thread->backend_ = make();
            threadBackend = thread->backend_.get();
        },
        Qt::BlockingQueuedConnection);
    if (!thread->backend_) {
        return nullptr;
    }
    return thread;
}

ClipboardThread::~ClipboardThread() {
    AbandonWaits();
    // The backend goes on its own thread, where its socket notifiers live.
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            backend_.reset();
            threadBackend = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool ClipboardThread::OnOne() {
    return onClipboardThread;
}

ClipboardBackend* ClipboardThread::CurrentBackend() {
    return threadBackend;
}

void ClipboardThread::Post(std::function<void(ClipboardBackend&)> work) {
    QMetaObject::invokeMethod(
        context_.get(), [this, work = std::move(work)] { work(*backend_); }, Qt::QueuedConnection);
}

void ClipboardThread::Run(const std::function<void(ClipboardBackend&)>& work) {
    if (IsCurrent()) {
        work(*backend_);
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context_.get(),
        [&] {
            try {
                work(*backend_);
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure) {
        std::rethrow_exception(failure);
    }
}
