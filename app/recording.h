#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "app/Pikrova_mainunit.h"
#include "platform/process/background_job.h"

// One recording: its output and the writer that puts its frames into it. The window creates
// it at the start of a recording and owns it; nothing else holds it.
//
// Threads: the window's thread calls every member. The writer's work runs on a thread of its
// own, one piece at a time and each after the one before has ended: the write of a frame
// (reading FrameImage and writing the output), and last, on a finishing thread that first
// waits for the write in flight, the finish of the output. The window leaves FrameImage alone
// while a write runs, takes each write's outcome before it starts the next, and never waits
// for the finish: it takes its outcome once told of its end.
//
// Every end finishes the output exactly once, after the last frame's write has ended:
// StartFinish (the end of the recording: "4,出力終了", the close box, a termination signal),
// the destructor (a window destroyed without ending its recording), or, when the process ends
// through exit() with a recording running (a library that gives up, such as Qt's on a lost X
// connection), an exit handler that waits for the frame in flight to be written whole and
// then finishes the output, before the program's static objects and the movie library's own
// exit handler go. The process never ends through exit() while the writer uses the output.
class Recording {
  public:
    // Opens the output of that kind (OpenOutput): throws what that throws, and no recording
    // exists then.
    explicit Recording(TOutputKind kind);
    // Finishes the output unless Finish did; its errors are dropped.
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    TOutputKind Kind() const { return kind_; }

    // Starts the write of FrameImage as frame frameFileName (WriteFrameOutput); ended is
    // called on the writer's thread once it has ended, with the write's number (1 for the
    // first of the recording). Throws std::logic_error while the write before is not taken.
    void StartWrite(const std::string& frameFileName, std::function<void(uint64_t)> ended);
    // The number of the write started last.
    uint64_t LastWrite() const { return writes_; }
    // A write was started whose outcome is not taken.
    bool Writing() const { return write_.Started(); }
    // Writing, and the write has ended.
    bool WriteEnded() const { return write_.Ended(); }
    // Waits for the write started last and takes its outcome: throws what it threw.
    void TakeWrite();

    // Starts the end of the recording on a thread of its own: the write in flight is waited
    // for, then the output finished; ended is called on that thread once both are done. Once
    // only; nothing may be started after it.
    void StartFinish(std::function<void()> ended);
    // StartFinish was called and its work has ended.
    bool FinishEnded() const { return finish_.Ended(); }
    // Waits for the end of the finish (starting it first if it was not), and says how the
    // last write ended (nullptr: well, or there was none) and how the finish did.
    struct Outcome {
        bool lastWrite = false;  // a write's outcome was still to be taken
        std::exception_ptr writeFailure;
        std::exception_ptr finishFailure;
    };
    Outcome TakeFinish();
    // TakeFinish, throwing the finish's failure, else that of the last write.
    void Finish();

  private:
    static void finishAtExit();

    const TOutputKind kind_;
    BackgroundJob write_;
    uint64_t writes_ = 0;
    // The end: the last write's outcome and the output's finish, after StartFinish. Declared
    // last: it goes first, waiting for its work, which waits for the write.
    Outcome outcome_;
    bool finishStarted_ = false;
    bool finishTaken_ = false;
    BackgroundJob finish_;
};
