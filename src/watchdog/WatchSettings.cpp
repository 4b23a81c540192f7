/*
 * Reads the "DaemonProcess" object of the settings JSON into WatchSettings and turns its seconds
 * into the watchdog's pause, kept between one second and one day.
 */
#include "watchdog/WatchSettings.h"

#include <algorithm>

#include "base/Json.h"

namespace kova {

WatchSettings WatchSettingsFrom(const Json::Value& config) {
    WatchSettings settings;
    const Json::Value& daemon = JsonMember(config, "DaemonProcess");
    if (!daemon.isObject()) {
        return settings;
    }
    settings.open = IsOn(daemon["open"]);
    // A missing or mistyped "spacetime" leaves zero, which WatchPeriod raises to one second.
    GetInt64(daemon, "spacetime", settings.spacetimeSeconds);
    return settings;
}

WatchSettings ReadWatchSettings(const std::string& configPath) {
    Json::Value root;
    if (!ReadJsonFile(configPath, root)) {
        return {};
    }
    return WatchSettingsFrom(root);
}

std::chrono::milliseconds WatchPeriod(const WatchSettings& settings) {
    // Clamped at a day so the multiplication cannot overflow.
    constexpr int64_t kMaxSeconds = int64_t{24} * 3600;
    // For example, 0 becomes 1 s, 30 stays 30 s and 100000 becomes 86400 s.
    const int64_t seconds = std::clamp<int64_t>(settings.spacetimeSeconds, 1, kMaxSeconds);
    return std::chrono::seconds(seconds);
}

}  // namespace kova
