#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of an INI file, line by line. A line is, after the blanks (spaces and tabs)
// around it are removed:
//   - a section header "[name]" (text after the "]" is ignored);
//   - a key line "key=value", split at its first "=", the key not empty;
//   - anything else (empty, a comment starting with ";" or "#", text the reader does not
//     understand), which readers skip and writers keep.
// Lines end in "\n" or "\r\n"; the "\r" is not part of the line. A UTF-8 byte order mark
// at the start of the text is not part of the first line's name.
// Section and key names are compared with ASCII letters folded to one case and every other
// byte as it is, after the blanks around the names (in the text and in the request) are
// removed. Keys before the first section belong to no section. Of several sections with
// one name, only the first counts; of several key lines with one key in it, only the first.

// The value of the key in the section, blanks around it removed; nullopt when the section
// or the key is missing.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// True when the entry can be stored so that FindIniValue finds it again and no other line
// changes: no line break in any of the three, a section without "]", a key that is not
// empty after its blanks, has no "=" and does not start with ";", "#" or "[".
bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value);

// The text with the key set to the value: the key's line becomes "key=value" (the key
// spelled as found, its line ending kept); a missing key is added after the section's last
// key line (or after its header); a missing section is added at the end of the text.
// Added lines end with the text's own line ending ("\n" when it has none). Every other line
// stays byte for byte; a last line without line ending gets one only where a line is added
// after it. Precondition: IsStorableIniEntry(section, key, value).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);
