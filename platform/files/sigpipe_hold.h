#pragma once

#include <signal.h>

// While it lives, a write on this thread into a pipe or FIFO whose reader has gone fails with
// EPIPE instead of ending the program with SIGPIPE: the signal is blocked on the thread, and
// one raised meanwhile is taken away before the thread's mask is put back.
class SigpipeHold {
  public:
    SigpipeHold();
    ~SigpipeHold();
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

  private:
    sigset_t mask_;
    bool pendingBefore_ = false;  // one that was pending already is not ours to take
};
