#include "platform/clipboard/fd_wait.h"

#include <poll.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdint>

#include "platform/process/background_job.h"

namespace {

// Counts the calls of AbandonWaits; a wait that sees it change was abandoned.
uint64_t abandoned = 0;

// Waits in poll, without an event; with timeout 0 it only looks.
bool Poll(int fd, WaitClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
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
    if (!OnApplicationThread() || WaitClock::now() >= deadline) {
        return Poll(fd, deadline);
    }
    const uint64_t generation = abandoned;
    if (Poll(fd, WaitClock::now())) {
        // The windows answer also while the descriptor never stops being readable.
        QCoreApplication::processEvents();
        return abandoned == generation && Poll(fd, WaitClock::now());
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
    while (!readable && !expired && abandoned == generation) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return abandoned == generation && Poll(fd, WaitClock::now());
}

bool WaitForWork(const std::function<void()>& work) {
    if (!OnApplicationThread()) {
        work();
        return true;
    }
    const uint64_t generation = abandoned;
    QAbstractEventDispatcher* const dispatcher = QThread::currentThread()->eventDispatcher();
    BackgroundJob job;
    // A wake-up before the wait below begins ends that wait too.
    job.Start(work, [dispatcher] { dispatcher->wakeUp(); });
    do {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } while (!job.Ended());
    job.Take();
    return abandoned == generation;
}

void AbandonWaits() {
    ++abandoned;
}
