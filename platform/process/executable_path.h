#pragma once

#include <filesystem>

// The real path of the running executable, symbolic links resolved.
std::filesystem::path ExecutablePath();
