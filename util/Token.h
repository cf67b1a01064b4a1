#pragma once

#include <cstdint>
#include <string>

// Text helpers shared by the modules. Texts are UTF-8; "/" is the only path delimiter.
// A byte of a multi-byte character is never taken for "/" or ".".

// The value of the text under StrictIntConversion, or 0 where that fails. Never throws.
int32_t StrToIntOrZero(const std::string& text);

// The text without its extension: the first "." found at the last, second-last,
// third-last or fourth-last byte cuts the text there; path delimiters are not looked at,
// and an extension of four or more characters stays.
std::string StripExtension(const std::string& text);

// The directory part of a path: everything up to and including its last "/", or the
// empty text.
std::string DirectoryPart(const std::string& path);

// The name after the directory part.
std::string NamePart(const std::string& path);

// The extension: from the last "." after the last "/", to the end, the "." included;
// the empty text where there is none.
std::string ExtensionPart(const std::string& path);

// Module start-up and shutdown: nothing to set up or release.
void Token_Startup();
void Token_Shutdown();
