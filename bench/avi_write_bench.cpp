// What one frame costs through AviWriteFrame (the conversion, the encoder, the muxer and
// the flush to the file), for every codec of the table at 1920 x 1080 and 3840 x 2160,
// against the ffmpeg command line encoding the same raw frames with the same codec
// settings, in the same run.
//
//   avi_write_bench [folder] [frames] [rounds] [codes]
//       (default: the system's temporary folder, 40 frames at 1920 x 1080 and a quarter of
//       that, at least 8, at 3840 x 2160, 5 rounds, every codec; codes, e.g. "MJPG,FFV1",
//       measures those codecs alone)
//   avi_write_bench --ffmpeg-arguments WIDTH HEIGHT
//       prints, one line per installed codec that takes the size, its four-character code
//       and the ffmpeg options of its settings, separated by tabs (for the end-to-end
//       benchmark).
//
// Both sides are timed alike: a process (ffmpeg, or this program in its writer mode, which
// reads each raw frame into a picture and hands it to AviWriteFrame) encodes all frames,
// another a quarter of them; the difference, divided by the frames between, is the cost
// of a frame, without start-up. The writer mode leaves out AviClose, whose sync of the
// whole file to disk ffmpeg does not do; it is shown apart. Ours still includes the sync
// to disk about once a second (on a thread of its own): writeback that ffmpeg leaves to
// the kernel after it has ended. Rounds of the two sides taking turns; the quickest runs
// count, so that other load on the machine weighs on neither alone. CPU time (all threads)
// is what the goal is about, the work done whatever else runs; wall time is shown beside it.
// Goal: at most 1.1 times ffmpeg's CPU time per frame for every codec at both sizes. (Whether
// a codec leaves room in the 100 ms between checks shows in frame_bench and, end to end, in
// recording_rate_bench.py.)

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
int writeThroughModule(const std::string& fourcc, int width, int height, const QString& raw,
                       int frames, const QString& out) {
    const std::string ini = (out + ".ini").toStdString();
    AviStartup(ini);
    StoreCompressOptions(ini, OptionsFor(mmioFOURCC(fourcc[0], fourcc[1], fourcc[2], fourcc[3])));
    TAviMovie movie;
    AviCreate(out.toStdString(), width, height, false, movie);
    QFile input(raw);
    if (!movie.Opened || !input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", AviErrorText.c_str());
        return 1;
    }
    QImage picture(width, height, QImage::Format_BGR888);
    for (int k = 0; k < frames; ++k) {
        // Rows of 1920 and 3840 pixels need no padding: the picture is one block, read at
        // once as ffmpeg reads a frame.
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

// Writes count raw frames (bgr24, top-down, as ffmpeg's rawvideo reads them).
bool writeRawFrames(const QString& raw, int width, int height, int count) {
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly))
        return false;
    for (int k = 0; k < count; ++k) {
        const QImage frame = SmoothFrame(width, height, k);
        for (int y = 0; y < height; ++y)
            rawFile.write(reinterpret_cast<const char*>(frame.constScanLine(y)), width * 3);
    }
    return rawFile.error() == QFileDevice::NoError;
}

// Every codec at one size; false where a goal is missed.
bool compareCodecs(const QString& self, const QString& folder, int width, int height, int count,
                   int rounds, const QStringList& codes) {
    std::printf("\npreparing %d frames of %d x %d ...\n", count, width, height);
    const QString raw = folder + "/avi_write_bench.bgr24";
    if (!writeRawFrames(raw, width, height, count)) {
        std::fprintf(stderr, "cannot write %s\n", raw.toUtf8().constData());
        std::exit(1);
    }
    const QString out = folder + "/avi_write_bench.avi";
    std::printf("per %d x %d frame    CPU: ours   ffmpeg   ratio    wall: ours   ffmpeg   ratio\n",
                width, height);
    bool met = true;
    for (const CodecRow& row : AllCodecs()) {
        const std::string code = FourccText(row.fcc);
        if (!codes.isEmpty() && !codes.contains(QString::fromStdString(code).trimmed()))
            continue;
        if (!CodecInstalled(row) || !CodecTakesSize(row, width, height)) {
            std::printf("%-4s %-16s not installed or size not taken\n", code.c_str(), row.encoder);
            continue;
        }
        const EncoderSettings settings = SettingsFor(row, OptionsFor(row.fcc), width, height);
        Cost closing;
        const auto module = [&](int frames) {
            return timedRun(self,
                            {"--write", QString::fromStdString(code), QString::number(width),
                             QString::number(height), raw, QString::number(frames), out},
                            frames == count ? &closing : nullptr);
        };
        const auto command = [&](int frames) {
            const QStringList input{"-v",    "error",     "-nostdin",
                                    "-f",    "rawvideo",  "-pix_fmt",
                                    "bgr24", "-s",        QString("%1x%2").arg(width).arg(height),
                                    "-r",    "30",        "-i",
                                    raw,     "-frames:v", QString::number(frames)};
            return timedRun("ffmpeg", input + ffmpegArguments(settings) + QStringList{"-y", out});
        };
        Runs ourRuns;
        Runs theirRuns;
        for (int round = 0; round < rounds; ++round) {
            ourRuns.Add(module, count);
            theirRuns.Add(command, count);
        }
        const Cost ours = ourRuns.PerFrame(count);
        const Cost theirs = theirRuns.PerFrame(count);
        const double cpuRatio = ours.cpu / theirs.cpu;
        met = met && cpuRatio <= 1.1;
        std::printf("%-4s %-16s %8.2f %8.2f %6.2fx %10.2f %8.2f %6.2fx  ms\n", code.c_str(),
                    settings.encoder.c_str(), ours.cpu, theirs.cpu, cpuRatio, ours.wall,
                    theirs.wall, ours.wall / theirs.wall);
        std::printf("     AviClose after %d frames: %.0f ms\n", count, closing.wall);
        std::printf("     ffmpeg %s\n", ffmpegArguments(settings).join(' ').toUtf8().constData());
    }
    QFile::remove(raw);
    QFile::remove(out);
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "--write")
        return writeThroughModule(argv[2], std::atoi(argv[3]), std::atoi(argv[4]),
                                  QString::fromLocal8Bit(argv[5]), std::atoi(argv[6]),
                                  QString::fromLocal8Bit(argv[7]));
    if (argc == 4 && std::string(argv[1]) == "--ffmpeg-arguments") {
        const int width = std::atoi(argv[2]);
        const int height = std::atoi(argv[3]);
        for (const CodecRow& row : AllCodecs()) {
            if (CodecInstalled(row) && CodecTakesSize(row, width, height))
                std::printf("%s\t%s\n", FourccText(row.fcc).c_str(),
                            ffmpegArguments(SettingsFor(row, OptionsFor(row.fcc), width, height))
                                .join('\t')
                                .toUtf8()
                                .constData());
        }
        return 0;
    }
    const QString self = QString::fromStdString(ExecutablePath().string());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::max(8, std::atoi(argv[2])) : 40;
    if (!ProgramAvailable("ffmpeg")) {
        std::fprintf(stderr, "ffmpeg is needed as the baseline\n");
        return 1;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const QStringList codes = argc > 4 ? QString::fromLocal8Bit(argv[4]).split(',') : QStringList();
    bool met = compareCodecs(self, folder, 1920, 1080, count, rounds, codes);
    met = compareCodecs(self, folder, 3840, 2160, std::max(8, count / 4), rounds, codes) && met;
    std::printf("\ngoal: at most 1.1 x ffmpeg's CPU per frame for every codec at both sizes: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
