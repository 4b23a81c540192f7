/*
 * Adapts the hub's four schedules (song sheet, ads, pushed items, plan) to the player's source
 * interface. Each item request copies the needed parts of the player's SourceContext into that
 * schedule's own tick type, asks the schedule for its pick, and turns the pick into one
 * CurrentItem through FromPick. Confirmed plays go back to the matching schedule's play reports.
 * The plan's song count and cut requests are forwarded to the plan, whose pending cut the ad tick
 * also reads.
 */
#include "terminal/core/HubPlaySources.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"

namespace kova {

namespace {

// Every schedule's pick becomes the player's one item record here: a cached
// file, or the location that plays while it downloads.
template <typename Pick>
CurrentItem FromPick(ItemSource source, const Pick& p) {
    CurrentItem out;
    out.source = source;
    // An empty path means the file is not cached, so the URL is played as a location; when both
    // are empty, pathOrLocation is empty too.
    out.isLocation = p.path.empty();
    out.pathOrLocation = out.isLocation ? p.url : p.path;
    out.title = p.name;
    out.itemId = static_cast<int64_t>(p.id);
    return out;
}

}  // namespace

CurrentItem HubPlaySources::SongSheetItem(const SourceContext& ctx) {
    const SongSheetPick p = m_hub.SongSheet().GetPlayItem(ctx.terminalId, ctx.now);
    return FromPick(ItemSource::SongSheet, p);
}

AdTick HubPlaySources::MakeAdTick(const SourceContext& ctx) const {
    AdTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    // The ad plan counts songs in 32 bits.
    tick.planSongsFinished = static_cast<uint32_t>(ctx.planSongsFinished);
    tick.lastAdEndTime = ctx.lastAdEndTime;
    tick.now = ctx.now;
    // Whether a cut is pending is read from the plan, not from the context.
    tick.cutPending = CutPending();
    tick.adSync = ctx.adSync;
    tick.duckMode = ctx.duckMode;
    tick.duckMoving = ctx.duckMoving;
    return tick;
}

CurrentItem HubPlaySources::AdItem(const SourceContext& ctx, bool& duckSoon) {
    const AdPick p = m_hub.AdPlan().ReadMusicPlay(MakeAdTick(ctx));
    // duckSoon is an out parameter the player reads alongside the returned item.
    duckSoon = p.duckSoon;
    return FromPick(ItemSource::Ad, p);
}

AdOutlook HubPlaySources::AdAtEnd(const SourceContext& ctx) const {
    const std::optional<AdPick> p = m_hub.AdPlan().PeekAd(MakeAdTick(ctx));
    AdOutlook out;
    // Without a peek the outlook stays as constructed. An empty pick reports None; any other
    // reports an Ad with the pick's path, which may be empty.
    if (p) {
        out.kind = p->Empty() ? AdOutlook::Kind::None : AdOutlook::Kind::Ad;
        out.file = p->path;
    }
    return out;
}

CurrentItem HubPlaySources::PushedItem(const SourceContext& ctx) {
    PushTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    tick.now = ctx.now;
    const PushPick p = m_hub.Push().GetPushPlayItem(tick);
    return FromPick(ItemSource::Pushed, p);
}

CurrentItem HubPlaySources::PlanItem(const SourceContext& ctx, PlanAsks& asks) {
    PlanTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    tick.playMode = ctx.playMode;
    tick.now = ctx.now;
    const PlanPick p = m_hub.Plan().GetPlayItem(tick);
    // Only the plan supplies a stop request, a volume and a duration.
    asks.stop = p.slotEnded;
    asks.volume = p.volume;
    CurrentItem out = FromPick(ItemSource::Plan, p);
    out.durationSeconds = static_cast<int64_t>(p.duration);
    return out;
}

void HubPlaySources::ItemPlayed(ItemSource source, int64_t itemId, int64_t now) {
    switch (source) {
        case ItemSource::SongSheet:
            m_hub.SongSheet().PlayReports().Confirm(itemId, now);
            break;
        case ItemSource::Ad:
            m_hub.AdPlan().PlayReports().Confirm(itemId, now);
            break;
        case ItemSource::Pushed:
            m_hub.Push().PlayReports().Confirm(itemId, now);
            break;
        case ItemSource::Plan:
            m_hub.Plan().PlayReports().Confirm(itemId, now);
            break;
        // None has no play reports to confirm.
        case ItemSource::None:
            break;
    }
}

int64_t HubPlaySources::PlanSongsFinished() const {
    return m_hub.Plan().SongsFinished();
}

void HubPlaySources::CountPlanSongFinished() {
    m_hub.Plan().CountSongFinished();
}

bool HubPlaySources::CutPending() const {
    return m_hub.Plan().CutPending();
}

void HubPlaySources::RequestCut(CutKind kind, int64_t itemId) {
    m_hub.Plan().RequestCut(kind, itemId);
}

bool HubPlaySources::QueuePlanItemAsPushed(int64_t itemId) {
    STMusicInfo info;
    // An id the plan does not know returns false and queues nothing.
    if (!m_hub.Plan().FindMusicById(static_cast<uint64_t>(itemId), info)) {
        return false;
    }
    STVodInfo item;
    // The plan song becomes a push entry of type "1", with the music id as both id and dataId.
    item.id = info.id;
    item.type = std::string("1");  // GCC 12 -Wrestrict false alarm on assigning a literal
    item.dataId = info.id;
    item.playname = info.musicName;
    item.playurl = info.musicUrl;
    LOG(INFO) << "HubPlaySources::QueuePlanItemAsPushed " << itemId << " " << info.musicName;
    m_hub.Push().AddVodInfo(item, false);
    return true;
}

std::string HubPlaySources::AdPlayModel() const {
    return m_hub.AdPlan().AdPlayModel();
}

}  // namespace kova
