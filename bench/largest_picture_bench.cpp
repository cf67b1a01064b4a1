// The memory and time the largest clipboard picture takes to become a frame: a PNG of
// 16384 x 16384 pixels (the program's limit), screenshot-like and saved with zlib's level 6,
// read from the bytes as the clipboard hands them over (DecodeClipboardPicture), cut to a
// 1920x1080 rectangle and to the whole picture, and written as a BMP frame; then, for each
// of the two frame sizes, copied to Qt's clipboard in the process as PNG and made into a BMP
// frame by the main window's tick in a BMP recording (tests/support/long_recording.h,
// offscreen).
//
//   largest_picture_bench [folder] [rgb|rgba]
//
// The picture (8-bit RGB unless rgba is given) is written to the folder (default the
// system's temporary one) and removed at the end, as is the frame. Each case runs in a
// process of its own, whose peak resident memory (VmHWM) is measured from the moment it
// starts reading the file. The floor is what a frame needs at least: the PNG bytes as
// received, the picture at its own 3 bytes a pixel (4 with alpha), and the frame at 3 (in
// the tick's case measured from the copy on, after the start of the recording took the
// frame's memory: without the frame). In the tick's case a timer on the GUI thread, due every
// millisecond, measures the longest time the thread was held at once (the window does not
// answer meanwhile).
// The tick's time runs until the frame is on disk (it is written on a thread of its own).
// Goals: the peak at most 1.3 times the floor; the window never held for a second.

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/bmp_file.h"
#include "platform/clipboard/clipboard_picture.h"
#include "tests/support/long_recording.h"
#include "util/Pixe2.h"

namespace {

constexpr int kSide = 16384;

// A field of /proc/self/status in kB; -1 when it cannot be read.
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kilobytes = -1;
            status >> kilobytes;
            return kilobytes;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Starts the peak resident memory (VmHWM) again from the present one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The sample of row y, column x: a desktop-like gradient with windows of flat colour, lines
// of "text" and a grainy photo-like block, so that the rows take every kind of filter.
void FillRow(std::vector<png_byte>& row, int y, int channels) {
    for (int x = 0; x < kSide; ++x) {
        png_byte* p = row.data() + static_cast<size_t>(x) * channels;
        const int wx = x % 2048;
        const int wy = y % 1536;
        uint8_t r = static_cast<uint8_t>(40 + x / 128);
        uint8_t g = static_cast<uint8_t>(60 + y / 96);
        uint8_t b = static_cast<uint8_t>(120 + (x + y) / 256);
        if (wx > 200 && wx < 1800 && wy > 150 && wy < 1300) {
            r = g = b = 236;
            if (wy < 190) {
                r = 60;
                g = 90;
                b = 160;
            } else if (wy % 24 < 12 && (wx * 7 + wy) % 13 < 6) {
                r = g = b = 30;
            } else if (wx > 1200 && wy > 700) {
                const uint32_t grain = static_cast<uint32_t>(x) * 2654435761u ^ y * 40503u;
                r = static_cast<uint8_t>(120 + (grain >> 27));
                g = static_cast<uint8_t>(100 + ((grain >> 19) & 31));
                b = static_cast<uint8_t>(80 + ((grain >> 11) & 31));
            }
        }
        p[0] = r;
        p[1] = g;
        p[2] = b;
        if (channels == 4) {
            p[3] = 255;
        }
    }
}

bool WritePicture(const std::string& path, bool alpha) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 6);
    png_set_IHDR(png, info, kSide, kSide, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(static_cast<size_t>(kSide) * channels);
    for (int y = 0; y < kSide; ++y) {
        FillRow(row, y, channels);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

enum Outcome { kMet = 0, kFailed = 2, kMissed = 3 };

// The floor of a case, in MB.
double FloorMb(qsizetype pngBytes, int channels, int frameWidth, int frameHeight) {
    return (static_cast<double>(pngBytes) + static_cast<double>(channels) * kSide * kSide +
            3.0 * frameWidth * frameHeight) /
           (1 << 20);
}

// The peak resident memory since the last ResetPeak, over what was resident before, in MB.
double PeakMb(long residentBefore) {
    return static_cast<double>(StatusKilobytes("VmHWM:") - residentBefore) / 1024;
}

// One case in this process: read, decode, cut, write; prints the figures.
Outcome Measure(const std::string& path, const std::string& framePath, int channels, int frameWidth,
                int frameHeight) {
    ResetPeak();
    const long before = StatusKilobytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return kFailed;
    }
    const QByteArray bytes = file.readAll();
    const auto read = std::chrono::steady_clock::now();
    const QImage picture = DecodeClipboardPicture(bytes);
    if (picture.isNull()) {
        return kFailed;
    }
    const auto decoded = std::chrono::steady_clock::now();
    QImage frame;
    CutFrame(picture, {0, 0, frameWidth - 1, frameHeight - 1}, frameWidth, frameHeight, frame);
    MakeDib24(frame);
    const auto cut = std::chrono::steady_clock::now();
    WriteBmpFile(framePath, frame);
    const auto written = std::chrono::steady_clock::now();
    const double peakMb = PeakMb(before);
    const double floorMb = FloorMb(bytes.size(), channels, frameWidth, frameHeight);
    std::printf(
        "%5dx%-5d frame  peak %7.0f MB  floor %7.0f MB  ratio %5.2f   read %5.2f s  "
        "decode %5.2f s  cut %5.2f s  write %5.2f s\n",
        frameWidth, frameHeight, peakMb, floorMb, peakMb / floorMb, Seconds(read - start),
        Seconds(decoded - read), Seconds(cut - decoded), Seconds(written - cut));
    std::fflush(stdout);
    return peakMb / floorMb <= 1.3 ? kMet : kMissed;
}

// The tick's case in this process: the picture copied as PNG, one tick of a BMP recording
// of a frame of the given size, with a timer on the GUI thread due every millisecond
// meanwhile.
Outcome MeasureTick(const std::string& path, const QString& folder, int channels, int frameWidth,
                    int frameHeight) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "largest_picture_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QTemporaryDir dir(folder + QStringLiteral("/largest_picture_bench-XXXXXX"));
    QFile file(QString::fromStdString(path));
    if (!dir.isValid() || !file.open(QIODevice::ReadOnly)) {
        return kFailed;
    }
    LongRecording recording(dir.path());
    const SoakOutput& bmp = SoakOutputs()[2];
    if (!recording.Start(bmp, QSize(frameWidth, frameHeight))) {
        return kFailed;
    }
    ResetPeak();
    const long before = StatusKilobytes("VmRSS:");
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), file.readAll());
    const qsizetype pngBytes = data->data(QStringLiteral("image/png")).size();
    QGuiApplication::clipboard()->setMimeData(data);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    const auto stamp = [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    };
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, stamp);
    beat.start(1);
    clock.start();
    recording.Form().Clipbord_peeperTimer();
    // The frame is written on a thread of its own: the tick ends with the frame on disk.
    const bool framed = QTest::qWaitFor([] { return MainUnit().FrameNo == 1; }, 600000);
    stamp();
    const double tickSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    beat.stop();
    const double peakMb = PeakMb(before);
    // The frame's memory was taken at the start of the recording, before the measure began.
    const double floorMb = FloorMb(pngBytes, channels, 0, 0);
    recording.End();
    if (!framed || !recording.Problems().isEmpty()) {
        return kFailed;
    }
    const double longestSeconds = static_cast<double>(longest) / 1e9;
    std::printf(
        "%5dx%-5d tick   peak %7.0f MB  floor %7.0f MB  ratio %5.2f   tick %5.2f s  "
        "longest GUI-thread stall %5.3f s\n",
        frameWidth, frameHeight, peakMb, floorMb, peakMb / floorMb, tickSeconds, longestSeconds);
    std::fflush(stdout);
    const bool answered = longestSeconds < 1;
    return peakMb / floorMb <= 1.3 && answered ? kMet : kMissed;
}

}  // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const bool alpha = argc > 2 && std::string(argv[2]) == "rgba";
    const std::string path =
        QDir(folder).filePath(QStringLiteral("largest_picture_bench.png")).toStdString();
    const std::string framePath =
        QDir(folder).filePath(QStringLiteral("largest_picture_bench.bmp")).toStdString();
    if (!WritePicture(path, alpha)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%dx%d %s PNG of %lld MB\n", kSide, kSide, alpha ? "RGBA" : "RGB",
                static_cast<long long>(QFile(QString::fromStdString(path)).size() >> 20));
    std::fflush(stdout);  // once, not again from each child
    const int channels = alpha ? 4 : 3;
    bool met = true;
    // Runs the case in a child process; false when it failed or missed a goal.
    const auto inChild = [&](const char* what, const auto& measure) {
        const pid_t child = fork();
        if (child == 0) {
            std::_Exit(measure());
        }
        int status = 0;
        waitpid(child, &status, 0);
        const bool ran = WIFEXITED(status) && WEXITSTATUS(status) != kFailed;
        if (!ran) {
            std::fprintf(stderr, "the case %s failed\n", what);
        }
        met = met && ran && WEXITSTATUS(status) == kMet;
    };
    const std::pair<int, int> frameSizes[] = {{1920, 1080}, {kSide, kSide}};
    for (const auto& [w, h] : frameSizes) {
        inChild(w == kSide ? "of the whole picture" : "of the rectangle",
                [&] { return Measure(path, framePath, channels, w, h); });
        QFile::remove(QString::fromStdString(framePath));
    }
    for (const auto& [w, h] : frameSizes) {
        inChild(w == kSide ? "of the tick, whole picture" : "of the tick, rectangle",
                [&] { return MeasureTick(path, folder, channels, w, h); });
    }
    QFile::remove(QString::fromStdString(path));
    std::printf("goals: the peak at most 1.3 x the floor, no stall of a second: %s\n",
                met ? "met" : "NOT met");
    return 0;
}
