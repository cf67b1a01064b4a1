#pragma once

#include <string>

// Our own private-profile functions over INI files of UTF-8 text: "[section]" lines and
// "key=value" lines.

// The value of the key, blanks around it removed; the default when the file, the section
// or the key is missing. Names are compared case-insensitively.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName);

// Sets the key to the value: replaces the value of the key's first line in the section,
// or adds the key at the end of the section, or adds the section at the end of the file;
// the first write creates the file. Every other line stays byte for byte. The file is
// replaced atomically (a temporary file in the same folder, flushed to disk, renamed
// over the old one). Throws Error "<fileName> に書き込めません" when that cannot be done.
void WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName);
