/*
 * Joins whole-file access to the INI text functions: a read loads the file and looks up one key, a
 * write edits the text inside the callback of RewriteFileAtomically.
 */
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
    WritePrivateProfileEntries(section, {{key, value}}, fileName);
}

void WritePrivateProfileEntries(const std::string& section, const ProfileEntries& entries,
                                const std::string& fileName) {
    // All entries are checked before the file is touched, so a single bad one stops the whole
    // list.
    for (const auto& [key, value] : entries) {
        if (!IsStorableIniEntry(section, key, value))
            throw Error(fileName + " に書き込めません");
    }
    RewriteFileAtomically(fileName, [&](const std::string& old) {
        std::string text = old;
        // Each edit works on the result of the one before, so a key listed twice ends with its
        // last value.
        for (const auto& [key, value] : entries)
            text = SetIniValue(text, section, key, value);
        return text;
    });
}
