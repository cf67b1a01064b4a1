/*
 * Keeps SIGPIPE blocked on one thread between construction and destruction; the saved mask belongs
 * to that thread, so the object has to be destroyed on it.
 */
#include "platform/files/sigpipe_hold.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t PipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

SigpipeHold::SigpipeHold() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    const sigset_t pipe = PipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, &mask_);
}

SigpipeHold::~SigpipeHold() {
    const int savedErrno = errno;  // the caller may still read the write's own
    if (!pendingBefore_) {
        const sigset_t pipe = PipeSignal();
        // A zero timeout makes sigtimedwait poll: with no SIGPIPE pending it fails at once with
        // EAGAIN, which ends the loop.
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    errno = savedErrno;
}
