// How long a copy of a 1920x1080 PNG picture takes to become a BMP frame on disk, through
// the program's clipboard backend for the session, against Qt's clipboard reading the same
// picture in the same run.
//
//   clipboard_bench [folder] [rounds]
//
// X11: run under an X server (DISPLAY), copies made by xclip; our X11 backend against
// Qt's xcb clipboard. Wayland: run inside a compositor with data-control and
// QT_QPA_PLATFORM=wayland (e.g. tests/e2e/compositor_session.py sway), copies made by
// wl-copy; our data-control backend against Qt's Wayland clipboard (which sees the
// clipboard because the bench's window has the focus). Each round: the copier starts, the
// clipboard is polled every millisecond (the program's tick polls every 100 ms, which adds
// up to 100 ms), then the picture is read, the clipboard emptied, the frame cut and
// written; the round ends when the frame file is closed. Goal: our backend no slower than
// Qt's.

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/bmp_file.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/clipboard/system_clipboard.h"
#include "util/Pixe2.h"

namespace {

using Clock = std::chrono::steady_clock;

// Pictures that differ by the shift, as the frames of a recording do.
QByteArray Png(int w, int h, int shift) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < w; ++x) {
            row[x] = qRgb(x * 7 + shift, y * 3, x ^ y);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Starts the program that copies the file to the session's clipboard.
std::unique_ptr<QProcess> Copy(const QString& png) {
    auto copier = std::make_unique<QProcess>();
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        copier->setStandardInputFile(png);
        copier->start("wl-copy", {"--foreground", "--type", "image/png"});
    } else {
        copier->start("xclip", {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png});
    }
    return copier;
}

// Milliseconds from the copy to the frame on disk, one figure per round; empty when a
// round timed out. Counts the clears the window system refused (Qt's on X11 uses the time
// of the last X event it saw, which a copy made since is newer than); the copier is ended
// then, so that the next round starts on an empty clipboard.
std::vector<double> CopyToFrame(ClipboardBackend& clipboard, const QStringList& pngs,
                                const std::string& frame, int rounds, int& refusedClears) {
    std::vector<double> times;
    QImage cut = NewDib24(1920, 1080);
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        const auto copier = Copy(pngs[i % pngs.size()]);
        for (;;) {
            QCoreApplication::processEvents();
            if (clipboard.HasBitmap()) {
                break;
            }
            if (Clock::now() - start > std::chrono::seconds(10)) {
                std::fprintf(stderr, "round %d: the copy was not seen\n", i);
                return {};
            }
            QThread::msleep(1);
        }
        const QImage picture = clipboard.ReadBitmap();
        try {
            clipboard.Empty();
        } catch (const std::exception&) {
            ++refusedClears;
            copier->kill();
        }
        CutFrame(picture, {0, 0, 1919, 1079}, 1920, 1080, cut);
        MakeDib24(cut);
        WriteBmpFile(frame, cut);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        copier->waitForFinished(5000);
        QCoreApplication::processEvents();
    }
    return times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath());
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    QWidget window;  // Qt's Wayland clipboard needs a focused window
    window.resize(200, 100);
    window.show();
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }

    QStringList pngs;
    for (int shift = 0; shift < 2; ++shift) {
        pngs << folder.filePath(QStringLiteral("clipboard_bench%1.png").arg(shift));
        QFile file(pngs.back());
        file.open(QIODevice::WriteOnly);
        file.write(Png(1920, 1080, shift));
    }
    const std::string frame = folder.filePath(QStringLiteral("clipboard_bench.bmp")).toStdString();

    const QString platform = QGuiApplication::platformName();
    std::unique_ptr<ClipboardBackend> ours = SystemClipboardBackend(platform);
    if (!ours) {
        std::fprintf(stderr, "no clipboard backend of ours for the platform %s\n",
                     qPrintable(platform));
        return 1;
    }
    QtClipboard qt;
    int oursRefused = 0;
    int qtRefused = 0;
    const std::vector<double> oursTimes = CopyToFrame(*ours, pngs, frame, rounds, oursRefused);
    const std::vector<double> qtTimes = CopyToFrame(qt, pngs, frame, rounds, qtRefused);
    if (oursTimes.empty() || qtTimes.empty()) {
        return 1;
    }
    const double oursMs = Median(oursTimes);
    const double qtMs = Median(qtTimes);
    std::printf("platform %s, 1920x1080 PNG, median of %d rounds, copy to frame on disk:\n",
                qPrintable(platform), rounds);
    std::printf("  our backend %7.1f ms   Qt's clipboard %7.1f ms   ratio %.2f\n", oursMs, qtMs,
                oursMs / qtMs);
    std::printf("  clears refused: ours %d of %d, Qt's %d of %d\n", oursRefused, rounds, qtRefused,
                rounds);
    for (const QString& png : pngs) {
        QFile::remove(png);
    }
    QFile::remove(QString::fromStdString(frame));
    return 0;
}
