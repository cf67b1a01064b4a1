// Section "JPEG_OUTPUT" of the settings file: the quality of the JPEG frames.

#include "jpeg/JPEGQualityunit.h"
#include "platform/ini/ini_file.h"

namespace {
constexpr TSettingsKey<TJpegOutputSettings, int32_t> kJpegOutputKeys[] = {
    {"JPEGQuality", TSettingsForm::SignedDecimal, 75, &TJpegOutputSettings::Quality},
};
}  // namespace

// Reading and writing both go through this one table, so the key name and its number form cannot
// differ between the two.
const TSettingsSection<TJpegOutputSettings, int32_t> JpegOutputSettings{"JPEG_OUTPUT",
                                                                        kJpegOutputKeys};

int32_t ReadJpegQualitySetting(const std::string& settingsFile) {
    TJpegOutputSettings settings;
    // Quality starts at 0 in the struct; the 75 for a missing key comes from the table entry, not
    // from that initializer.
    ReadSettings(TIniFile(settingsFile), JpegOutputSettings, settings);
    return settings.Quality;
}

void WriteJpegQualitySetting(const std::string& settingsFile, int32_t quality) {
    TIniFile ini(settingsFile);
    WriteSettings(ini, JpegOutputSettings, TJpegOutputSettings{quality});
}
