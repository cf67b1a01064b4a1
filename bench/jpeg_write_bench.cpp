// What one frame costs through WriteJpegFrame (taking the frame, compressing it into
// memory, writing the file), against libjpeg-turbo compressing the same pixels directly
// with the same settings into its own memory destination plus one plain write() of the
// result, in the same run.
//
//   jpeg_write_bench [folder] [rounds]    (default: the system's temporary folder, 9)
//
// One 1920x1080 and one 3840x2160 frame of soft gradients (content like a desktop's), at
// quality 75. The two sides take turns frame by frame (20 frames of 1080p and 5 of 2160p
// per round each); the quickest frame of each side counts, so that other load on the
// machine weighs on neither alone, and the medians are shown beside.
// Goal: at most 1.1 times the baseline's time per frame.

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Pikrova_mainunit.h"
#include "app/jpeg_output.h"
#include "bench/libjpeg_baseline.h"
#include "jpeg/JPEGQualityunit.h"
#include "tests/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kQuality = 75;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The baseline: libjpeg-turbo directly, then the file created, written in one write() and
// closed. Returns the file's size.
size_t directlyThroughLibjpeg(const QImage& frame, const std::string& path) {
    const DirectJpeg jpeg = CompressDirectly(frame, kQuality, false);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, jpeg.bytes.get(), jpeg.size) != static_cast<ssize_t>(jpeg.size) ||
        ::close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return jpeg.size;
}

void throughTheModule(const QImage& frame, const std::string& path) {
    MainUnit().FrameImage = frame;
    WriteJpegFrame(path);
}

// Milliseconds that one call of write takes.
template <class Write>
double timed(Write&& write) {
    const auto start = Clock::now();
    write();
    return milliseconds(Clock::now() - start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder =
        (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()).toStdString();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    Pikrova_mainunit_Startup();
    JpegQuality = kQuality;
    const std::string ours = folder + "/jpeg_write_bench_ours.jpg";
    const std::string theirs = folder + "/jpeg_write_bench_libjpeg.jpg";

    std::printf("per frame, quality %d      ours    libjpeg   ratio   file size\n", kQuality);
    bool met = true;
    const struct { int width, height, frames; } sizes[] = {{1920, 1080, 20}, {3840, 2160, 5}};
    for (const auto& s : sizes) {
        const QImage frame = SmoothFrame(s.width, s.height, 0);
        // Both once beforehand: buffers grown, file names created, caches warm.
        throughTheModule(frame, ours);
        const size_t bytes = directlyThroughLibjpeg(frame, theirs);
        std::vector<double> ourTimes;
        std::vector<double> theirTimes;
        for (int round = 0; round < rounds * s.frames; ++round) {
            ourTimes.push_back(timed([&] { throughTheModule(frame, ours); }));
            theirTimes.push_back(timed([&] { directlyThroughLibjpeg(frame, theirs); }));
        }
        const double best = *std::min_element(ourTimes.begin(), ourTimes.end());
        const double bestBaseline = *std::min_element(theirTimes.begin(), theirTimes.end());
        const double ratio = best / bestBaseline;
        met = met && ratio <= 1.1;
        std::printf("%4d x %4d  quickest %8.2f %8.2f ms %6.3fx %9zu bytes\n", s.width, s.height,
                    best, bestBaseline, ratio, bytes);
        std::printf("             median   %8.2f %8.2f ms %6.3fx\n", median(ourTimes),
                    median(theirTimes), median(ourTimes) / median(theirTimes));
    }
    ::unlink(ours.c_str());
    ::unlink(theirs.c_str());
    Pikrova_mainunit_Shutdown();
    std::printf("\ngoal: at most 1.1 x libjpeg-turbo directly plus one write: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
