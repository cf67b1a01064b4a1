// The preview's player on 1920 x 1080 movies of our own writer, one intra codec (every
// frame a key frame) and one inter codec (a key frame every 30 frames) at least:
//
//   - seek to a frame: the mean and the worst of 60 seeks to frames in a fixed random
//     order, against ffmpeg's own time per frame decoding the whole movie (ffmpeg -f null,
//     one decoder thread like ours, measured in the same run);
//   - playback at the movie's 30 fps, drawn into a window on Qt's offscreen platform: the
//     CPU the process uses (all threads) as a share of one core, and the frames that were
//     passed over because they would have come late.
//
//   preview_bench [folder] [frames]    (default: the system's temporary folder, 300)
//
// Goals: a seek under one frame period (33 ms) for intra codecs; playback without dropped
// frames, below 25% of one core for an intra codec.

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "platform/avifile/codec_table.h"
#include "platform/media/movie_device.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double sinceMs(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ffmpeg's wall time per frame decoding the whole movie with one thread.
double ffmpegMsPerFrame(const QString& movie, int frames) {
    const auto start = Clock::now();
    const ProgramResult r = RunProgram(
        QStringLiteral("ffmpeg"), {"-v", "error", "-threads", "1", "-i", movie, "-f", "null", "-"});
    if (!r.finished || r.exitCode != 0)
        return -1;
    return sinceMs(start) / frames;
}

void benchCodec(const CodecRow& row, const QString& folder, int frames) {
    const QString movie = QDir(folder).filePath(QStringLiteral("preview_bench.avi"));
    std::vector<QImage> pictures;
    for (int k = 0; k < 30; ++k)
        pictures.push_back(SmoothFrame(kWidth, kHeight, k));
    const std::string error = WriteTestMovie(movie.toStdString(), row.fcc, frames,
                                             [&](int k) { return pictures[k % 30]; });
    if (!error.empty()) {
        std::printf("%-24s not written: %s\n", row.name, error.c_str());
        return;
    }
    const double ffmpegMs = ffmpegMsPerFrame(movie, frames);

    double seekSum = 0;
    double seekMax = 0;
    constexpr int kSeeks = 60;
    {
        MovieDevice device(movie.toStdString(), nullptr);
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> frame(0, frames - 1);
        for (int i = 0; i < kSeeks; ++i) {
            const int target = frame(random);
            const auto start = Clock::now();
            device.Seek(target);
            const double ms = sinceMs(start);
            seekSum += ms;
            seekMax = std::max(seekMax, ms);
        }
    }

    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    MovieDevice device(movie.toStdString(), &window);
    QTest::qWait(200);
    const double cpuStart = cpuMilliseconds();
    QElapsedTimer wall;
    wall.start();
    device.Play();
    while (device.Mode() == mpPlaying)
        QTest::qWait(5);
    const double cpuShare = (cpuMilliseconds() - cpuStart) / static_cast<double>(wall.elapsed());

    std::printf(
        "%-24s seek mean %6.1f ms  worst %6.1f ms  (%5.2fx ffmpeg's %5.1f ms/frame)  "
        "playback %5.1f%% of a core, %lld of %d frames dropped, %.2f s\n",
        row.name, seekSum / kSeeks, seekMax, (seekSum / kSeeks) / ffmpegMs, ffmpegMs,
        cpuShare * 100, static_cast<long long>(device.DroppedFrames()), frames,
        wall.elapsed() / 1000.0);
    QFile::remove(movie);
    QFile::remove(movie + QStringLiteral(".ini"));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%d frames of %d x %d at 30 fps\n", frames, kWidth, kHeight);
    for (const char* code : {"MJPG", "FMP4", "H264"}) {
        const CodecRow* row = FindCodec(mmioFOURCC(code[0], code[1], code[2], code[3]));
        if (row != nullptr && CodecInstalled(*row))
            benchCodec(*row, folder, frames);
    }
    return 0;
}
