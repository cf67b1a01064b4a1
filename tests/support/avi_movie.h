#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "platform/avifile/avifile.h"

// Compression options of a codec for tests: the flags say which of the values apply.
AVICOMPRESSOPTIONS OptionsFor(FOURCC fccHandler, DWORD flags = 0, DWORD keyFrameEvery = 0,
                              DWORD quality = 0, DWORD bytesPerSecond = 0);

// Makes settingsPath the settings file (AhlIniFileName) and stores the options in its
// section "AHL", so that AviCreate(..., false, ...) takes them without asking.
void StoreCompressOptions(const std::string& settingsPath, const AVICOMPRESSOPTIONS& options);

// The four-character codes of every codec in the table, for tests with one row per codec
// (rows of codecs whose encoder is missing skip themselves).
std::vector<FOURCC> EveryCodecCode();

// A test name for the codec: the letters and digits of its four-character code.
std::string CodecTestName(FOURCC fcc);

// Writes a movie of count frames, frame k being frame(k) (24-bit, all of one size), with
// the codec's default options, through the movie writer (AviStartup to AviShutdown, the
// options stored in a settings file beside the movie). Returns the writer's error text;
// empty when the movie is complete.
std::string WriteTestMovie(const std::string& path, FOURCC codec, int count,
                           const std::function<QImage(int k)>& frame);
// The same with the given compression options (a key-frame interval of its own, say).
std::string WriteTestMovie(const std::string& path, const AVICOMPRESSOPTIONS& options, int count,
                           const std::function<QImage(int k)>& frame);
