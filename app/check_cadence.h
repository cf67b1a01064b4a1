#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class QTimer;

// Keeps the clipboard checks of a recording kFrameCheckInterval apart from start to start:
// a check that processes a frame turns the timer off while it works, and the next check
// then comes kFrameCheckInterval after this one began, not after it ended.
inline constexpr std::chrono::milliseconds kFrameCheckInterval{100};

class CheckCadence {
  public:
    // Milliseconds on a steady clock.
    using Clock = std::function<int64_t()>;

    // The steady clock of the system.
    CheckCadence();
    // A given clock (tests).
    explicit CheckCadence(Clock clock);

    // Notes that a check begins now, and puts the timer back to the full interval when the
    // previous check shortened it; an active timer then counts the interval from now.
    void Begin(QTimer& timer);

    // Starts the timer for the next check: the rest of the interval since Begin, at least 0.
    void Restart(QTimer& timer) const;

  private:
    Clock clock_;
    int64_t began_ = 0;
};
