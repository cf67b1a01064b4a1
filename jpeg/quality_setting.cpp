// Section "JPEG_OUTPUT" of the settings file: the quality of the JPEG frames.

#include "jpeg/JPEGQualityunit.h"
#include "platform/ini/ini_file.h"

namespace {
const char* const kSection = "JPEG_OUTPUT";
const char* const kQualityKey = "JPEGQuality";
constexpr int32_t kDefaultQuality = 75;
}  // namespace

int32_t ReadJpegQualitySetting(const std::string& settingsFile) {
    return TIniFile(settingsFile).ReadInteger(kSection, kQualityKey, kDefaultQuality);
}

void WriteJpegQualitySetting(const std::string& settingsFile, int32_t quality) {
    TIniFile(settingsFile).WriteInteger(kSection, kQualityKey, quality);
}
