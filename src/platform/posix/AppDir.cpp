/*
 * Finds the program's folder once per process: KOVA_APP_DIR when set and non-empty, else the
 * executable's folder, always ending in '/'.
 */
#include "platform/AppDir.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

namespace kova {

std::string ExecutablePath() {
    std::array<char, 4096> buf{};
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

const std::string& GetAppDir() {
    static const std::string dir = [] {
        std::string d;
        if (const char* env = std::getenv("KOVA_APP_DIR"); env != nullptr && *env != '\0') {
            d = env;
        } else {
            d = ExecutablePath();
            // An empty executable path gives npos + 1 == 0, so everything is erased and the check
            // below leaves "/".
            d.erase(d.find_last_of('/') + 1);
        }
        if (d.empty() || d.back() != '/') {
            d += '/';
        }
        return d;
    }();
    return dir;
}

}  // namespace kova
