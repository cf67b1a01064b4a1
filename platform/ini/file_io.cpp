#include "platform/ini/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/errors/error.h"
#include "platform/files/unique_fd.h"

namespace fs = std::filesystem;

namespace {

bool readAll(int fd, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The path to replace: a symbolic link's target, so that the link survives the rename.
fs::path replacedPath(const std::string& fileName) {
    std::error_code ec;
    fs::path real = fs::canonical(fileName, ec);
    return ec ? fs::path(fileName) : real;
}

bool isWritable(const fs::path& path, const struct stat& st) {
    const bool anyWriteBit = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return anyWriteBit && ::access(path.c_str(), W_OK) == 0;
}

// A new file beside the one it will replace, created exclusively; removed again when
// destroyed unless Keep() was called (after the rename, when it is the file).
class TemporaryFile {
  public:
    TemporaryFile(const fs::path& target, mode_t mode) {
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::random_device random;
        for (int attempt = 0; attempt < 100 && !fd_.Valid(); ++attempt) {
            const fs::path candidate = folder / ("." + target.filename().string() + "." +
                                                 std::to_string(random()) + ".tmp");
            fd_ =
                UniqueFd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (fd_.Valid())
                path_ = candidate;
            else if (errno != EEXIST)
                break;
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }

    bool Created() const { return !path_.empty(); }
    const fs::path& Path() const { return path_; }
    UniqueFd& Fd() { return fd_; }
    void Keep() { path_.clear(); }

  private:
    fs::path path_;
    UniqueFd fd_;
};

// Gives the new file the old one's owner and group. Only root, or an owner moving the file
// to one of their own groups, may do so; anyone else keeps the new file as their own, as
// after any replacement by rename, so a refusal is no error.
void keepOwner(int fd, const struct stat& old) {
    if (old.st_uid == ::geteuid() && old.st_gid == ::getegid())
        return;
    const int refused = ::fchown(fd, old.st_uid, old.st_gid);
    static_cast<void>(refused);
}

bool syncFolder(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return false;
    // Some file systems cannot flush a folder; there the rename is as durable as it gets.
    return ::fsync(fd.Get()) == 0 || errno == EINVAL;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& fileName) {
    // Opened without waiting, so that a FIFO without a writer cannot hold the program up;
    // only a regular file is read (a FIFO, socket or device never ends, or never starts).
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    std::string bytes;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !readAll(fd.Get(), bytes))
        return std::nullopt;
    return bytes;
}

void RewriteFileAtomically(const std::string& fileName,
                           const std::function<std::string(const std::string&)>& edit) {
    const Error cannotWrite(fileName + " に書き込めません");
    const fs::path target = replacedPath(fileName);

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        throw cannotWrite;
    std::optional<std::string> oldBytes;
    if (exists) {
        if (!S_ISREG(old.st_mode) || !isWritable(target, old))
            throw cannotWrite;
        // Replacing a file we cannot read would lose what we could not see.
        oldBytes = ReadWholeFile(target.string());
        if (!oldBytes)
            throw cannotWrite;
    }
    const std::string newBytes = edit(oldBytes.value_or(""));

    TemporaryFile temp(target, exists ? 0600 : 0666);
    if (!temp.Created() || !writeAll(temp.Fd().Get(), newBytes))
        throw cannotWrite;
    if (exists) {
        keepOwner(temp.Fd().Get(), old);
        if (::fchmod(temp.Fd().Get(), old.st_mode & 07777) != 0)
            throw cannotWrite;
    }
    if (::fsync(temp.Fd().Get()) != 0 || !temp.Fd().Close())
        throw cannotWrite;
    if (::rename(temp.Path().c_str(), target.c_str()) != 0)
        throw cannotWrite;
    temp.Keep();
    if (!syncFolder(target))
        throw cannotWrite;
}
