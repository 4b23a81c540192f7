/*
 * Adapts the hub's song sheet, ad plan and push objects to the player's source interface. Each
 * pick copies the hub's path, name and id, and sets a location only when the path is empty, so a
 * local file always wins over its network location. The ad pick is built from a tick assembled
 * from the player's context plus this object's own cut state. The play plan's calls return fixed
 * answers and log instead of reaching the hub.
 */
#include "terminal/playback/HubPlaySources.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"

namespace kova {

SourcePick HubPlaySources::SongSheetItem(const SourceContext& ctx) {
    const SongSheetPick p = m_hub.SongSheet().GetPlayItem(ctx.terminalId, ctx.now);
    SourcePick out;
    out.path = p.path;
    // Only a pick without a local path carries a location: with both a path and a url set, the
    // player gets the path alone.
    out.location = p.path.empty() ? p.url : std::string();
    out.title = p.name;
    out.itemId = p.id;
    return out;
}

SourcePick HubPlaySources::AdItem(const SourceContext& ctx) {
    AdTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    // The ad plan counts songs in 32 bits.
    tick.planSongsFinished = static_cast<uint32_t>(ctx.planSongsFinished);
    tick.lastAdEndTime = ctx.lastAdEndTime;
    tick.now = ctx.now;
    // The cut flag comes from this object, not from the context, so the ad plan sees whatever
    // CutPending answers.
    tick.cutPending = CutPending();
    const AdPick p = m_hub.AdPlan().ReadMusicPlay(tick);
    SourcePick out;
    out.path = p.path;
    out.location = p.path.empty() ? p.url : std::string();
    out.title = p.name;
    out.itemId = p.id;
    return out;
}

SourcePick HubPlaySources::PushedItem(const SourceContext& ctx) {
    PushTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    tick.now = ctx.now;
    const PushPick p = m_hub.Push().GetPushPlayItem(tick);
    SourcePick out;
    out.path = p.path;
    out.location = p.path.empty() ? p.url : std::string();
    out.title = p.name;
    // The push id is converted to the signed 64-bit item id shared by all picks.
    out.itemId = static_cast<int64_t>(p.id);
    return out;
}

// The play plan's side for the player (GetPlayItem, the finished-song count,
// the cut request, the item search) is not in the plan object yet: until it
// is, these log and offer nothing.
SourcePick HubPlaySources::PlanItem(const SourceContext& /*ctx*/, bool& stop) {
    stop = false;
    LOG_FIRST_N(WARNING, 1) << "HubPlaySources::PlanItem the play plan offers no items yet";
    return {};
}

int64_t HubPlaySources::PlanSongsFinished() const {
    return 0;
}

void HubPlaySources::CountPlanSongFinished() {
    LOG_FIRST_N(WARNING, 1) << "HubPlaySources::CountPlanSongFinished not passed to the plan yet";
}

bool HubPlaySources::CutPending() const {
    return false;
}

void HubPlaySources::RequestCut(int kind, int64_t itemId) {
    LOG(WARNING) << "HubPlaySources::RequestCut " << kind << " " << itemId
                 << " dropped: the play plan takes no cuts yet";
}

bool HubPlaySources::QueuePlanItemAsPushed(int64_t itemId) {
    LOG(WARNING) << "HubPlaySources::QueuePlanItemAsPushed " << itemId
                 << ": the play plan cannot be searched yet";
    return false;
}

std::string HubPlaySources::AdPlayModel() const {
    // Forwarded as the ad plan's text; ItemChooser::EndSetsAdTime compares it with a fixed value.
    return m_hub.AdPlan().AdPlayModel();
}

}  // namespace kova
