#include "platform/files/frame_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/errors/error.h"
#include "platform/files/sigpipe_hold.h"
#include "platform/files/unique_fd.h"

namespace {

// Writes every byte of the pieces, in order, resuming after short writes; false on an
// error.
bool writeAll(int fd, std::vector<iovec>& pieces) {
    size_t next = 0;
    while (next < pieces.size()) {
        const int count = static_cast<int>(std::min<size_t>(pieces.size() - next, IOV_MAX));
        const ssize_t written = ::writev(fd, &pieces[next], count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<size_t>(written);
        while (next < pieces.size() && left >= pieces[next].iov_len) {
            left -= pieces[next].iov_len;
            ++next;
        }
        if (left > 0) {
            pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + left;
            pieces[next].iov_len -= left;
        }
    }
    return true;
}

enum class Existing { None, File, Other };

Existing existingUnder(const std::string& fileName) {
    struct stat st {};
    if (::lstat(fileName.c_str(), &st) != 0)
        return Existing::None;
    return S_ISREG(st.st_mode) ? Existing::File : Existing::Other;
}

std::string partFileName(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    return folder + ".pikrova-" + std::to_string(::getpid()) + ".part";
}

}  // namespace

void WriteFrameFile(const std::string& fileName, std::vector<iovec> pieces) {
    // A FIFO whose reader quits fails the write; it does not end the program.
    const SigpipeHold pipeWrites;
    const Existing existing = existingUnder(fileName);
    // A name that the user made something other than a plain file is written through.
    const bool inPlace = existing == Existing::Other;
    // The rename needs only the folder: a file the user may not write is refused here, as
    // writing it in place would be.
    if (existing == Existing::File &&
        ::faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) != 0)
        throw Error("ファイル " + fileName + " を作成できません");
    const std::string target = inPlace ? fileName : partFileName(fileName);
    const int noLink = inPlace ? 0 : O_NOFOLLOW;
    // Opened without waiting: a FIFO with no reader (ENXIO) or a device that is not ready is
    // refused at once. The frame then goes to whoever opened it at the pace they read it.
    UniqueFd file(::open(target.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | noLink,
                         0666));
    const int flags = file.Valid() ? ::fcntl(file.Get(), F_GETFL) : -1;
    if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        throw Error("ファイル " + fileName + " を作成できません");
    }
    const bool written = writeAll(file.Get(), pieces);
    if (!file.Close() || !written) {
        // Beside the name, the old frame stays as it was; in place it has lost its bytes.
        ::unlink(target.c_str());
        throw Error("ストリームへの書き込みエラー");
    }
    if (!inPlace && ::rename(target.c_str(), fileName.c_str()) != 0) {
        ::unlink(target.c_str());
        throw Error("ファイル " + fileName + " を作成できません");
    }
}
