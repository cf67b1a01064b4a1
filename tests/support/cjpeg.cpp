/*
 * Encodes a picture by running the external cjpeg program on a temporary PPM file and taking the
 * program's output.
 */
#include "tests/support/cjpeg.h"

#include <QTemporaryFile>

#include "tests/support/media_tools.h"
#include "tests/support/test_frames.h"

bool CjpegAvailable() {
    return ProgramAvailable("cjpeg");
}

QByteArray CjpegOf(const QImage& picture, int quality) {
    QTemporaryFile ppm;
    if (!ppm.open())
        return {};
    ppm.write(QByteArray("P6\n") + QByteArray::number(picture.width()) + ' ' +
              QByteArray::number(picture.height()) + "\n255\n" + RgbBytes(picture));
    // Closing flushes the buffered bytes before cjpeg opens the file by name; the file stays until
    // ppm is destroyed.
    ppm.close();
    const ProgramResult r =
        RunProgram("cjpeg", {"-baseline", "-quality", QString::number(quality), ppm.fileName()});
    return r.finished && r.exitCode == 0 ? r.out : QByteArray();
}
