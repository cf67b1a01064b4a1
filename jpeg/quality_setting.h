#pragma once

// Section "JPEG_OUTPUT" of the settings file: the quality of the JPEG frames.

#include <cstdint>
#include <string>

#include "platform/ini/settings_table.h"

// What the section stores.
struct TJpegOutputSettings {
    int32_t Quality = 0;  // key "JPEGQuality"
};

// The keys of section "JPEG_OUTPUT": "JPEGQuality" in signed decimal, 75 by default.
extern const TSettingsSection<TJpegOutputSettings, int32_t> JpegOutputSettings;

// The integer under "JPEGQuality" (decimal, or hexadecimal after "0x" or "$"); 75 where
// the file, the section or the key is missing or the value is no 32-bit integer.
int32_t ReadJpegQualitySetting(const std::string& settingsFile);

// Writes the quality in decimal under "JPEGQuality", creating the file, the section or the
// key as needed; nothing else in the file changes. Throws Error "<path> に書き込めません",
// leaving the file as it was.
void WriteJpegQualitySetting(const std::string& settingsFile, int32_t quality);
