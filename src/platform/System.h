#pragma once
// Desktop integration and the old-installation store.
#include <cstdint>
#include <optional>
#include <string>

namespace kova {

// Writes the XDG autostart entry $XDG_CONFIG_HOME/autostart/<name>.desktop
// (default ~/.config/autostart) that starts exePath at log-in.
bool InstallAutostart(const std::string& name, const std::string& exePath);

// Saved state an older installation kept outside the program folder.
struct LegacySavedState {
    std::optional<std::string> code, shopcode, saveMusicPath;
    std::optional<uint32_t> terminalId, planId, adplanId;
    std::optional<uint64_t> lastMusicUpdate, adUpdateTime;
};

class ILegacyStore {
  public:
    virtual ~ILegacyStore() = default;
    // nullopt when there is no such store (always on Linux).
    virtual std::optional<LegacySavedState> Read() = 0;
    virtual void Remove() = 0;
};

ILegacyStore& SystemLegacyStore();

// Puts the calling thread (and the threads it starts later) at the lowest
// scheduling priority, for background work that must not hold up playback.
void LowerThreadPriority();

// The name of the user this process runs as (the uid in digits when the
// account has no name).
std::string CurrentUserName();

}  // namespace kova
