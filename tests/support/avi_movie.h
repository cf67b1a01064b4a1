#pragma once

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
