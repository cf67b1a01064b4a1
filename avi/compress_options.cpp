#include <cstdio>
#include <filesystem>
#include <system_error>

#include "avi/AVIHaLobster.h"
#include "platform/ini/ini_file.h"

namespace {

const char* const kSection = "AHL";

bool isHexDigit(char c, uint64_t& digit) {
    if (c >= '0' && c <= '9')
        digit = static_cast<uint64_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
        digit = static_cast<uint64_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
        digit = static_cast<uint64_t>(c - 'a' + 10);
    else
        return false;
    return true;
}

bool settingsFileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // Only a regular file: a FIFO or device would never end, or never start, to be read.
    return std::filesystem::is_regular_file(status);
}

}  // namespace

uint32_t TextToDword(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Unsigned arithmetic: the stop limits keep it below 2^64, and its low 32 bits are
    // those of the signed value the number stands for.
    uint64_t value = 0;
    const bool hex =
        i < text.size() && (text[i] == '$' || (text[i] == '0' && i + 1 < text.size() &&
                                               (text[i + 1] == 'x' || text[i + 1] == 'X')));
    if (hex) {
        i += text[i] == '$' ? 1 : 2;
        uint64_t digit = 0;
        while (i < text.size() && value <= (uint64_t{1} << 60) - 1 && isHexDigit(text[i], digit)) {
            value = value * 16 + digit;
            ++i;
        }
    } else {
        while (i < text.size() && value <= uint64_t{INT64_MAX} / 10 && text[i] >= '0' &&
               text[i] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
            ++i;
        }
    }
    if (negative)
        value = ~value + 1;
    return static_cast<uint32_t>(value);
}

bool LoadCompressOptions(AVICOMPRESSOPTIONS& Options) {
    if (AhlIniFileName.empty() || !settingsFileExists(AhlIniFileName))
        return false;
    const TIniFile ini(AhlIniFileName);
    Options.fccHandler = TextToDword(ini.ReadString(kSection, "Handler", ""));
    Options.dwKeyFrameEvery = static_cast<DWORD>(ini.ReadInteger(kSection, "KeyFrameEvery", 0));
    Options.dwQuality = static_cast<DWORD>(ini.ReadInteger(kSection, "Quality", 0));
    Options.dwBytesPerSecond = static_cast<DWORD>(ini.ReadInteger(kSection, "BytesPerSecond", 0));
    Options.dwFlags = static_cast<DWORD>(ini.ReadInteger(kSection, "Flags", 0));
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
    char handler[16];
    std::snprintf(handler, sizeof handler, "$%X", Options.fccHandler);
    ini.WriteString(kSection, "Handler", handler);
    ini.WriteInteger(kSection, "KeyFrameEvery", static_cast<int32_t>(Options.dwKeyFrameEvery));
    ini.WriteInteger(kSection, "Quality", static_cast<int32_t>(Options.dwQuality));
    ini.WriteInteger(kSection, "BytesPerSecond", static_cast<int32_t>(Options.dwBytesPerSecond));
    ini.WriteInteger(kSection, "Flags", static_cast<int32_t>(Options.dwFlags));
}

void ChooseCompressOptions(TAviMovie& Movie, bool ForceDialog) {
    AVICOMPRESSOPTIONS& options = Movie.Options;
    const bool loaded = LoadCompressOptions(options);
    if (ForceDialog || !loaded) {
        PAVISTREAM streams[1] = {Movie.RawStream.get()};
        AVICOMPRESSOPTIONS* optionList[1] = {&options};
        // OK and Cancel alike go on with what the dialog left in the options.
        AVISaveOptions(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, 1, streams,
                       optionList);
    }
    SaveCompressOptions(options);
}
