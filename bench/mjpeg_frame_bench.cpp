// What a Motion JPEG frame costs through AviWriteFrame (the whole path: the encoder, the
// muxer, the write to the file) against libjpeg-turbo compressing the same pictures into
// memory at the quality that gives the same fidelity, in the same run.
//
//   mjpeg_frame_bench [folder] [rounds]    (default: the system's temporary folder, 5)
//
// Frames of soft gradients (SmoothFrame, as the other movie benchmarks use), 8 of 1920 x 1080
// and 4 of 3840 x 2160, at the codec's default quality. The fidelity is the PSNR of the
// decoded frames (ffmpeg decodes both sides) against the pictures; libjpeg-turbo runs with
// its standard tables at the lowest quality (1 to 100) whose PSNR is at least ours, chroma
// not subsampled as in our movies, the integer DCT, standard Huffman tables. Rounds of the
// two sides take turns; the quickest round of each side counts. CPU time (all threads) is
// what the goal is about; wall time is shown beside it.
// Goal: at most 1.2 times libjpeg-turbo's CPU time per frame at both sizes.

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "avi/AVIHaLobster.h"
#include "bench/libjpeg_baseline.h"
#include "tests/support/avi_movie.h"
#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

namespace {

using Clock = std::chrono::steady_clock;
const FOURCC kMjpg = mmioFOURCC('M', 'J', 'P', 'G');

struct Cost {
    double wall = 1e12;
    double cpu = 1e12;
};

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The cost per frame of one call of work for all frames.
template <class Work>
Cost perFrame(size_t frames, Work&& work) {
    const auto start = Clock::now();
    const double cpuStart = cpuMilliseconds();
    work();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {wall / static_cast<double>(frames),
            (cpuMilliseconds() - cpuStart) / static_cast<double>(frames)};
}

QByteArray joinedRgb(const std::vector<QByteArray>& frames) {
    QByteArray all;
    for (const QByteArray& f : frames)
        all += f;
    return all;
}

// Our side: a movie of the frames at the codec's default options; the cost of the
// AviWriteFrame calls alone (opening and closing the movie left out).
Cost writeMovie(const std::vector<QImage>& frames, const QString& movie) {
    TAviMovie handle;
    AviCreate(movie.toStdString(), frames[0].width(), frames[0].height(), false, handle);
    if (!handle.Opened) {
        std::fprintf(stderr, "%s\n", AviErrorText.c_str());
        std::exit(1);
    }
    const Cost cost = perFrame(frames.size(), [&] {
        for (size_t k = 0; k < frames.size(); ++k)
            AviWriteFrame(handle, frames[k], static_cast<int>(k));
    });
    AviClose(handle);
    if (!AviErrorText.empty()) {
        std::fprintf(stderr, "%s\n", AviErrorText.c_str());
        std::exit(1);
    }
    return cost;
}

// The baseline, appended to out.
void compressDirectly(const QImage& frame, int quality, QByteArray& out) {
    const DirectJpeg jpeg = CompressDirectly(frame, quality, true);
    out.append(reinterpret_cast<const char*>(jpeg.bytes.get()), static_cast<qsizetype>(jpeg.size));
}

// The frames at the quality as one Motion JPEG stream: its PSNR against the pictures, as
// ffmpeg decodes it, and its bytes per frame.
struct Fidelity {
    double psnr = 0;
    double bytes = 0;
};

Fidelity libjpegFidelity(const std::vector<QImage>& frames, int quality, const QByteArray& source,
                         const QString& stream) {
    QByteArray all;
    for (const QImage& frame : frames)
        compressDirectly(frame, quality, all);
    QFile file(stream);
    if (!file.open(QIODevice::WriteOnly) || file.write(all) != all.size())
        std::exit(1);
    file.close();
    const QByteArray decoded = joinedRgb(DecodeRgb(stream, frames[0].width(), frames[0].height()));
    return {Psnr(decoded, source), static_cast<double>(all.size()) / frames.size()};
}

// One size; false where the goal is missed.
bool compare(const QString& folder, int width, int height, int count, int rounds) {
    std::vector<QImage> frames;
    QByteArray source;
    for (int k = 0; k < count; ++k) {
        frames.push_back(SmoothFrame(width, height, k));
        source += RgbBytes(frames.back());
    }
    const QString movie = folder + "/mjpeg_frame_bench.avi";
    const QString stream = folder + "/mjpeg_frame_bench.mjpeg";

    writeMovie(frames, movie);
    const Fidelity ours{Psnr(joinedRgb(DecodeRgb(movie, width, height)), source),
                        static_cast<double>(QFileInfo(movie).size()) / count};
    // The lowest quality at least as faithful as ours (PSNR grows with the quality).
    int low = 1;
    int high = 100;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (libjpegFidelity(frames, middle, source, stream).psnr >= ours.psnr)
            high = middle;
        else
            low = middle + 1;
    }
    const int quality = low;
    const Fidelity theirs = libjpegFidelity(frames, quality, source, stream);

    Cost our;
    Cost their;
    for (int round = 0; round < rounds; ++round) {
        const Cost a = writeMovie(frames, movie);
        QByteArray sink;
        const Cost b = perFrame(frames.size(), [&] {
            for (const QImage& frame : frames) {
                sink.resize(0);
                compressDirectly(frame, quality, sink);
            }
        });
        our = {std::min(our.wall, a.wall), std::min(our.cpu, a.cpu)};
        their = {std::min(their.wall, b.wall), std::min(their.cpu, b.cpu)};
    }
    QFile::remove(movie);
    QFile::remove(stream);
    const double ratio = our.cpu / their.cpu;
    std::printf(
        "%4d x %4d  CPU %7.2f %7.2f ms %5.2fx   wall %7.2f %7.2f ms %5.2fx   "
        "PSNR %5.2f %5.2f dB (libjpeg quality %d)   bytes %8.0f %8.0f\n",
        width, height, our.cpu, their.cpu, ratio, our.wall, their.wall, our.wall / their.wall,
        ours.psnr, theirs.psnr, quality, ours.bytes, theirs.bytes);
    return ratio <= 1.2;
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!ProgramAvailable("ffmpeg")) {
        std::fprintf(stderr, "ffmpeg is needed to decode both sides\n");
        return 1;
    }
    const std::string ini = (folder + "/mjpeg_frame_bench.ini").toStdString();
    AviStartup(ini);
    StoreCompressOptions(ini, OptionsFor(kMjpg));
    std::printf("per frame        ours / libjpeg-turbo at the same PSNR\n");
    bool met = compare(folder, 1920, 1080, 8, rounds);
    met = compare(folder, 3840, 2160, 4, rounds) && met;
    AviShutdown();
    QFile::remove(QString::fromStdString(ini));
    std::printf("\ngoal: at most 1.2 x libjpeg-turbo's CPU per frame at both sizes: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
