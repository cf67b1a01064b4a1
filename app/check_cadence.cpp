/*
 * Times a check from Begin and lets Restart wait only for the rest of the interval: 30 ms of work
 * leaves 70 ms, and 100 ms or more leaves 0.
 */
#include "app/check_cadence.h"

#include <QTimer>
#include <algorithm>

CheckCadence::CheckCadence()
    : CheckCadence([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

CheckCadence::CheckCadence(Clock clock) : clock_(std::move(clock)) {}

void CheckCadence::Begin(QTimer& timer) {
    began_ = clock_();
    // Restart leaves its shortened wait as the timer's interval. An unchanged interval is not set
    // again, since that would restart a running countdown.
    if (timer.intervalAsDuration() != kFrameCheckInterval)
        timer.setInterval(kFrameCheckInterval);
}

void CheckCadence::Restart(QTimer& timer) const {
    const int64_t spent = std::max<int64_t>(0, clock_() - began_);
    timer.start(
        std::chrono::milliseconds(std::max<int64_t>(0, kFrameCheckInterval.count() - spent)));
}
