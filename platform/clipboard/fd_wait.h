#pragma once

#include <chrono>

using WaitClock = std::chrono::steady_clock;

// Waits until the file descriptor has something to read (or is closed) or the deadline
// passes; true in the first case. Interrupted waits go on.
bool WaitReadable(int fd, WaitClock::time_point deadline);
