// What one 1920 x 1080 frame costs through AviWriteFrame (the copy into the frame buffer,
// the conversion, the encoder, the muxer and the flush to the file), against the ffmpeg
// command line encoding the same raw frames with the same codec settings, in the same run.
//
//   avi_write_bench [folder] [frames]    (default: the system's temporary folder, 60)
//
// Both sides are timed alike: a process (ffmpeg, or this program in its writer mode, which
// reads each raw frame into a picture and hands it to AviWriteFrame) encodes all frames,
// another a quarter of them; the difference, divided by the frames between, is the cost
// of a frame, without start-up. The writer mode leaves out AviClose, whose sync of the
// whole file to disk ffmpeg does not do; it is shown apart. Ours still includes the sync
// to disk about once a second (on a thread of its own): writeback that ffmpeg leaves to
// the kernel after it has ended. Five rounds, the two sides taking
// turns; the quickest runs count, so that other load on the machine weighs on neither alone. Wall
// time is what the goal is about; CPU time (all threads) is shown beside it as the work done.
// Goals: at most 1.1 times ffmpeg's time per frame; every codec well inside the 100 ms
// tick of the clipboard watcher.

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/process/executable_path.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Milliseconds of wall time and of CPU time (all threads).
struct Cost {
    double wall = 1e12;
    double cpu = 1e12;
};

double cpuMilliseconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

Cost lesser(const Cost& a, const Cost& b) {
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

// Writer mode: the raw frames (bgr24, top-down) through the module into a movie with the
// codec's default settings.
int writeThroughModule(const std::string& fourcc, const QString& raw, int frames,
                       const QString& out) {
    const std::string ini = (out + ".ini").toStdString();
    AviStartup(ini);
    StoreCompressOptions(ini, OptionsFor(mmioFOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3])));
    TAviMovie movie;
    AviCreate(out.toStdString(), kWidth, kHeight, false, movie);
    QFile input(raw);
    if (!movie.Opened || !input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", AviErrorText.c_str());
        return 1;
    }
    QImage picture(kWidth, kHeight, QImage::Format_BGR888);
    static_assert(kWidth * 3 % 4 == 0);
    for (int k = 0; k < frames; ++k) {
        // Rows of 1920 pixels need no padding: the picture is one block, read at once as
        // ffmpeg reads a frame.
        input.read(reinterpret_cast<char*>(picture.bits()), picture.sizeInBytes());
        AviWriteFrame(movie, picture, k);
        if (AviResult != AVIERR_OK) {
            std::fprintf(stderr, "%s\n", AviErrorText.c_str());
            return 1;
        }
    }
    const auto wallStart = Clock::now();
    const double cpuStart = cpuMilliseconds(RUSAGE_SELF);
    AviClose(movie);
    std::printf("close %f %f\n", milliseconds(Clock::now() - wallStart),
                cpuMilliseconds(RUSAGE_SELF) - cpuStart);
    AviShutdown();
    QFile::remove(QString::fromStdString(ini));
    return AviErrorText.empty() ? 0 : 1;
}

// The ffmpeg command line for the same encoder settings (codec_table.h).
QStringList ffmpegArguments(const EncoderSettings& s) {
    QStringList args{"-c:v",         QString::fromStdString(s.encoder),
                     "-pix_fmt",     QString::fromStdString(s.pixelFormat),
                     "-threads",     QString::number(s.threads),
                     "-thread_type", "slice",
                     "-g",           QString::number(s.keyFrameEvery),
                     "-bf",          "0"};
    if (s.bitRate > 0)
        args << "-b:v" << QString::number(s.bitRate);
    else if (s.qscale > 0)
        args << "-q:v" << QString::number(s.qscale);
    else if (s.crf >= 0)
        args << "-crf" << QString::number(s.crf);
    args << "-colorspace"
         << "smpte170m"
         << "-color_range" << (s.fullRange ? "pc" : "tv");
    for (const auto& [key, value] : s.privateOptions)
        args << QString::fromStdString("-" + key) << QString::fromStdString(value);
    return args;
}

// The cost of a run of the program, less what it reports as "close <wall> <cpu>".
Cost timedRun(const QString& program, const QStringList& args, Cost* close = nullptr) {
    const auto start = Clock::now();
    const double cpuStart = cpuMilliseconds(RUSAGE_CHILDREN);
    const ProgramResult r = RunProgram(program, args);
    Cost cost{milliseconds(Clock::now() - start), cpuMilliseconds(RUSAGE_CHILDREN) - cpuStart};
    if (!r.finished || r.exitCode != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.toUtf8().constData(), r.err.constData());
        std::exit(1);
    }
    const QStringList said = QString::fromUtf8(r.out).trimmed().split(' ');
    if (said.size() == 3 && said[0] == "close") {
        const Cost closing{said[1].toDouble(), said[2].toDouble()};
        cost = {cost.wall - closing.wall, cost.cpu - closing.cpu};
        if (close != nullptr)
            *close = lesser(*close, closing);
    }
    return cost;
}

// The quickest runs over all frames and over a quarter of them; their difference per frame.
struct Runs {
    Cost all;
    Cost some;
    Cost PerFrame(int frames) const {
        const double between = frames - frames / 4;
        return {(all.wall - some.wall) / between, (all.cpu - some.cpu) / between};
    }
    void Add(const std::function<Cost(int frames)>& run, int frames) {
        all = lesser(all, run(frames));
        some = lesser(some, run(frames / 4));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--write")
        return writeThroughModule(argv[2], QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                                  QString::fromLocal8Bit(argv[5]));
    const QString self = QString::fromStdString(ExecutablePath().string());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::max(8, std::atoi(argv[2])) : 60;
    if (!ProgramAvailable("ffmpeg")) {
        std::fprintf(stderr, "ffmpeg is needed as the baseline\n");
        return 1;
    }
    std::printf("preparing %d frames of %d x %d ...\n", count, kWidth, kHeight);
    const QString raw = folder + "/avi_write_bench.bgr24";
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly))
        return 1;
    for (int k = 0; k < count; ++k) {
        const QImage frame = SmoothFrame(kWidth, kHeight, k);
        for (int y = 0; y < kHeight; ++y)
            rawFile.write(reinterpret_cast<const char*>(frame.constScanLine(y)), kWidth * 3);
    }
    rawFile.close();
    const QString out = folder + "/avi_write_bench.avi";

    std::printf("\nper 1920 x 1080 frame     wall: ours   ffmpeg   ratio     CPU: ours   ffmpeg\n");
    bool met = true;
    for (const FOURCC fcc : {mmioFOURCC('M', 'J', 'P', 'G'), mmioFOURCC('F', 'F', 'V', 'H'),
                             mmioFOURCC('F', 'F', 'V', '1'), mmioFOURCC('H', '2', '6', '4')}) {
        const CodecRow& row = *FindCodec(fcc);
        if (!CodecInstalled(row)) {
            std::printf("%-12s not installed\n", FourccText(fcc).c_str());
            continue;
        }
        const EncoderSettings settings = SettingsFor(row, OptionsFor(fcc), kWidth, kHeight);
        const QString code = QString::fromStdString(FourccText(fcc));
        Cost closing;
        const auto module = [&](int frames) {
            return timedRun(self, {"--write", code, raw, QString::number(frames), out},
                            frames == count ? &closing : nullptr);
        };
        const auto command = [&](int frames) {
            const QStringList input{"-v",    "error",     "-nostdin",
                                    "-f",    "rawvideo",  "-pix_fmt",
                                    "bgr24", "-s",        QString("%1x%2").arg(kWidth).arg(kHeight),
                                    "-r",    "30",        "-i",
                                    raw,     "-frames:v", QString::number(frames)};
            return timedRun("ffmpeg", input + ffmpegArguments(settings) + QStringList{"-y", out});
        };
        Runs ourRuns;
        Runs theirRuns;
        for (int round = 0; round < 5; ++round) {
            ourRuns.Add(module, count);
            theirRuns.Add(command, count);
        }
        const Cost ours = ourRuns.PerFrame(count);
        const Cost theirs = theirRuns.PerFrame(count);
        const double ratio = ours.wall / theirs.wall;
        met = met && ratio <= 1.1 && ours.wall < 50;
        std::printf("%-4s %-16s %8.2f %8.2f %6.2fx %10.2f %8.2f  ms\n", FourccText(fcc).c_str(),
                    settings.encoder.c_str(), ours.wall, theirs.wall, ratio, ours.cpu, theirs.cpu);
        std::printf("     AviClose after %d frames: %.0f ms\n", count, closing.wall);
        std::printf("     ffmpeg %s\n", ffmpegArguments(settings).join(' ').toUtf8().constData());
    }
    QFile::remove(raw);
    QFile::remove(out);
    std::printf("\ngoal: at most 1.1 x ffmpeg per frame, well inside 100 ms: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
