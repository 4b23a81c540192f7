#pragma once
// Runs installed schedules the way the player's ticks do and checks what they
// hand out: a file to play is a local path or lies in the media folder.
#include <cstdint>
#include <string>

namespace kova {
class CPlan;
class CAdPlan;
class CPush;
class CKOVAData;
}  // namespace kova

namespace kova::fuzz {

// A few ticks spread over a week, with play mode and song count from seed.
void TickPlan(CKOVAData& hub, CPlan& plan, uint8_t seed);
void TickAdPlan(CKOVAData& hub, CAdPlan& adPlan, uint8_t seed);
void TickPush(CKOVAData& hub, CPush& push, uint8_t seed);

// A path the player would open: empty, local (absolute, no "://"), or a
// plain file right in the hub's media folder.
void CheckPlayablePath(CKOVAData& hub, const std::string& path);

}  // namespace kova::fuzz
