#include <cstdio>
#include <filesystem>
#include <system_error>

#include "avi/AVIHaLobster.h"

namespace {

// Whether something other than a directory is there (a symbolic link counts, dangling
// or not, so that a name handed out never leads elsewhere).
bool fileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

std::string MakeTempFileName(const std::string& Dir, const std::string& Ext) {
    for (int i = 0; i <= 9999; ++i) {
        char name[32];  // room for any int, though i stays below 10000
        std::snprintf(name, sizeof name, "_tmp%.4d.", i);
        std::string candidate = Dir + name + Ext;
        if (!fileExists(candidate))
            return candidate;
    }
    return Dir + "_tmp____" + Ext;
}
