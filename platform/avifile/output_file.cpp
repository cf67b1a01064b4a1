#include "platform/avifile/output_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/avifile/failure.h"

namespace {

constexpr int kBufferSize = 256 * 1024;
constexpr auto kSyncInterval = std::chrono::seconds(1);

// The cause of a failed write to a file that was deleted meanwhile.
const char* const kFileDeleted = "ファイルが削除されました";

}  // namespace

OutputFile::OutputFile(std::string fileName, UniqueFd fd, std::string createdPath)
    : fileName_(std::move(fileName)), fd_(std::move(fd)), createdPath_(std::move(createdPath)) {}

OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& fileName) {
    // Never waits: a FIFO or device of that name must not hold the program up.
    constexpr int kWrite = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    std::string createdPath = fileName;
    int fd = ::open(fileName.c_str(), kWrite | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        // An existing file, or a symbolic link, which O_EXCL never follows. A link to nothing
        // gets its target created, as the files of an image series do.
        struct stat target {};
        const bool dangling = ::stat(fileName.c_str(), &target) != 0 && errno == ENOENT;
        fd = ::open(fileName.c_str(), kWrite | (dangling ? O_CREAT : 0), 0666);
        std::error_code unknown;
        createdPath = dangling && fd >= 0 ? std::filesystem::read_symlink(
                                                "/proc/self/fd/" + std::to_string(fd), unknown)
                                                .string()
                                          : std::string();
    }
    if (fd < 0)
        Fail(AVIERR_FILEOPEN,
             errno == ENXIO ? "通常のファイルではありません" : CauseOfAvError(AVERROR(errno)));
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail(AVIERR_FILEOPEN, CauseOfAvError(AVERROR(errno)));
    if (!S_ISREG(st.st_mode))
        Fail(AVIERR_FILEOPEN, "通常のファイルではありません");
    return std::unique_ptr<OutputFile>(
        new OutputFile(fileName, std::move(owned), std::move(createdPath)));
}

AVIOContext* OutputFile::Begin() {
    if (::ftruncate(fd_.Get(), 0) != 0)
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr)
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, writePacket, seek);
    if (io == nullptr) {
        av_free(buffer);
        Fail(AVIERR_MEMORY, CauseOfAvError(AVERROR(ENOMEM)));
    }
    io_.reset(io);
    committedEnd_ = 0;
    position_ = 0;
    held_ = false;
    lastSync_ = std::chrono::steady_clock::now();
    sync_ = std::make_unique<BackgroundSync>(fd_.Get());
    return io;
}

int OutputFile::writePacket(void* opaque, uint8_t* buf, int size) {
    return static_cast<OutputFile*>(opaque)->write(buf, size);
}

int OutputFile::write(const uint8_t* data, int size) {
    constexpr int kIdBytes = static_cast<int>(sizeof(heldId_));
    if (held_ && position_ < committedEnd_ + kIdBytes && position_ + size > committedEnd_) {
        // Written over: the id goes in first, so that the new bytes land on what they replace.
        if (const int error = putBackHeldId(); error != 0)
            return error;
    } else if (!held_ && position_ == committedEnd_ && size >= kIdBytes) {
        std::copy_n(data, kIdBytes, heldId_.begin());
        static constexpr uint8_t kJunk[] = {'J', 'U', 'N', 'K'};
        if (const int error = writeAll(kJunk, kIdBytes); error != 0)
            return error;
        held_ = true;
        data += kIdBytes;
        size -= kIdBytes;
    }
    return writeAll(data, size);
}

int OutputFile::writeAll(const uint8_t* data, int size) {
    while (size > 0) {
        const ssize_t n = ::write(fd_.Get(), data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        data += n;
        size -= static_cast<int>(n);
        position_ += n;
    }
    return 0;
}

int64_t OutputFile::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<OutputFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd_.Get(), &st) == 0 ? st.st_size : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_.Get(), offset, whence & ~AVSEEK_FORCE);
    if (at < 0)
        return AVERROR(errno);
    self->position_ = at;
    return at;
}

int OutputFile::putBackHeldId() {
    if (!held_)
        return 0;
    ssize_t n = 0;
    do {
        n = ::pwrite(fd_.Get(), heldId_.data(), heldId_.size(), committedEnd_);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(heldId_.size()))
        return AVERROR(n < 0 ? errno : EIO);
    held_ = false;
    return 0;
}

void OutputFile::failWrite(const std::string& cause) {
    // Cut off a frame that got into the file only in part, so that the file ends with
    // whole frames.
    held_ = false;
    if (::ftruncate(fd_.Get(), committedEnd_) == 0 &&
        ::lseek(fd_.Get(), committedEnd_, SEEK_SET) == committedEnd_)
        position_ = committedEnd_;
    Fail(AVIERR_FILEWRITE, cause);
}

void OutputFile::Reserve(int64_t bytes) {
    if (!reserving_)
        return;
    // A failing reservation may keep part of the room: Finish gives back all of it.
    reservedEnd_ = std::max(reservedEnd_, committedEnd_ + bytes);
    int result = 0;
    do {
        result = ::fallocate(fd_.Get(), FALLOC_FL_KEEP_SIZE, committedEnd_, bytes);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
        reserving_ = false;  // the file system cannot: frames go in as they come
    } else {
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
    }
}

void OutputFile::Commit() {
    if (io_->error == 0)
        avio_flush(io_.get());
    if (io_->error != 0)
        failWrite(CauseOfAvError(io_->error));
    if (const int error = sync_->Error(); error != 0)
        failWrite(CauseOfAvError(AVERROR(error)));
    // The file, or its folder, was deleted: what is written goes nowhere.
    struct stat st {};
    if (::fstat(fd_.Get(), &st) == 0 && st.st_nlink == 0)
        failWrite(kFileDeleted);
    if (const int error = putBackHeldId(); error != 0)
        failWrite(CauseOfAvError(error));
    committedEnd_ = avio_tell(io_.get());
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSync_ >= kSyncInterval) {
        lastSync_ = now;
        sync_->Request();
    }
}

void OutputFile::Finish() {
    Commit();
    // The room kept beyond the end is not needed any more; whether it is given back does
    // not matter. (The muxer's last write need not be at the end: it patches the header.)
    struct stat st {};
    if (::fstat(fd_.Get(), &st) == 0 && reservedEnd_ > st.st_size) {
        ::fallocate(fd_.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size,
                    reservedEnd_ - st.st_size);
    }
    sync_.reset();
    if (::fsync(fd_.Get()) != 0)
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
    if (!fd_.Close())
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
}

void OutputFile::Abandon() noexcept {
    sync_.reset();
    if (!createdPath_.empty())
        ::unlink(createdPath_.c_str());
    else if (Begun())
        ::unlink(fileName_.c_str());
    fd_.Close();
}
