/*
 * Runs pil_image.py under Python in a child process and turns its exit code and output into a
 * picture or an error text. Pixel reads go through one helper that splits the script's text header
 * from the raw bytes, while the crop comparison passes on the error text alone. Each call starts
 * its own process and blocks until that process ends or times out.
 */
#include "tests/unit/pil_image.h"

#include <QProcess>

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString error;
};

Run RunScript(const QStringList& arguments) {
    QProcess python;
    python.start(
        QStringLiteral(PIKROVA_PYTHON3),
        QStringList{QStringLiteral(PIKROVA_SOURCE_DIR "/tests/unit/pil_image.py")} + arguments);
    Run run;
    // False here covers a failed start as well as a run longer than 60 seconds, and the exit
    // status catches a crash; exitCode then stays -1.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit) {
        run.error = QStringLiteral("python did not run: ") + python.errorString();
        return run;
    }
    run.exitCode = python.exitCode();
    run.out = python.readAllStandardOutput();
    if (run.exitCode != 0) {
        run.error = QString::fromUtf8(run.out + python.readAllStandardError());
    }
    return run;
}

// The picture as the script's command (pixels, rgba) prints it.
PilPicture PilPixels(const QString& command, const QString& path) {
    PilPicture picture;
    const Run run = RunScript({command, path});
    if (!run.error.isEmpty()) {
        picture.error = run.error;
        return picture;
    }
    // Only the first newline ends the header, as the pixel bytes after it may hold the value 10
    // themselves.
    const qsizetype newline = run.out.indexOf('\n');
    const QStringList header = QString::fromUtf8(run.out.left(newline)).split(u' ');
    if (newline < 0 || header.size() != 4) {
        picture.error = QStringLiteral("unexpected output of pil_image.py");
        return picture;
    }
    picture.format = header[0];
    picture.mode = header[1];
    picture.width = header[2].toInt();
    picture.height = header[3].toInt();
    picture.rgb = run.out.mid(newline + 1);
    return picture;
}

}  // namespace

PilPicture PilRead(const QString& path) {
    return PilPixels(QStringLiteral("pixels"), path);
}

PilPicture PilReadRgba(const QString& path) {
    return PilPixels(QStringLiteral("rgba"), path);
}

QString PilCompareCrop(const QString& frame, const QString& source, int xs, int ys, int xe, int ye,
                       int tolerance) {
    const Run run = RunScript({QStringLiteral("same-crop"), frame, source, QString::number(xs),
                               QString::number(ys), QString::number(xe), QString::number(ye),
                               QString::number(tolerance)});
    return run.error;
}
