#pragma once
#include <string>

namespace kova {

// Program folder with a trailing "/", computed once. The environment variable
// KOVA_APP_DIR overrides it so tests and demos can run a terminal in a folder
// of their own without copying the binary.
const std::string& GetAppDir();

// Full path of the running executable.
std::string ExecutablePath();

// File-name suffix of executables on this platform ("" on Linux).
inline constexpr const char* kExeSuffix = "";

}  // namespace kova
