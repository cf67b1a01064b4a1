#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// Independent readers of the movies under test: ffprobe and ffmpeg, run with an argument
// vector (never through a shell).

struct ProgramResult {
    bool finished = false;  // started and ended by itself within the time allowed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the program with the arguments; waits at most timeoutMs.
ProgramResult RunProgram(const QString& program, const QStringList& arguments,
                         int timeoutMs = 300000);

// Whether the program can be started at all (found on PATH).
bool ProgramAvailable(const QString& program);

// What ffprobe says about a movie; frames are counted by decoding them.
struct MovieProbe {
    bool ok = false;
    QString error;  // ffprobe's complaint where ok is false
    int streams = 0;
    int videoStreams = 0;
    QString codecName;
    int width = 0;
    int height = 0;
    QString frameRate;  // r_frame_rate, e.g. "30/1"
    int64_t decodedFrames = -1;
    int64_t packets = -1;
};
MovieProbe ProbeMovie(const QString& path);

// The movie's frames decoded by ffmpeg as packed RGB (red, green, blue bytes, top-down,
// no padding) of the given size; empty where ffmpeg failed.
std::vector<QByteArray> DecodeRgb(const QString& path, int width, int height);

// Frame number n (from 0) of the movie, decoded as DecodeRgb does; empty where there is
// none.
QByteArray DecodeRgbFrame(const QString& path, int width, int height, int n);

// Per packet of the first video stream: whether the container's index flags it as a key
// frame (ffprobe -show_packets).
std::vector<bool> IndexKeyFlags(const QString& path);

// Per decoded frame: whether the decoder found a key frame (ffprobe -show_frames).
std::vector<bool> DecodedKeyFrames(const QString& path);
