// The preview's player on 1920 x 1080 movies of our own writer: every codec the program
// writes, at its default options (a key frame every 30 frames for MPEG-4 and H.264, every
// frame a key frame for the others), and H.264 with a key frame only every 300 frames.
//
//   - seek: 20 seeks to frames in a fixed random order, one every 100 ms, each from the
//     call to its frame on screen; against ffmpeg's own seek to the same frames in the same
//     run (`ffmpeg -benchmark -ss T -i movie -frames:v 1 -f null -`: its real time, which
//     leaves out starting the program and opening the file; its default threads);
//   - step back: 60 steps back from the last frame (across two key frames at the default
//     interval), one every 100 ms, each from the click to its frame on screen;
//   - playback at the movie's 30 fps drawn into a window on Qt's offscreen platform: the
//     frames passed over because they would have come late, and the CPU the process uses
//     (all threads) as a share of one core;
//   - the longest the GUI thread was held at once through all of the above: one call into
//     the player, or one event it handled (a frame arriving, a timer, a paint).
//
//   preview_bench [folder] [frames] [codes]
//       (default: the system's temporary folder, 300 frames, every codec; codes, e.g.
//       "FFV1,H264", measures the movies of those codecs alone)
//
// Goals: step back and seek under one frame period (33 ms) for every codec at its default
// key-frame interval; no frame dropped in playback; the GUI thread never held over 100 ms,
// whatever the key-frame interval.

#include <sys/resource.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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
constexpr int kSeeks = 20;
constexpr int kStepsBack = 60;
constexpr int kPaceMs = 100;  // between two seeks or steps, as a quick hand clicks

double sinceMs(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Times every event the GUI thread handles, outermost only.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread() || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        const auto start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        longest = std::max(longest, sinceMs(start));
        --depth_;
        return result;
    }
    // A call into the player made by the benchmark itself, timed the same way.
    template <class Call>
    void timed(Call&& call) {
        const auto start = Clock::now();
        call();
        longest = std::max(longest, sinceMs(start));
    }

    double longest = 0;

  private:
    int depth_ = 0;
};

// Handles events until the device shows frame n; false after 60 s without.
bool waitShown(const MovieDevice& device, int64_t n) {
    QTimer wake;  // a bound on each wait for an event
    wake.start(50);
    const QDeadlineTimer deadline(60000);
    while (device.ShownFrame() != n) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Times {
    double sum = 0;
    double worst = 0;
    int count = 0;
    void add(double ms) {
        sum += ms;
        worst = std::max(worst, ms);
        ++count;
    }
    double mean() const { return count > 0 ? sum / count : 0; }
};

// ffmpeg's real time for a seek to frame n and its decoding; negative where it failed.
double ffmpegSeekMs(const QString& movie, int n) {
    const QString at = QString::number(n / 30.0, 'f', 6);
    const ProgramResult r = RunProgram(
        QStringLiteral("ffmpeg"), {"-nostdin", "-hide_banner", "-loglevel", "info", "-benchmark",
                                   "-ss", at, "-i", movie, "-frames:v", "1", "-f", "null", "-"});
    static const QRegularExpression rtime(QStringLiteral("bench: utime=.* rtime=([0-9.]+)s"));
    const QRegularExpressionMatch match = rtime.match(QString::fromUtf8(r.err));
    if (!r.finished || r.exitCode != 0 || !match.hasMatch())
        return -1;
    return match.captured(1).toDouble() * 1000;
}

void benchMovie(TimedApplication& app, const char* name, const AVICOMPRESSOPTIONS& options,
                const QString& folder, int frames) {
    const QString movie = QDir(folder).filePath(QStringLiteral("preview_bench.avi"));
    std::vector<QImage> pictures;
    for (int k = 0; k < 30; ++k)
        pictures.push_back(SmoothFrame(kWidth, kHeight, k));
    const std::string error = WriteTestMovie(movie.toStdString(), options, frames,
                                             [&](int k) { return pictures[k % 30]; });
    if (!error.empty()) {
        std::printf("%-28s not written: %s\n", name, error.c_str());
        return;
    }
    std::vector<int> targets;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> frame(0, frames - 1);
    for (int i = 0; i < kSeeks; ++i)
        targets.push_back(frame(random));
    Times ffmpeg;
    for (int n : targets)
        ffmpeg.add(ffmpegSeekMs(movie, n));

    QWidget window;
    window.resize(kWidth, kHeight);
    window.show();
    MovieDevice device(movie.toStdString(), &window);
    QTest::qWait(200);
    app.longest = 0;
    bool shown = true;

    Times seek;
    for (int n : targets) {
        const auto start = Clock::now();
        app.timed([&] { device.Seek(n); });
        shown = shown && waitShown(device, n);
        seek.add(sinceMs(start));
        QTest::qWait(kPaceMs);
    }
    Times back;
    app.timed([&] { device.Seek(frames - 1); });
    shown = shown && waitShown(device, frames - 1);
    QTest::qWait(kPaceMs);
    for (int i = 1; i <= std::min(kStepsBack, frames - 1); ++i) {
        const auto start = Clock::now();
        app.timed([&] { device.Step(-1); });
        shown = shown && waitShown(device, frames - 1 - i);
        back.add(sinceMs(start));
        QTest::qWait(kPaceMs);
    }

    app.timed([&] { device.Seek(0); });
    shown = shown && waitShown(device, 0);
    QTest::qWait(200);
    const int64_t droppedBefore = device.DroppedFrames();
    const double cpuStart = cpuMilliseconds();
    QElapsedTimer wall;
    wall.start();
    app.timed([&] { device.Play(); });
    while (device.Mode() == mpPlaying)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpuShare = (cpuMilliseconds() - cpuStart) / static_cast<double>(wall.elapsed());

    std::printf(
        "%-28s seek %6.1f ms, worst %6.1f (ffmpeg %6.1f, worst %6.1f: %5.2fx)  "
        "step back %5.1f ms, worst %6.1f  playback %lld of %d dropped, %3.0f%% of a core  "
        "GUI held %5.1f ms at most%s\n",
        name, seek.mean(), seek.worst, ffmpeg.mean(), ffmpeg.worst, seek.mean() / ffmpeg.mean(),
        back.mean(), back.worst, static_cast<long long>(device.DroppedFrames() - droppedBefore),
        frames, cpuShare * 100, app.longest, shown ? "" : "  (A FRAME NEVER CAME)");
    QFile::remove(movie);
    QFile::remove(movie + QStringLiteral(".ini"));
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TimedApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int frames = argc > 2 ? std::max(2, std::atoi(argv[2])) : 300;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QStringList codes = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(',') : QStringList();
    const auto chosen = [&](FOURCC fcc) {
        return codes.isEmpty() || codes.contains(QString::fromStdString(FourccText(fcc)).trimmed());
    };
    std::printf("%d frames of %d x %d at 30 fps\n", frames, kWidth, kHeight);
    for (const CodecRow& row : AllCodecs()) {
        if (CodecInstalled(row) && chosen(row.fcc))
            benchMovie(app, row.name, OptionsFor(row.fcc), folder, frames);
    }
    const FOURCC h264 = mmioFOURCC('H', '2', '6', '4');
    if (const CodecRow* row = FindCodec(h264);
        row != nullptr && CodecInstalled(*row) && chosen(h264)) {
        benchMovie(app, "H.264, key frame every 300", OptionsFor(h264, AVICOMPRESSF_KEYFRAMES, 300),
                   folder, frames);
    }
    return 0;
}
