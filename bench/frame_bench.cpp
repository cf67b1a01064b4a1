// How long one clipboard picture takes to become a written BMP frame, against one plain
// write() of the same bytes, and how much CPU an idle recording uses.
//
//   frame_bench [folder]     (files go to the folder, default the system's temporary one)
//
// Runs on the platform the program would use (xcb when DISPLAY is set), else offscreen.
// Goals: a frame in at most 1.5 times the plain write; an idle recording under 1% of one
// core.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMimeData>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/bmp_file.h"
#include "platform/clipboard/clipboard.h"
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

void FrameTimes(const QString& folder, int w, int h, bool png) {
    const QImage picture = Picture(w, h);
    if (png) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG", 100);
        auto* data = new QMimeData;
        data->setData(QStringLiteral("image/png"), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    } else {
        QGuiApplication::clipboard()->setImage(picture);
    }
    const uint64_t rowSize = (static_cast<uint64_t>(w) * 24 + 31) / 32 * 4;
    const std::vector<char> bytes(54 + rowSize * h, 'x');
    const std::string framePath =
        QDir(folder).filePath(QStringLiteral("bench_frame.bmp")).toStdString();
    const std::string plainPath =
        QDir(folder).filePath(QStringLiteral("bench_plain.bmp")).toStdString();

    QImage frame = NewDib24(w, h);
    std::vector<double> frameTimes, plainTimes;
    const int rounds = png ? 5 : 31;
    for (int i = 0; i < rounds; ++i) {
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
        "%4dx%-4d %-20s frame %7.2f ms   plain write of %9zu bytes %6.2f ms   ratio %5.2f\n", w, h,
        png ? "(PNG on clipboard)" : "(image on clipboard)", frameMs, bytes.size(), plainMs,
        frameMs / plainMs);
    ::unlink(framePath.c_str());
    ::unlink(plainPath.c_str());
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
        FrameTimes(folder, w, h, false);
    }
    for (const auto& [w, h] : {std::pair{1920, 1080}, {3840, 2160}}) {
        FrameTimes(folder, w, h, true);
    }
    IdleRecording(folder);
    Pikrova_mainunit_Shutdown();
    return 0;
}
