#include "platform/clipboard/clipboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <atomic>

#include "platform/clipboard/clipboard_thread.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/errors/error.h"
#include "platform/process/hand_over.h"

namespace {

std::unique_ptr<ClipboardBackend>& installed() {
    static std::unique_ptr<ClipboardBackend> backend;
    return backend;
}

std::unique_ptr<ClipboardThread>& thread() {
    static std::unique_ptr<ClipboardThread> running;
    return running;
}

// The clipboard thread's count of replaced copies, for the windows' thread.
std::atomic<uint64_t> replacedCopies{0};
// The windows have yet to be told of a copy the clipboard thread learnt of.
std::atomic<bool> copyToTell{false};

// True while an operation of a backend of the windows' thread runs; a handler run by its
// wait finds it so.
bool busy = false;

// Runs the operation of the windows' thread's backend, unless one runs already.
template <class Operation>
auto Exclusively(Operation operation) {
    if (busy) {
        throw Error(kClipboardUnavailable);
    }
    busy = true;
    struct Done {
        ~Done() { busy = false; }
    } done;
    return operation(Clipboard());
}

std::function<void()>& listener() {
    static std::function<void()> copied;
    return copied;
}

void TellListener() {
    if (listener()) {
        listener()();
    }
}

// The outcome of one operation: its result, or the Error it threw.
template <class Result>
struct Outcome {
    Result result{};
    std::exception_ptr failure;
};

template <class Result, class Operation>
Outcome<Result> Attempt(Operation&& operation, ClipboardBackend& backend) {
    Outcome<Result> outcome;
    try {
        outcome.result = operation(backend);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// Runs the operation where the backend runs and hands its outcome to done on the receiver's
// thread (see clipboard.h).
template <class Result, class Operation>
void Step(QObject* receiver, Operation operation, std::function<void(Outcome<Result>)> done) {
    if (!thread()) {
        done(Attempt<Result>([&](ClipboardBackend&) { return Exclusively(operation); },
                             Clipboard()));
        return;
    }
    thread()->Post([receiver = QPointer<QObject>(receiver), operation = std::move(operation),
                    done = std::move(done)](ClipboardBackend& backend) mutable {
        Outcome<Result> outcome = Attempt<Result>(operation, backend);
        replacedCopies.store(backend.ReplacedCopies());
        HandOver(receiver, [outcome = std::move(outcome), done = std::move(done)]() mutable {
            done(std::move(outcome));
        });
    });
}

// Runs the operation where the backend runs and waits for it.
template <class Result, class Operation>
Result Waited(Operation operation) {
    if (!thread()) {
        return Exclusively(operation);
    }
    Result result{};
    thread()->Run([&](ClipboardBackend& backend) {
        result = operation(backend);
        replacedCopies.store(backend.ReplacedCopies());
    });
    return result;
}

}  // namespace

ClipboardBackend& Clipboard() {
    static QtClipboard qt;
    return installed() ? *installed() : static_cast<ClipboardBackend&>(qt);
}

std::unique_ptr<ClipboardBackend> SetClipboardBackend(std::unique_ptr<ClipboardBackend> backend) {
    thread().reset();
    return std::exchange(installed(), std::move(backend));
}

bool InstallClipboardThread(const std::function<std::unique_ptr<ClipboardBackend>()>& make) {
    std::unique_ptr<ClipboardThread> started = ClipboardThread::Start(make);
    if (!started) {
        return false;
    }
    thread() = std::move(started);
    thread()->Run(
        [](ClipboardBackend& backend) { replacedCopies.store(backend.ReplacedCopies()); });
    return true;
}

void ClipboardHasBitmapThen(QObject* receiver, std::function<void(bool)> done) {
    // HasBitmap never throws; a busy clipboard offers nothing (its failure).
    Step<bool>(
        receiver, [](ClipboardBackend& c) { return c.HasBitmap(); },
        std::function<void(Outcome<bool>)>(
            [done = std::move(done)](Outcome<bool> outcome) { done(outcome.result); }));
}

void ReadClipboardBitmapThen(QObject* receiver,
                             std::function<void(QImage, std::exception_ptr)> done) {
    Step<QImage>(
        receiver, [](ClipboardBackend& c) { return c.ReadBitmap(); },
        std::function<void(Outcome<QImage>)>([done = std::move(done)](Outcome<QImage> outcome) {
            done(std::move(outcome.result), outcome.failure);
        }));
}

void EmptyClipboardThen(QObject* receiver, std::function<void(std::exception_ptr)> done) {
    Step<bool>(
        receiver,
        [](ClipboardBackend& c) {
            c.Empty();
            return true;
        },
        std::function<void(Outcome<bool>)>(
            [done = std::move(done)](Outcome<bool> outcome) { done(outcome.failure); }));
}

bool ClipboardHasBitmap() {
    return !busy && Waited<bool>([](ClipboardBackend& c) { return c.HasBitmap(); });
}

QImage ReadClipboardBitmap() {
    return Waited<QImage>([](ClipboardBackend& c) { return c.ReadBitmap(); });
}

void EmptyClipboard() {
    Waited<bool>([](ClipboardBackend& c) {
        c.Empty();
        return true;
    });
}

uint64_t ClipboardReplacedCopies() {
    return thread() ? replacedCopies.load() : Clipboard().ReplacedCopies();
}

void AbandonClipboardWait() {
    if (busy || thread()) {
        AbandonWaits();
    }
}

void SetClipboardCopyListener(std::function<void()> copied) {
    listener() = std::move(copied);
}

void NoticeClipboardCopy() {
    if (!ClipboardThread::OnOne()) {
        TellListener();
        return;
    }
    if (const ClipboardBackend* backend = ClipboardThread::CurrentBackend()) {
        replacedCopies.store(backend->ReplacedCopies());
    }
    // A flood of copies is told as one: the windows look at the newest once.
    if (!copyToTell.exchange(true)) {
        HandOver(QCoreApplication::instance(), [] {
            copyToTell.store(false);
            TellListener();
        });
    }
}
