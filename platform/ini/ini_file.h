#pragma once

#include <cstdint>
#include <string>

#include "platform/ini/private_profile.h"

// The settings file object: reads and writes one key at a time through the private
// profile functions (private_profile.h). Sections and keys are found case-insensitively;
// blanks around names and values are ignored. A missing file, section or key gives the
// caller's default. Every write replaces the file atomically and changes only its keys.
// The object holds only the file's name: the file is read or written on each call.
class TIniFile {
  public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // The value under StrictIntConversion (decimal, or hexadecimal after "$", "x" or "0x");
    // the default where that fails or the key is missing.
    int32_t ReadInteger(const std::string& section, const std::string& key,
                        int32_t defaultValue) const;

    // Throw Error "<path> に書き込めません" when the file cannot be written; the old file
    // is then left as it was.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Writes the keys of one section (key, value) in one replacement of the file; after a
    // failure the file holds none of them. Throws as WriteString does.
    void WriteStrings(const std::string& section, const ProfileEntries& entries);
    // Writes the value in decimal ("-1", "-2147483648").
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  private:
    std::string fileName_;
};
