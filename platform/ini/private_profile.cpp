#include "platform/ini/private_profile.h"

#include "platform/errors/error.h"
#include "platform/ini/file_io.h"
#include "platform/ini/ini_text.h"

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName) {
    const std::optional<std::string> text = ReadWholeFile(fileName);
    if (!text)
        return defaultValue;
    return FindIniValue(*text, section, key).value_or(defaultValue);
}

void WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName) {
    if (!IsStorableIniEntry(section, key, value))
        throw Error(fileName + " に書き込めません");
    RewriteFileAtomically(
        fileName, [&](const std::string& old) { return SetIniValue(old, section, key, value); });
}
