/*
 * Runs a test body in a forked child and brings its text back through a pipe, so that whatever the
 * body changes about its process ends with the child. RunInChild does the fork, the reading and
 * the wait; the other two hand it a lambda that first changes the mounts or the user, and that
 * returns a skip text instead of running the body when a step is refused.
 */
#include "tests/support/child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/files/unique_fd.h"

namespace {

std::string skipReport(const std::string& what) {
    return "skip: " + what + ": " + std::strerror(errno);
}

}  // namespace

std::string RunInChild(const std::function<std::string()>& body) {
    int ends[2];
    if (::pipe(ends) != 0)
        return "pipe failed";
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        readEnd.Close();
        std::string report;
        try {
            report = body();
        } catch (const std::exception& e) {
            report = std::string("exception: ") + e.what();
        }
        // A short or failed write becomes exit code 1, which the parent turns into its failure
        // line. _exit skips the exit handlers and stdio buffers inherited from the test process,
        // which would otherwise run and be flushed twice.
        const bool sent = ::write(writeEnd.Get(), report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    // read gives 0 only once no process holds the write end, so with this copy still open the loop
    // below would never end.
    writeEnd.Close();
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd.Get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        report.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "\n(child process failed)";
    return report;
}

std::string RunOnSmallDisk(const std::string& folder, const std::string& size,
                           const std::function<std::string()>& body) {
    return RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0)
            return skipReport("unshare(CLONE_NEWNS)");
        // Where / is a shared mount, the tmpfs would otherwise spread back to the namespace the
        // child came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return skipReport("making the mounts private");
        const std::string options = "size=" + size;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return skipReport("mount -t tmpfs -o " + options);
        return body();
    });
}

std::string RunAsNobody(const std::function<std::string()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        return "skip: there is no user nobody";
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return RunInChild([&] {
        // The user goes last: once root is given up, the groups can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return skipReport("cannot become nobody");
        return body();
    });
}
