#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "platform/ini/ini_file.h"

// One settings section as a table of its keys. Each row gives a key's name, the form of
// its value in the file, its default and the member of the settings record that holds it;
// ReadSettings walks the rows in order, one INI call per key; WriteSettings writes them
// all in one replacement of the file. Keys of the section that no row names, and other
// sections, are neither read nor changed.

// The form of a value in the settings file, and how its text is read back.
enum class TSettingsForm {
    // "$" and upper-case hexadecimal digits, at least one ("$6376736D", "$0"). Read
    // leniently (TextToDword): the digits before the first wrong character, 0 if none.
    HexDword,
    // Signed 32-bit decimal ("-1" for FFFFFFFF). Read under StrictIntConversion; the
    // default where that fails.
    SignedDecimal,
};

template <class Record, class Value = uint32_t>
struct TSettingsKey {
    static_assert(std::is_integral_v<Value> && sizeof(Value) == 4, "a 32-bit value");
    const char* Name;
    TSettingsForm Form;
    Value Default;  // also what a missing key reads as
    Value Record::*Member;
};

template <class Record, class Value = uint32_t>
struct TSettingsSection {
    const char* Name;
    std::span<const TSettingsKey<Record, Value>> Keys;  // in the order they are written
};

// The text of Value in its form.
std::string SettingsText(TSettingsForm form, uint32_t value);

// The key's value read in its form; defaultValue where the key is missing.
uint32_t ReadSettingsValue(const TIniFile& ini, const char* section, const char* key,
                           TSettingsForm form, uint32_t defaultValue);

// Sets every member of the table in record from the file (the default for a missing key);
// other members are left as they are. A missing file or section reads as all defaults.
template <class Record, class Value>
void ReadSettings(const TIniFile& ini, const TSettingsSection<Record, Value>& section,
                  Record& record) {
    for (const auto& key : section.Keys)
        record.*key.Member = static_cast<Value>(ReadSettingsValue(
            ini, section.Name, key.Name, key.Form, static_cast<uint32_t>(key.Default)));
}

// Writes every member of the table from record, in table order, in one replacement of the
// file. Throws Error "<path> に書き込めません" (TIniFile::WriteStrings); the file then
// holds none of the new values.
template <class Record, class Value>
void WriteSettings(TIniFile& ini, const TSettingsSection<Record, Value>& section,
                   const Record& record) {
    ProfileEntries entries;
    for (const auto& key : section.Keys)
        entries.emplace_back(key.Name,
                             SettingsText(key.Form, static_cast<uint32_t>(record.*key.Member)));
    ini.WriteStrings(section.Name, entries);
}
