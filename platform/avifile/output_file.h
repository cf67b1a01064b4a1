#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/avifile/av_handles.h"
#include "platform/avifile/background_sync.h"
#include "platform/files/unique_fd.h"

// The file a movie goes to: a descriptor of our own under the AVIOContext that the muxer
// writes through. Data are pushed to the file after every frame, so a killed process loses
// nothing it has written, and synced to disk about once a second in the background, so a
// power loss costs about a second of frames while a frame never waits for the disk.
//
// A frame that got into the file only in part must not look whole to whoever reads the movie
// of a killed process: the first four bytes of what each commit adds (the id of the frame's
// chunk) go into the file as "JUNK", which readers skip, and get their own value once all the
// rest is in. (The frame that opens a new part of the file, every GiB or so, follows other
// chunks and is not covered.)
class OutputFile {
  public:
    // Opens the file for writing, creating it if it is missing (also the target of a
    // symbolic link to nothing); an existing file keeps its bytes until Begin(). Throws
    // AviFailure (AVIERR_FILEOPEN) when it cannot be opened or is no regular file; never
    // waits on a FIFO or device.
    static std::unique_ptr<OutputFile> Open(const std::string& fileName);

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    const std::string& FileName() const { return fileName_; }

    // Empties the file and gives the context the muxer writes to (owned here).
    // Throws AviFailure when the file cannot be emptied.
    AVIOContext* Begin();
    bool Begun() const { return io_ != nullptr; }

    // Makes sure that the disk holds room for that many bytes from the end of what was
    // committed, so that writing them cannot fail for want of space (where the file system
    // can reserve room; elsewhere it does nothing). Throws AviFailure (AVIERR_FILEWRITE)
    // when there is no such room; the file and the context stay as they were.
    void Reserve(int64_t bytes);

    // Pushes everything written so far into the file and checks that it got there (that no
    // background sync failed, and that the file was not deleted); asks for a sync when the
    // last one is a second old. Throws AviFailure (AVIERR_FILEWRITE) when it failed: the
    // file is then cut back to what the last successful Commit left, and the context stays
    // failed.
    void Commit();

    // Commits, gives back the room reserved beyond the end, syncs to disk and closes the
    // descriptor. Throws AviFailure on failure.
    void Finish();

    // For a file whose movie was never begun or never got its header: removes it, unless
    // it existed before Open and was never begun (then it stays as it was).
    void Abandon() noexcept;

  private:
    OutputFile(std::string fileName, UniqueFd fd, std::string createdPath);
    static int writePacket(void* opaque, uint8_t* buf, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
    int write(const uint8_t* data, int size);
    int writeAll(const uint8_t* data, int size);
    int putBackHeldId();  // 0 or an AVERROR code
    [[noreturn]] void failWrite(const std::string& cause);

    std::string fileName_;
    UniqueFd fd_;
    std::string createdPath_;  // the file Open created; empty when it existed before
    AvioContextPtr io_;
    int64_t committedEnd_ = 0;
    int64_t position_ = 0;             // where the descriptor writes next
    std::array<uint8_t, 4> heldId_{};  // the first bytes after committedEnd_, when held_
    bool held_ = false;
    bool reserving_ = true;
    int64_t reservedEnd_ = 0;
    std::chrono::steady_clock::time_point lastSync_;
    std::unique_ptr<BackgroundSync> sync_;  // from Begin(); gone before the descriptor
};
