/*
 * Drives a plan, an ad plan and a pushed list through six ticks each, with tick fields derived
 * from a seed byte, and passes every picked path to CheckPlayablePath. Tick times start at the
 * hub's fixed now and step by 26580 seconds, so the last tick falls about 37 hours later.
 */
#include "PlayChecks.h"

#include <filesystem>
#include <string>

#include "FuzzHub.h"
#include "base/Text.h"

namespace kova::fuzz {
namespace {

constexpr int64_t kTickSpacing = 7 * 3600 + 23 * 60;  // crosses slots, days and midnight
constexpr int kTicks = 6;

int64_t TickTime(int k) {
    // Seconds, not milliseconds: k = 2 gives the fixed now plus 53160 s, about 14 h 46 min later.
    return FuzzHub::kNowMs / 1000 + k * kTickSpacing;
}

}  // namespace

void CheckPlayablePath(CKOVAData& hub, const std::string& path) {
    namespace fs = std::filesystem;
    // Empty and local paths are accepted as they are; only other paths must land in the save
    // folder.
    if (path.empty() || IsLocalPath(path)) {
        return;
    }
    // Normalising first judges a name like "a/../b" by where it lands, so a step out of the folder
    // fails the parent check.
    const fs::path mapped = fs::path(path).lexically_normal();
    FUZZ_CHECK(mapped.parent_path() == fs::path(hub.GetSaveFolder()).lexically_normal());
    const std::string name = mapped.filename().string();
    // A path ending in "/" or "." leaves the folder itself as the parent, so the name check
    // refuses it.
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
}

void TickPlan(CKOVAData& hub, CPlan& plan, uint8_t seed) {
    for (int k = 0; k < kTicks; ++k) {
        PlanTick tick;
        tick.terminalId = 1;
        tick.currentSource = ItemSourceFromInt(1 + (seed + k) % 4);
        // Seed bits above the lowest two set the pattern; seed 4 gives Playing at k 0 and Ended at
        // k 1.
        tick.playerState = ((seed >> 2) + k) % 2 == 0 ? PlayState::Ended : PlayState::Playing;
        tick.playMode = PlayModeFromInt(1 + (seed + k) % 3);
        tick.now = TickTime(k);
        // The cut comes once, mid-run, so ticks both before and after it are checked.
        if (k == 3) {
            plan.RequestCut(CutKindFromInt(1 + seed % 3), seed);
        }
        const PlanPick pick = plan.GetPlayItem(tick);
        CheckPlayablePath(hub, pick.path);
        (void)plan.IsPlanTimeNow();
        (void)plan.GetSlotText();
    }
    for (const PlanListRow& row : plan.GetListPlay()) {
        (void)plan.CanDisableInSlot(row.startTime + "-" + row.endTime);
    }
}

void TickAdPlan(CKOVAData& hub, CAdPlan& adPlan, uint8_t seed) {
    for (int k = 0; k < kTicks; ++k) {
        AdTick tick;
        tick.terminalId = 1;
        tick.currentSource = ItemSourceFromInt(1 + (seed + k) % 4);
        tick.playerState = (seed + k) % 2 == 0 ? PlayState::Ended : PlayState::Playing;
        // The helper's numbers as they come, the unknown ones too.
        tick.adSync = (seed & 0x40U) != 0;
        tick.duckMode = static_cast<DuckMode>((seed + k) % 5);
        tick.duckMoving = k % 3 == 0;
        tick.planSongsFinished = static_cast<uint32_t>(seed) * static_cast<uint32_t>(k);
        tick.now = TickTime(k);
        // The last ad ended 0 to 6 minutes before the tick: seed 10 gives 3 minutes.
        tick.lastAdEndTime = tick.now - int64_t{seed % 7} * 60;
        tick.cutPending = k == 4;
        const AdPick pick = adPlan.ReadMusicPlay(tick);
        CheckPlayablePath(hub, pick.path);
        (void)adPlan.AdPlayModel();
        (void)adPlan.CurrentAdName();
    }
    (void)adPlan.GetListPlay();
}

void TickPush(CKOVAData& hub, CPush& push, uint8_t seed) {
    for (int k = 0; k < kTicks; ++k) {
        PushTick tick;
        tick.terminalId = 1;
        tick.currentSource = ItemSourceFromInt(1 + (seed + k) % 4);
        tick.playerState = PlayState::Ended;
        tick.now = TickTime(k);
        const PushPick pick = push.GetPushPlayItem(tick);
        CheckPlayablePath(hub, pick.path);
    }
}

}  // namespace kova::fuzz
