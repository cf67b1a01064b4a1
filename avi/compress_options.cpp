#include <filesystem>
#include <system_error>

#include "avi/AVIHaLobster.h"
#include "platform/ini/ini_file.h"
#include "platform/ini/settings_table.h"

namespace {

bool settingsFileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only a regular file: a FIFO or device would never end, or never start, to be read.
    return std::filesystem::is_regular_file(status);
}

constexpr TSettingsKey<AVICOMPRESSOPTIONS> kAhlKeys[] = {
    {"Handler", TSettingsForm::HexDword, 0, &AVICOMPRESSOPTIONS::fccHandler},
    {"KeyFrameEvery", TSettingsForm::SignedDecimal, 0, &AVICOMPRESSOPTIONS::dwKeyFrameEvery},
    {"Quality", TSettingsForm::SignedDecimal, 0, &AVICOMPRESSOPTIONS::dwQuality},
    {"BytesPerSecond", TSettingsForm::SignedDecimal, 0, &AVICOMPRESSOPTIONS::dwBytesPerSecond},
    {"Flags", TSettingsForm::SignedDecimal, 0, &AVICOMPRESSOPTIONS::dwFlags},
};

}  // namespace

const TSettingsSection<AVICOMPRESSOPTIONS> AhlSettings{"AHL", kAhlKeys};

bool LoadCompressOptions(AVICOMPRESSOPTIONS& Options) {
    if (AhlIniFileName.empty() || !settingsFileExists(AhlIniFileName))
        return false;
    ReadSettings(TIniFile(AhlIniFileName), AhlSettings, Options);
    Options.fccType = streamtypeVIDEO;
    Options.lpFormat = nullptr;
    Options.cbFormat = 0;
    Options.lpParms = nullptr;
    Options.cbParms = 0;
    Options.dwInterleaveEvery = 0;
    return true;
}

void SaveCompressOptions(const AVICOMPRESSOPTIONS& Options) {
    if (AhlIniFileName.empty())
        return;
    TIniFile ini(AhlIniFileName);
    WriteSettings(ini, AhlSettings, Options);
}

void ChooseCompressOptions(TAviMovie& Movie, bool ForceDialog) {
    AVICOMPRESSOPTIONS& options = Movie.Options;
    const bool loaded = LoadCompressOptions(options);
    bool chosen = false;
    if (ForceDialog || !loaded) {
        const UINT offer = ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE;
        PAVISTREAM streams[1] = {Movie.RawStream.get()};
        AVICOMPRESSOPTIONS* optionList[1] = {&options};
        // OK and Cancel alike go on with what the dialog left in the options.
        const intptr_t result = CodecDialogWidth > 0 && CodecDialogHeight > 0
                                    ? AVISaveOptionsForSize(nullptr, offer, CodecDialogWidth,
                                                            CodecDialogHeight, &options)
                                    : AVISaveOptions(nullptr, offer, 1, streams, optionList);
        chosen = result != 0;
    }
    // Options loaded and not changed are in the file already; without a section, even a
    // cancelled dialog's options are stored, so that the next movie does not ask again.
    if (chosen || !loaded)
        SaveCompressOptions(options);
}
