#pragma once

#include <chrono>
#include <functional>

using WaitClock = std::chrono::steady_clock;

// The one place where the clipboard backends wait: for another program (an owner's answer,
// the next bytes of a transfer, the compositor's round trip) and for work on a thread of its
// own (a picture's decode; the clipboard watcher's cut of a frame). Every wait for another program
// has a deadline, which the callers take from the bounds in selection_source.h: kOwnerAnswerTime
// for each answer, kTransferTime for a whole transfer.
//
// On the thread of the running Qt application the wait processes pending events, so the
// windows keep answering (clicks, repaints, the close box) while an owner is slow. Any
// handler may then run in the middle of a backend call: the callers keep the clipboard from
// being entered again meanwhile (clipboard.cpp), and a handler that makes the wait
// pointless (the end of the recording it reads for) abandons it (AbandonWaits). Elsewhere
// (no application, another thread: the clipboard thread, clipboard_thread.h) the wait blocks
// in poll, which AbandonWaits from any thread wakes.

// Waits until the file descriptor has something to read (or is closed) or the deadline
// passes; true in the first case. Interrupted waits go on. A deadline that has passed only
// looks whether the descriptor is readable now, and processes no event. A descriptor readable
// at once processes the pending events first: the windows answer also while another program
// keeps the descriptor busy; and a caller that waits for more than readability (an answer
// among other events) applies its deadline itself, as that wait may never come. False at
// once, as if the deadline had passed, for a wait abandoned while it waited.
bool WaitReadable(int fd, WaitClock::time_point deadline);

// Runs the work on a thread of its own and waits for its end, on the application's thread
// processing events as WaitReadable does: the events pending at the start are handled however
// short the work, and the windows answer for as long as it takes. Elsewhere the work runs on
// the calling thread. The work is always waited for to its end (it is never cut short, so
// nothing it uses may go meanwhile); the result is false when the wait was abandoned
// meanwhile, true otherwise. An exception of the work is thrown again here.
bool WaitForWork(const std::function<void()>& work);

// How many times waits were abandoned so far: a caller that compares it before and after a
// failed wait learns whether its deadline passed or the wait was abandoned.
uint64_t AbandonedWaits();

// Ends every wait in progress, on any thread, as if its deadline had passed; waits that begin
// afterwards wait as ever. Safe from any thread.
void AbandonWaits();
