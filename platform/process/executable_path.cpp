/*
 * Resolves /proc/self/exe, and returns that link itself when resolving fails.
 */
#include "platform/process/executable_path.h"

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::filesystem::path("/proc/self/exe") : path;
}
