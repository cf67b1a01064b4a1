#pragma once

#include <functional>
#include <optional>
#include <string>

// Whole-file access for the settings file.

// The file's bytes; nullopt when it is missing, cannot be read, or is no regular file (a
// FIFO, socket or device: never waited for, never read).
std::optional<std::string> ReadWholeFile(const std::string& fileName);

// Replaces the file's bytes with edit(old bytes) (edit gets "" when the file is missing)
// so that a crash or a failure at any point leaves either the old file or the new one,
// never a mix:
//   - the new bytes go to a new temporary file in the same folder, which gets the old
//     file's permission bits (and, where allowed, its owner and group), is flushed to disk,
//     renamed over the old file, and the folder is flushed after that;
//   - a file reached through a symbolic link is replaced where it lies; the link stays.
// Throws Error "<fileName> に書き込めません" when the file exists but is not a regular
// file, is read-only (see below), or cannot be read; when the folder cannot be written;
// when a write, flush or close fails (a full disk); or when the rename fails. Then the old
// file is untouched and the temporary file removed. The error also comes when only the
// final flush of the folder fails: the file then holds the new bytes, which may not survive
// a crash. An Error thrown by edit passes through, nothing written.
// Read-only means: no write permission for the caller, or no write permission bit at all.
// The second rule holds for root too, who may write any file and could otherwise replace
// a settings file that its owner has made read-only.
void RewriteFileAtomically(const std::string& fileName,
                           const std::function<std::string(const std::string&)>& edit);
