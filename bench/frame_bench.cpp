// How long one clipboard picture takes to become a written frame, step by step, against a
// baseline in the same run, and how much CPU an idle recording uses.
//
//   frame_bench [folder]     (files go to the folder, default the system's temporary one)
//
// - A picture Qt holds in the process (QClipboard::setImage), 1920x1080 and 3840x2160,
//   read, cut, converted and written as a BMP frame, against one plain write() of the
//   frame's bytes. Goal: at most 1.5 times the plain write.
// - The tick's steps for a screenshot-like PNG picture (bench/screenshot_pngs.py, saved as
//   screenshot tools save, about 0.5 MB at 1920x1080), copied by xclip and taken through
//   the program's X11 clipboard backend (needs an X server and xclip): transfer (the
//   offer's bytes fetched), decode (DecodeClipboardPicture, the decoder the backend uses),
//   clear, cut, convert and write of a BMP frame; then the frame through AviWriteFrame for
//   every codec (colour conversion, encoder, muxer and write of the file in one figure).
//   The BMP tick is timed against that decoder's decode of the same PNG file plus one
//   plain write() of the frame's bytes, the two taking turns round by round. Goal at
//   1920x1080: at most 1.2 times that baseline.
// - The idle recording: goal under 1% of one core.
//
// Runs on the platform the program would use (xcb when DISPLAY is set), else offscreen.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/bmp_file.h"
#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/clipboard_picture.h"
#include "platform/clipboard/x11_selection.h"
#include "tests/support/avi_movie.h"
#include "util/Pixe2.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QImage Picture(int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            row[x] = qRgb(x * 7, y * 3, x ^ y);
        }
    }
    return picture;
}

// The plain baseline: create or truncate the file, one write() of all bytes, close.
void PlainWrite(const std::string& path, const std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
        std::perror("plain write");
        std::exit(1);
    }
}

// The tick's work on one picture: read it from the clipboard, cut the whole picture into
// the frame of the recording, make that a 24-bit bitmap and write the BMP file.
void MakeFrame(const std::string& path, int w, int h, QImage& frame) {
    const QImage clip = ReadClipboardBitmap();
    CutFrame(clip, {0, 0, w - 1, h - 1}, w, h, frame);
    MakeDib24(frame);
    WriteBmpFile(path, frame);
}

uint64_t BmpFileBytes(int w, int h) {
    const uint64_t rowSize = (static_cast<uint64_t>(w) * 24 + 31) / 32 * 4;
    return 54 + rowSize * h;
}

void FrameTimes(const QString& folder, int w, int h) {
    QGuiApplication::clipboard()->setImage(Picture(w, h));
    const std::vector<char> bytes(BmpFileBytes(w, h), 'x');
    const std::string framePath =
        QDir(folder).filePath(QStringLiteral("bench_frame.bmp")).toStdString();
    const std::string plainPath =
        QDir(folder).filePath(QStringLiteral("bench_plain.bmp")).toStdString();

    QImage frame = NewDib24(w, h);
    std::vector<double> frameTimes, plainTimes;
    for (int i = 0; i < 31; ++i) {
        auto start = Clock::now();
        MakeFrame(framePath, w, h, frame);
        frameTimes.push_back(Milliseconds(Clock::now() - start));
        start = Clock::now();
        PlainWrite(plainPath, bytes);
        plainTimes.push_back(Milliseconds(Clock::now() - start));
    }
    const double frameMs = Median(frameTimes);
    const double plainMs = Median(plainTimes);
    std::printf(
        "%4dx%-4d (image on clipboard)  frame %7.2f ms   plain write of %9zu bytes %6.2f ms   "
        "ratio %5.2f\n",
        w, h, frameMs, bytes.size(), plainMs, frameMs / plainMs);
    ::unlink(framePath.c_str());
    ::unlink(plainPath.c_str());
}

// Screenshot-like PNG files written by bench/screenshot_pngs.py; empty where it failed.
QStringList ScreenshotPngs(const QString& folder, int w, int h, int count) {
    const QString prefix = QStringLiteral("frame_bench_%1x%2_").arg(w).arg(h);
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QString::fromUtf8(PIKROVA_SOURCE_DIR "/bench/screenshot_pngs.py"), folder,
                  QString::number(w), QString::number(h), QString::number(count), prefix});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        return {};
    }
    QStringList files;
    for (int k = 0; k < count; ++k) {
        files << QDir(folder).filePath(prefix + QStringLiteral("%1.png").arg(k, 3, 10, QChar('0')));
    }
    return files;
}

// Milliseconds of wall time and of the process's CPU time (all threads).
struct Spent {
    double wall = 0;
    double cpu = 0;
    Spent& operator+=(const Spent& other) {
        wall += other.wall;
        cpu += other.cpu;
        return *this;
    }
};

double CpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What one call spends.
Spent Timed(const std::function<void()>& step) {
    const auto start = Clock::now();
    const double cpuStart = CpuMilliseconds();
    step();
    return {Milliseconds(Clock::now() - start), CpuMilliseconds() - cpuStart};
}

// The medians of wall and of CPU time, each on its own.
Spent Median(const std::vector<Spent>& spent) {
    std::vector<double> wall, cpu;
    for (const Spent& s : spent) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    return {Median(wall), Median(cpu)};
}

// Steps of the tick that show in the table, in their order.
enum Step { kTransfer, kDecode, kClear, kCut, kConvert, kWrite, kSteps };
constexpr const char* kStepNames[kSteps] = {"transfer", "decode",  "clear",
                                            "cut",      "convert", "write"};

// The offer of the next copy, once the X server tells of it and its owner of its formats.
SelectionOffer AwaitOffer(X11Selection& selection, uint64_t after) {
    const auto start = Clock::now();
    for (;;) {
        const SelectionOffer offer = selection.Current();
        if (offer.id > after && offer.formats.contains(QStringLiteral("image/png"))) {
            return offer;
        }
        if (Clock::now() - start > std::chrono::seconds(10)) {
            std::fprintf(stderr, "the copy was not seen\n");
            std::exit(1);
        }
        QThread::msleep(1);
    }
}

// Every codec of the table: the frames through AviWriteFrame, median milliseconds a frame.
void EncodeTimes(const QString& folder, const std::vector<QImage>& frames, int rounds) {
    const std::string ini = QDir(folder).filePath(QStringLiteral("frame_bench.ini")).toStdString();
    const std::string movie =
        QDir(folder).filePath(QStringLiteral("frame_bench.avi")).toStdString();
    const int w = frames[0].width();
    const int h = frames[0].height();
    for (const CodecRow& row : AllCodecs()) {
        if (!CodecInstalled(row) || !CodecTakesSize(row, w, h)) {
            continue;
        }
        AviStartup(ini);
        StoreCompressOptions(ini, OptionsFor(row.fcc));
        TAviMovie writer;
        AviCreate(movie, w, h, false, writer);
        std::vector<Spent> times;
        for (int k = 0; k < rounds && writer.Opened; ++k) {
            times.push_back(Timed([&] { AviWriteFrame(writer, frames[k % frames.size()], k); }));
        }
        AviClose(writer);
        AviShutdown();
        if (times.empty()) {
            std::printf("  encode+write %-4s failed: %s\n", FourccText(row.fcc).c_str(),
                        AviErrorText.c_str());
            continue;
        }
        const Spent median = Median(times);
        std::printf("  encode+write %-4s %-10s %8.2f ms %8.2f ms CPU\n",
                    FourccText(row.fcc).c_str(), row.encoder, median.wall, median.cpu);
    }
    ::unlink(ini.c_str());
    ::unlink(movie.c_str());
}

// The tick's steps for screenshot-like PNG pictures copied by xclip, against the decode of
// the same file plus a plain write of the frame; false where the goal (at 1920x1080) is
// missed.
bool TickSteps(const QString& folder, int w, int h) {
    const QStringList pngs = ScreenshotPngs(folder, w, h, 2);
    if (pngs.isEmpty()) {
        std::fprintf(stderr, "no screenshot pictures\n");
        std::exit(1);
    }
    std::vector<QByteArray> files;
    for (const QString& png : pngs) {
        QFile file(png);
        file.open(QIODevice::ReadOnly);
        files.push_back(file.readAll());
    }
    X11Selection selection;
    const std::vector<char> plainBytes(BmpFileBytes(w, h), 'x');
    const std::string framePath = QDir(folder).filePath(QStringLiteral("tick.bmp")).toStdString();
    const std::string plainPath = QDir(folder).filePath(QStringLiteral("plain.bmp")).toStdString();
    QImage frame = NewDib24(w, h);
    std::vector<QImage> frames(2);
    std::vector<Spent> steps[kSteps], ticks, baselines;
    const int rounds = w > 1920 ? 5 : 11;
    // What the clipboard holds before the first copy (the picture Qt was given above) is no
    // copy of xclip's.
    uint64_t lastOffer = selection.Current().id;
    for (int i = 0; i < rounds; ++i) {
        const int which = i % 2;
        const auto baseline = [&] {
            baselines.push_back(Timed([&] {
                const QImage picture = DecodeClipboardPicture(files[which]);
                PlainWrite(plainPath, plainBytes);
            }));
        };
        if (which == 1) {
            baseline();  // the two take turns in going first
        }
        QProcess copier;
        copier.start(QStringLiteral("xclip"),
                     {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", pngs[which]});
        const SelectionOffer offer = AwaitOffer(selection, lastOffer);
        lastOffer = offer.id;
        std::optional<QByteArray> bytes;
        QImage picture;
        Spent took[kSteps];
        took[kTransfer] =
            Timed([&] { bytes = selection.Fetch(offer, QStringLiteral("image/png")); });
        if (!bytes || *bytes != files[which]) {
            std::fprintf(stderr, "the transfer did not give the copied file\n");
            std::exit(1);
        }
        took[kDecode] = Timed([&] { picture = DecodeClipboardPicture(*bytes); });
        took[kClear] = Timed([&] { selection.ClearIf(offer); });
        took[kCut] = Timed([&] { CutFrame(picture, {0, 0, w - 1, h - 1}, w, h, frame); });
        took[kConvert] = Timed([&] { MakeDib24(frame); });
        took[kWrite] = Timed([&] { WriteBmpFile(framePath, frame); });
        Spent tick;
        for (int s = 0; s < kSteps; ++s) {
            steps[s].push_back(took[s]);
            tick += took[s];
        }
        ticks.push_back(tick);
        if (which == 0) {
            baseline();
        }
        frames[which] = frame.copy();
        copier.waitForFinished(5000);
    }
    std::printf("%4dx%-4d PNG of %lld KB copied by xclip, median of %d rounds (wall, CPU):\n", w, h,
                static_cast<long long>(files[0].size() / 1024), rounds);
    for (int s = 0; s < kSteps; ++s) {
        const Spent step = Median(steps[s]);
        std::printf("  %-9s %8.2f ms %8.2f ms CPU\n", kStepNames[s], step.wall, step.cpu);
    }
    const Spent tick = Median(ticks);
    const Spent base = Median(baselines);
    std::printf("  tick into BMP %8.2f ms   decode + plain write %8.2f ms   ratio %5.2f\n",
                tick.wall, base.wall, tick.wall / base.wall);
    std::printf("           CPU %8.2f ms                        %8.2f ms   ratio %5.2f\n", tick.cpu,
                base.cpu, tick.cpu / base.cpu);
    EncodeTimes(folder, frames, w > 1920 ? 5 : 9);
    for (const QString& png : pngs) {
        QFile::remove(png);
    }
    ::unlink(framePath.c_str());
    ::unlink(plainPath.c_str());
    return w > 1920 || tick.wall / base.wall <= 1.2;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Starts a BMP recording through the real save dialog, then lets the program idle for
// 10 s with nothing on the clipboard.
void IdleRecording(const QString& folder) {
    QGuiApplication::clipboard()->clear();
    TPikrova_mainForm form;
    form.show();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(QDir(folder).filePath(QStringLiteral("idle.bmp")));
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    answer.start(20);
    form.GoClick();
    answer.stop();
    if (!form.Clipbord_peeper->isActive()) {
        std::fprintf(stderr, "the recording did not start\n");
        std::exit(1);
    }
    constexpr double seconds = 10;
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    QTimer::singleShot(static_cast<int>(seconds * 1000), qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("idle recording: %.3f s of CPU in %.1f s = %.2f%% of one core\n", cpu, wall,
                100 * cpu / wall);
    form.EndeClick();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", std::getenv("DISPLAY") != nullptr ? "xcb" : "offscreen", 1);
    }
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    Pikrova_mainunit_Startup();
    std::printf("platform %s, folder %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(folder));
    for (const auto& [w, h] : {std::pair{1920, 1080}, {3840, 2160}}) {
        FrameTimes(folder, w, h);
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        bool met = true;
        for (const auto& [w, h] : {std::pair{1920, 1080}, {3840, 2160}}) {
            met = TickSteps(folder, w, h) && met;
        }
        std::printf("goal: a 1920x1080 PNG tick into BMP at most 1.2 x decode + plain write: %s\n",
                    met ? "met" : "NOT met");
    } else {
        std::printf("the tick's steps need an X server (DISPLAY) and xclip\n");
    }
    IdleRecording(folder);
    Pikrova_mainunit_Shutdown();
    return 0;
}
