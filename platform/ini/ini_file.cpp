/*
 * Turns reads and writes of settings into calls on the private profile functions, passing the
 * stored file name each time. The integer methods go through the string ones, so they share their
 * lookup and their errors.
 */
#include "platform/ini/ini_file.h"

#include <utility>

#include "platform/ini/private_profile.h"
#include "platform/text/int_conversion.h"

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    return GetPrivateProfileString(section, key, defaultValue, fileName_);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
    // defaultValue is used only when ParseStrictInt gives no value; a stored 0 is kept, because
    // value_or tests for presence and not for zero.
    return ParseStrictInt(ReadString(section, key, "")).value_or(defaultValue);
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    WritePrivateProfileString(section, key, value, fileName_);
}

void TIniFile::WriteStrings(const std::string& section, const ProfileEntries& entries) {
    WritePrivateProfileEntries(section, entries, fileName_);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}
