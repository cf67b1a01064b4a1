// A movie writer in a process of its own, for the tests of movies that end badly.
//
//   avi_writer_child hold <settings> <movie> <fourcc> <width> <height> <frames>
//     Writes that many frames (DetailedFrame), reporting "written <n>" after each, then
//     reports "holding" and waits, the movie open, until it is killed.
//
//   avi_writer_child cut <settings> <movie> <fourcc> <width> <height> <frames> <bytes>
//     As hold, but the first write that would take a regular file past that many bytes
//     puts in the bytes up to there and then kills the process (SIGKILL), as a kill in the
//     middle of writing a frame would leave the movie.
//
//   avi_writer_child fulldisk <folder> <size> <fourcc> <width> <height> <copy> [<spare>]
//     Mounts a tmpfs of that size on the folder (run it as root in a private mount
//     namespace: unshare --mount), takes <spare> bytes of it with a file of its own (none
//     when not given), writes frames into <folder>/full.avi until one fails, deletes its
//     own file again (room made), closes the movie and copies it to <copy>. Reports
//     "failed-at <n>", "write-error <text>" and "close-error <text>".
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "avi/AVIHaLobster.h"
#include "tests/support/avi_movie.h"
#include "tests/support/test_frames.h"

// Where "cut" ends the process: a file offset, or -1. Our own write() below stands in for
// the C library's in this program (the movie writer is linked in), so the cut falls at the
// same byte on every file system, whatever the kernel does with file size limits.
std::atomic<long long> cutAt{-1};

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    const long long limit = cutAt.load();
    struct stat st {};
    if (limit >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at + static_cast<long long>(size) > limit) {
            if (at < limit)
                ::syscall(SYS_write, fd, data, static_cast<size_t>(limit - at));
            ::kill(::getpid(), SIGKILL);
        }
    }
    return ::syscall(SYS_write, fd, data, size);
}

namespace {

FOURCC fourcc(std::string text) {
    text.resize(4, ' ');
    return mmioFOURCC(text[0], text[1], text[2], text[3]);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int hold(char** argv) {
    const std::string settings = argv[2];
    const int width = std::atoi(argv[5]);
    const int height = std::atoi(argv[6]);
    const int frames = std::atoi(argv[7]);
    AviStartup(settings);
    StoreCompressOptions(settings, OptionsFor(fourcc(argv[4])));
    TAviMovie movie;
    AviCreate(argv[3], width, height, false, movie);
    if (!movie.Opened) {
        say("create-error " + AviErrorText);
        return 1;
    }
    for (int k = 0; k < frames; ++k) {
        AviWriteFrame(movie, DetailedFrame(width, height, k), k);
        if (AviResult != AVIERR_OK) {
            say("write-error " + AviErrorText);
            return 1;
        }
        say("written " + std::to_string(k + 1));
    }
    say("holding");
    for (;;)
        std::getchar();
}

int cut(char** argv) {
    cutAt.store(std::atoll(argv[8]));
    return hold(argv);
}

int fullDisk(char** argv) {
    const std::string folder = argv[2];
    const std::string size = std::string("size=") + argv[3];
    const int width = std::atoi(argv[5]);
    const int height = std::atoi(argv[6]);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) {
        std::perror("mount");
        return 2;
    }
    const std::string spare = folder + "/spare";
    std::ofstream(spare) << std::string(argv[8] != nullptr ? std::atoi(argv[8]) : 0, 's');
    const std::string settings = folder + "/pikrova.ini";
    AviStartup(settings);
    StoreCompressOptions(settings, OptionsFor(fourcc(argv[4])));
    TAviMovie movie;
    AviCreate(folder + "/full.avi", width, height, false, movie);
    if (!movie.Opened) {
        say("create-error " + AviErrorText);
        return 1;
    }
    for (int k = 0; k < 100000; ++k) {
        AviWriteFrame(movie, DetailedFrame(width, height, k), k);
        if (AviResult != AVIERR_OK) {
            say("failed-at " + std::to_string(k));
            say("write-error " + AviErrorText);
            break;
        }
    }
    std::filesystem::remove(spare);
    AviClose(movie);
    say("close-error " + AviErrorText);
    std::filesystem::copy_file(folder + "/full.avi", argv[7]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 8)
        return hold(argv);
    if (mode == "cut" && argc == 9)
        return cut(argv);
    if (mode == "fulldisk" && (argc == 8 || argc == 9))
        return fullDisk(argv);
    std::fprintf(stderr, "usage: see the head of avi_writer_child.cpp\n");
    return 2;
}
