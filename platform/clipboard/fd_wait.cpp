#include "platform/clipboard/fd_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/process/background_job.h"

namespace {

// Counts the calls of AbandonWaits; a wait that sees it change was abandoned.
std::atomic<uint64_t> abandoned{0};

// Readable after AbandonWaits, so that a wait in poll on another thread wakes up; the one that
// wakes empties it. (-1 where it cannot be made: such waits run to their deadline.)
int AbandonSignal() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Waits in poll, without an event; with timeout 0 it only looks. False also once the wait of
// that generation is abandoned.
bool Poll(int fd, WaitClock::time_point deadline, uint64_t generation) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
        pollfd watched[2] = {{fd, POLLIN, 0}, {AbandonSignal(), POLLIN, 0}};
        const int ready = poll(watched, 2, left > 0 ? static_cast<int>(left) : 0);
        if (watched[1].revents != 0) {
            uint64_t calls = 0;
            [[maybe_unused]] const ssize_t got = read(AbandonSignal(), &calls, sizeof calls);
        }
        if (abandoned.load() != generation) {
            return false;
        }
        if (watched[0].revents != 0) {
            return true;
        }
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
}

bool OnApplicationThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace

bool WaitReadable(int fd, WaitClock::time_point deadline) {
    const uint64_t generation = abandoned.load();
    if (!OnApplicationThread() || WaitClock::now() >= deadline) {
        return Poll(fd, deadline, generation);
    }
    if (Poll(fd, WaitClock::now(), generation)) {
        // The windows answer also while the descriptor never stops being readable.
        QCoreApplication::processEvents();
        return Poll(fd, WaitClock::now(), generation);
    }
    bool readable = false;
    bool expired = false;
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [&] {
        readable = true;
        notifier.setEnabled(false);
    });
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &timer, [&] { expired = true; });
    timer.start(std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()));
    while (!readable && !expired && abandoned.load() == generation) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return Poll(fd, WaitClock::now(), generation);
}

bool WaitForWork(const std::function<void()>& work) {
    if (!OnApplicationThread()) {
        work();
        return true;
    }
    const uint64_t generation = abandoned.load();
    QAbstractEventDispatcher* const dispatcher = QThread::currentThread()->eventDispatcher();
    BackgroundJob job;
    // A wake-up before the wait below begins ends that wait too.
    job.Start(work, [dispatcher] { dispatcher->wakeUp(); });
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (!job.Ended());
    job.Take();
    return abandoned.load() == generation;
}

uint64_t AbandonedWaits() {
    return abandoned.load();
}

void AbandonWaits() {
    ++abandoned;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = write(AbandonSignal(), &one, sizeof one);
}
