// The resident memory of long recordings: for each output kind, a recording of 1920x1080
// pictures through the main window's tick (tests/support/long_recording.h), with the
// process's resident memory read after the first 100 frames and after the last.
//
//   recording_memory_bench [folder] [frames]
//
// Files go to a temporary folder inside the folder (default the system's temporary one);
// frame files are deleted as they come, the movie at the end. frames defaults to the soak
// test's 5000. Runs on Qt's offscreen platform with its in-process clipboard.
// Goal: the memory grows by less than 5 MB from frame 100 to the last.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/frame_names.h"
#include "tests/support/long_recording.h"

namespace {

constexpr int kFirstFrames = 100;

// VmRSS of /proc/self/status in kB; -1 when it cannot be read.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kilobytes = -1;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

struct Figures {
    long afterFirst = -1;
    long afterLast = -1;
    double millisecondsPerFrame = 0;
};

// One recording of the output into a temporary folder inside folder; false when a frame
// went missing or the recording did not start.
bool Measure(const SoakOutput& output, const QString& folder, int frames, Figures& figures) {
    QTemporaryDir dir(folder + QStringLiteral("/recording_memory_bench-XXXXXX"));
    if (!dir.isValid())
        return false;
    LongRecording recording(dir.path());
    if (!recording.Start(output))
        return false;
    const bool series = OutputKindOf(output.fileName) != okAvi;
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < frames; ++k) {
        if (!recording.Record(k))
            return false;
        if (series)
            QFile::remove(recording.FrameFile(k));
        if (k + 1 == kFirstFrames)
            figures.afterFirst = ResidentKilobytes();
    }
    figures.afterLast = ResidentKilobytes();
    figures.millisecondsPerFrame =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
            .count() /
        frames;
    recording.End();
    return recording.Problems().isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int frames = argc > 2 ? std::atoi(argv[2]) : kSoakFrames;
    if (frames <= kFirstFrames) {
        std::fprintf(stderr, "frames must be more than %d\n", kFirstFrames);
        return 2;
    }
    std::printf("%-14s %14s %14s %12s %10s\n", "output", "RSS@100 (kB)", "RSS@last (kB)",
                "growth (kB)", "ms/frame");
    int failures = 0;
    for (const SoakOutput& output : SoakOutputs()) {
        Figures figures;
        if (!Measure(output, folder, frames, figures)) {
            std::printf("%-14s failed\n", output.name);
            ++failures;
            continue;
        }
        std::printf("%-14s %14ld %14ld %12ld %10.1f\n", output.name, figures.afterFirst,
                    figures.afterLast, figures.afterLast - figures.afterFirst,
                    figures.millisecondsPerFrame);
        std::fflush(stdout);
    }
    std::printf("(%d frames of 1920x1080 each; goal: growth under 5120 kB)\n", frames);
    return failures == 0 ? 0 : 1;
}
