#pragma once
// The "DaemonProcess" setting: whether the watchdog runs and how long it
// pauses between passes. Wakewatch and the terminal's keeper that starts it
// both read it here, so the two programs always go by the same rule.
#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kova {

struct WatchSettings {
    bool open = false;
    int64_t spacetimeSeconds = 0;
};

// From the whole settings document; anything but the expected shape (no
// object, a member of another type) keeps the default.
WatchSettings WatchSettingsFrom(const Json::Value& config);

// The same from the settings file; an absent or unreadable file keeps the
// defaults.
WatchSettings ReadWatchSettings(const std::string& configPath);

// Pause between passes; a pass without pause would spin a core, so at least
// one second, and at most a day.
std::chrono::milliseconds WatchPeriod(const WatchSettings& settings);

}  // namespace kova
