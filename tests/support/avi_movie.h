#pragma once

#include <string>

#include "platform/avifile/avifile.h"

// Compression options of a codec for tests: the flags say which of the values apply.
AVICOMPRESSOPTIONS OptionsFor(FOURCC fccHandler, DWORD flags = 0, DWORD keyFrameEvery = 0,
                              DWORD quality = 0, DWORD bytesPerSecond = 0);

// Makes settingsPath the settings file (AhlIniFileName) and stores the options in its
// section "AHL", so that AviCreate(..., false, ...) takes them without asking.
void StoreCompressOptions(const std::string& settingsPath, const AVICOMPRESSOPTIONS& options);
