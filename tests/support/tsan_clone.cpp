// Linked into the test executables of the ThreadSanitizer build only (PIKROVA_TSAN), never
// into the program. QProcess (Qt's forkfd) starts a program with clone() with the flags of
// vfork (CLONE_VM | CLONE_VFORK): the child shares the parent's memory until it calls
// execve. ThreadSanitizer's interceptor of clone takes every clone for a fork and sets up
// its state anew in the child, which fails its own check there ("CHECK failed:
// tsan_rtl.cpp: ((!thr->slot)) != (0)") and ends the test. This definition takes the place
// of that interceptor (a weak symbol) and calls the C library's clone straight away: the
// vfork child runs on the state of its parent's thread, which waits meanwhile, and only
// execs. The tests that start programs (ffmpeg, ffprobe, python with PIL, the clipboard
// owners) need it; no thread of ours is started with clone().
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    // The optional arguments, read as the C library's clone reads them: only where the
    // flags ask for them (an unread one is passed on untouched).
    va_list rest;
    va_start(rest, argument);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const auto libcClone = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    return libcClone(function, stack, flags, argument, parentTid, tls, childTid);
}
