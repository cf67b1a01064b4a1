#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Pikrova_mainunit.h"
#include "platform/process/background_job.h"

// One recording: its output and the writer that puts its frames into it. The window creates
// it at the start of a recording and owns it; nothing else holds it.
//
// Threads: the window's thread calls every member. The writer's work runs on a thread of its
// own, one piece at a time and each after the one before has ended: the write of a frame
// (reading FrameImage and writing the output), and last the finish of the output. The window
// leaves FrameImage alone while a write runs and takes each write's outcome before it starts
// the next.
//
// Every end finishes the output exactly once, after the last frame's write has ended: Finish
// (the end of the recording: "4,出力終了", the close box, a termination signal), the
// destructor (a window destroyed without ending its recording), or, when the process ends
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

    // Waits for the write in flight, then finishes the output on the writer's thread; once
    // only (later calls do nothing). Throws the finish's failure, else that of the write.
    void Finish();

  private:
    static void finishAtExit();

    const TOutputKind kind_;
    BackgroundJob write_;
    uint64_t writes_ = 0;
    bool finished_ = false;
};
