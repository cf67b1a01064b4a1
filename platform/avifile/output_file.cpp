#include "platform/avifile/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/avifile/failure.h"

namespace {

constexpr int kBufferSize = 256 * 1024;
constexpr auto kSyncInterval = std::chrono::seconds(1);

}  // namespace

OutputFile::OutputFile(std::string fileName, UniqueFd fd, bool created)
    : fileName_(std::move(fileName)), fd_(std::move(fd)), created_(created) {}

OutputFile::~OutputFile() = default;

std::unique_ptr<OutputFile> OutputFile::Open(const std::string& fileName) {
    bool created = true;
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0)
        Fail(AVIERR_FILEOPEN, CauseOfAvError(AVERROR(errno)));
    UniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        Fail(AVIERR_FILEOPEN, CauseOfAvError(AVERROR(errno)));
    if (!S_ISREG(st.st_mode))
        Fail(AVIERR_FILEOPEN, "通常のファイルではありません");
    return std::unique_ptr<OutputFile>(new OutputFile(fileName, std::move(owned), created));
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
    lastSync_ = std::chrono::steady_clock::now();
    sync_ = std::make_unique<BackgroundSync>(fd_.Get());
    return io;
}

int OutputFile::writePacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<OutputFile*>(opaque);
    while (size > 0) {
        const ssize_t n = ::write(self->fd_.Get(), buf, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        buf += n;
        size -= static_cast<int>(n);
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
    return at < 0 ? AVERROR(errno) : at;
}

void OutputFile::failWrite(int averror) {
    // Cut off a frame that got into the file only in part, so that the file ends with
    // whole frames.
    if (::ftruncate(fd_.Get(), committedEnd_) == 0)
        ::lseek(fd_.Get(), committedEnd_, SEEK_SET);
    Fail(AVIERR_FILEWRITE, CauseOfAvError(averror));
}

void OutputFile::Commit() {
    if (io_->error == 0)
        avio_flush(io_.get());
    if (io_->error != 0)
        failWrite(io_->error);
    if (const int error = sync_->Error(); error != 0)
        failWrite(AVERROR(error));
    committedEnd_ = avio_tell(io_.get());
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSync_ >= kSyncInterval) {
        lastSync_ = now;
        sync_->Request();
    }
}

void OutputFile::Finish() {
    Commit();
    sync_.reset();
    if (::fsync(fd_.Get()) != 0)
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
    if (!fd_.Close())
        Fail(AVIERR_FILEWRITE, CauseOfAvError(AVERROR(errno)));
}

void OutputFile::Abandon() noexcept {
    sync_.reset();
    if (created_ || Begun())
        ::unlink(fileName_.c_str());
    fd_.Close();
}
