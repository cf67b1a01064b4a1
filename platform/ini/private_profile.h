#pragma once

#include <string>
#include <utility>
#include <vector>

// Our own private-profile functions over INI files of UTF-8 text: "[section]" lines and
// "key=value" lines (the line rules are in ini_text.h). Section and key names are found
// with ASCII letters in either case; blanks (spaces, tabs) around names and values are
// ignored; comments (";", "#"), blank lines and lines the reader does not understand are
// skipped. "\n" and "\r\n" line endings both work.

// The value of the key, blanks around it removed; the default when the file, the section
// or the key is missing, or the file cannot be read.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName);

// Sets the key to the value: its line becomes "key=value" (line ending kept), or the key is
// added after the section's last key, or the section and key are added at the end of the
// file; the first write creates the file. Every other line stays byte for byte.
// The file is replaced atomically (RewriteFileAtomically in file_io.h): after a crash or a
// failure it holds either its old bytes or its new ones, and it keeps its permission bits.
// Throws Error "<fileName> に書き込めません", leaving the file as it was, when that cannot
// be done (read-only file, folder that cannot be written, full disk) or when the entry
// cannot be stored as one line (IsStorableIniEntry in ini_text.h).
void WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName);

// Sets several keys of one section, in order, as WritePrivateProfileString does each, in
// one replacement of the file: after a failure the file holds none of them.
using ProfileEntries = std::vector<std::pair<std::string, std::string>>;  // key, value
void WritePrivateProfileEntries(const std::string& section, const ProfileEntries& entries,
                                const std::string& fileName);
