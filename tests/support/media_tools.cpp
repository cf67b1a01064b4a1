/*
 * Runs ffprobe and ffmpeg as child processes and turns their output into plain values for the
 * tests. Every run goes through RunProgram, which reports failure in its result. The probing
 * functions parse ffprobe's JSON, and the decoding ones cut ffmpeg's raw RGB stream by frame size.
 * Apart from ProbeMovie, which keeps the error text, the movie readers answer a failed run with an
 * empty result.
 */
#include "tests/support/media_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

ProgramResult RunProgram(const QString& program, const QStringList& arguments, int timeoutMs) {
    ProgramResult result;
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started leaves the defaults: finished false, exit code -1, no
    // output.
    if (!process.waitForStarted())
        return result;
    // A child that reads its standard input then meets the end of it instead of waiting for more.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        // Waits for the killed child to end, so that the QProcess is not destroyed with it still
        // running. What it wrote before that is still collected below.
        process.waitForFinished();
    }
    // The exit code means nothing after a crash or a kill, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool ProgramAvailable(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

namespace {

// Returns the array under key for the first video stream. A failed run and a missing key both give
// an empty array.
QJsonArray probeArray(const QString& path, const QStringList& what, const char* key) {
    const ProgramResult r =
        RunProgram("ffprobe", QStringList{"-v", "error", "-select_streams", "v:0"} + what +
                                  QStringList{"-of", "json", "--", path});
    if (!r.finished || r.exitCode != 0)
        return {};
    return QJsonDocument::fromJson(r.out).object().value(key).toArray();
}

}  // namespace

MovieProbe ProbeMovie(const QString& path) {
    MovieProbe probe;
    // No stream is selected here, so that streams also counts audio and other kinds.
    const ProgramResult r = RunProgram("ffprobe", {"-v", "error", "-count_frames", "-count_packets",
                                                   "-show_streams", "-of", "json", "--", path});
    if (!r.finished || r.exitCode != 0) {
        probe.error = QString::fromUtf8(r.err);
        return probe;
    }
    const QJsonArray streams = QJsonDocument::fromJson(r.out).object().value("streams").toArray();
    probe.ok = true;
    probe.streams = static_cast<int>(streams.size());
    for (const auto& value : streams) {
        const QJsonObject s = value.toObject();
        if (s.value("codec_type").toString() != "video")
            continue;
        // The count goes up before the skip: with two video streams videoStreams ends at 2, while
        // the fields below describe the first.
        if (probe.videoStreams++ > 0)
            continue;
        probe.codecName = s.value("codec_name").toString();
        probe.width = s.value("width").toInt();
        probe.height = s.value("height").toInt();
        probe.frameRate = s.value("r_frame_rate").toString();
        // ffprobe writes these counts as JSON strings; an absent one falls back to "-1" and so to
        // -1.
        probe.decodedFrames = s.value("nb_read_frames").toString("-1").toLongLong();
        probe.packets = s.value("nb_read_packets").toString("-1").toLongLong();
    }
    return probe;
}

std::vector<QByteArray> DecodeRgb(const QString& path, int width, int height) {
    const ProgramResult r =
        RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-f",
                              "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<QByteArray> frames;
    // Widened before multiplying, so the product is not computed in int.
    const qsizetype frameSize = qsizetype{width} * height * 3;
    if (!r.finished || r.exitCode != 0 || frameSize == 0)
        return frames;
    // Only whole frames are taken: at 2x2 a frame has 12 bytes, so 30 bytes give two frames and
    // the last 6 are dropped.
    for (qsizetype at = 0; at + frameSize <= r.out.size(); at += frameSize)
        frames.push_back(r.out.mid(at, frameSize));
    return frames;
}

// The backslash in the select expression keeps ffmpeg from reading the comma as the start of
// another filter. When n lies past the last frame the output is empty, fails the size test and
// gives an empty result.
QByteArray DecodeRgbFrame(const QString& path, int width, int height, int n) {
    const ProgramResult r =
        RunProgram("ffmpeg", {"-v", "error", "-nostdin", "-i", path, "-map", "0:v:0", "-vf",
                              QString("select=eq(n\\,%1)").arg(n), "-vsync", "0", "-frames:v", "1",
                              "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const qsizetype frameSize = qsizetype{width} * height * 3;
    if (!r.finished || r.exitCode != 0 || r.out.size() != frameSize)
        return {};
    return r.out;
}

std::vector<bool> IndexKeyFlags(const QString& path) {
    std::vector<bool> keys;
    for (const auto& value : probeArray(path, {"-show_entries", "packet=flags"}, "packets"))
        keys.push_back(value.toObject().value("flags").toString().contains('K'));
    return keys;
}

std::vector<bool> DecodedKeyFrames(const QString& path) {
    std::vector<bool> keys;
    for (const auto& value : probeArray(path, {"-show_entries", "frame=key_frame"}, "frames"))
        keys.push_back(value.toObject().value("key_frame").toInt() == 1);
    return keys;
}
