#include "watchdog/Watchdog.h"

#include <algorithm>

#include "base/Json.h"
#include "platform/AppDir.h"

namespace kova {

WatchSettings ReadWatchSettings(const std::string& configPath) {
    WatchSettings settings;
    Json::Value root;
    if (!ReadJsonFile(configPath, root) || !root.isObject()) {
        return settings;
    }
    const Json::Value& daemon = root["DaemonProcess"];
    if (!daemon.isObject()) {
        return settings;
    }
    // A value of another type than the one expected counts as absent.
    if (const Json::Value& open = daemon["open"]; !open.isNull()) {
        settings.open = IsOn(open);
    }
    GetInt64(daemon, "spacetime", settings.spacetimeSeconds);
    return settings;
}

std::chrono::milliseconds WatchPeriod(const WatchSettings& settings) {
    // Clamped at a day so the multiplication cannot overflow.
    constexpr int64_t kMaxSeconds = int64_t{24} * 3600;
    const int64_t seconds = std::clamp<int64_t>(settings.spacetimeSeconds, 1, kMaxSeconds);
    return std::chrono::seconds(seconds);
}

std::vector<WatchedProgram> MakeWatchList(const std::string& programFolder) {
    return {{std::string("KOVAVIDEO") + kExeSuffix, programFolder}};
}

Watchdog::Watchdog(IProcessControl& processes, std::vector<WatchedProgram> watchList)
    : m_processes(processes), m_watchList(std::move(watchList)) {}

int Watchdog::CheckOnce() {
    int started = 0;
    for (const auto& program : m_watchList) {
        const std::string path = program.folder + program.name;
        if (m_processes.IsRunningPath(path)) {
            continue;
        }
        // A failed start is tried again on the next pass.
        m_processes.Start(path, {}, program.folder);
        ++started;
    }
    return started;
}

}  // namespace kova
