// What one 1920 x 1080 frame costs through AviWriteFrame (the copy into the frame buffer,
// the conversion, the encoder, the muxer and the flush to the file), against the ffmpeg
// command line encoding the same raw frames with the same codec settings, in the same run.
//
//   avi_write_bench [folder] [frames]    (default: the system's temporary folder, 60)
//
// ffmpeg's cost per frame is the difference between a run over all frames and one over a
// quarter of them, divided by the frames between: its start-up drops out. Ours is the mean
// over the frames after the first. Both sides run three times, taking turns, and the
// quickest runs count, so that other load on the machine weighs on neither alone.
// Goals: at most 1.1 times ffmpeg's time per frame; every codec well inside the 100 ms
// tick of the clipboard watcher.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// Per-frame times of a movie of the frames written through the module, default settings.
std::vector<double> writeThroughModule(const CodecRow& row, const std::vector<QImage>& frames,
                                       const QString& folder) {
    const std::string ini = (folder + "/bench.ini").toStdString();
    StoreCompressOptions(ini, OptionsFor(row.fcc));
    TAviMovie movie;
    AviCreate((folder + "/module.avi").toStdString(), kWidth, kHeight, false, movie);
    if (!movie.Opened) {
        std::fprintf(stderr, "%s\n", AviErrorText.c_str());
        std::exit(1);
    }
    std::vector<double> times;
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto start = Clock::now();
        AviWriteFrame(movie, frames[k], static_cast<int32_t>(k));
        times.push_back(milliseconds(Clock::now() - start));
        if (AviResult != AVIERR_OK) {
            std::fprintf(stderr, "%s\n", AviErrorText.c_str());
            std::exit(1);
        }
    }
    AviClose(movie);
    QFile::remove(folder + "/module.avi");
    return times;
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

double ffmpegSeconds(const QString& raw, int frames, const QStringList& codecArguments,
                     const QString& out) {
    const QStringList args =
        QStringList{"-v",    "error",     "-nostdin",
                    "-f",    "rawvideo",  "-pix_fmt",
                    "bgr24", "-s",        QString("%1x%2").arg(kWidth).arg(kHeight),
                    "-r",    "30",        "-i",
                    raw,     "-frames:v", QString::number(frames)} +
        codecArguments + QStringList{"-y", out};
    const auto start = Clock::now();
    const ProgramResult r = RunProgram("ffmpeg", args);
    const double seconds = milliseconds(Clock::now() - start) / 1000;
    if (!r.finished || r.exitCode != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", r.err.constData());
        std::exit(1);
    }
    return seconds;
}

// ffmpeg's marginal time per frame: the quickest of the runs over all frames less the
// quickest of those over a quarter.
struct FfmpegRuns {
    double all = 1e9;
    double some = 1e9;
    double PerFrame(int frames) const { return (all - some) * 1000 / (frames - frames / 4); }
};

void runFfmpeg(FfmpegRuns& runs, const QString& raw, int frames, const QStringList& codecArguments,
               const QString& out) {
    runs.all = std::min(runs.all, ffmpegSeconds(raw, frames, codecArguments, out));
    runs.some = std::min(runs.some, ffmpegSeconds(raw, frames / 4, codecArguments, out));
    QFile::remove(out);
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::max(8, std::atoi(argv[2])) : 60;
    if (!ProgramAvailable("ffmpeg")) {
        std::fprintf(stderr, "ffmpeg is needed as the baseline\n");
        return 1;
    }
    std::printf("preparing %d frames of %d x %d ...\n", count, kWidth, kHeight);
    std::vector<QImage> frames;
    const QString raw = folder + "/avi_write_bench.bgr24";
    QFile rawFile(raw);
    if (!rawFile.open(QIODevice::WriteOnly))
        return 1;
    for (int k = 0; k < count; ++k) {
        frames.push_back(SmoothFrame(kWidth, kHeight, k));
        for (int y = 0; y < kHeight; ++y)
            rawFile.write(reinterpret_cast<const char*>(frames.back().constScanLine(y)),
                          kWidth * 3);
    }
    rawFile.close();

    AviStartup((folder + "/bench.ini").toStdString());
    std::printf("\n%-24s %12s %12s %12s %8s\n", "codec", "ours mean", "ours median", "ffmpeg",
                "ratio");
    bool met = true;
    for (const FOURCC fcc : {mmioFOURCC('M', 'J', 'P', 'G'), mmioFOURCC('F', 'F', 'V', 'H'),
                             mmioFOURCC('F', 'F', 'V', '1'), mmioFOURCC('H', '2', '6', '4')}) {
        const CodecRow& row = *FindCodec(fcc);
        if (!CodecInstalled(row)) {
            std::printf("%-24s not installed\n", row.name);
            continue;
        }
        const EncoderSettings settings = SettingsFor(row, OptionsFor(fcc), kWidth, kHeight);
        double oursBest = 1e9;
        double oursMedian = 0;
        FfmpegRuns theirs;
        for (int round = 0; round < 3; ++round) {
            std::vector<double> ours = writeThroughModule(row, frames, folder);
            ours.erase(ours.begin());  // the first frame also sets up the encoder's state
            if (mean(ours) < oursBest) {
                oursBest = mean(ours);
                oursMedian = median(ours);
            }
            runFfmpeg(theirs, raw, count, ffmpegArguments(settings), folder + "/ffmpeg.avi");
        }
        const double theirsBest = theirs.PerFrame(count);
        const double ratio = oursBest / theirsBest;
        met = met && ratio <= 1.1 && oursBest < 50;
        std::printf("%-24s %9.2f ms %9.2f ms %9.2f ms %7.2fx\n", row.name, oursBest, oursMedian,
                    theirsBest, ratio);
        std::printf("    ffmpeg %s\n", ffmpegArguments(settings).join(' ').toUtf8().constData());
    }
    AviShutdown();
    QFile::remove(raw);
    QFile::remove(folder + "/bench.ini");
    std::printf("\ngoal: at most 1.1 x ffmpeg per frame, well inside 100 ms: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
