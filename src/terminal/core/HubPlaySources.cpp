#include "terminal/core/HubPlaySources.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"

namespace kova {

namespace {

// Every source's pick shares these fields: a
// cached file, or the location that plays while it downloads.
template <typename Pick>
SourcePick FromPick(const Pick& p) {
    SourcePick out;
    out.path = p.path;
    out.location = p.path.empty() ? p.url : std::string();
    out.title = p.name;
    out.itemId = static_cast<int64_t>(p.id);
    return out;
}

}  // namespace

SourcePick HubPlaySources::SongSheetItem(const SourceContext& ctx) {
    const SongSheetPick p = m_hub.SongSheet().GetPlayItem(ctx.terminalId, ctx.now);
    return FromPick(p);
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
    tick.cutPending = CutPending();
    tick.adSync = ctx.adSync;
    tick.duckMode = ctx.duckMode;
    tick.duckMoving = ctx.duckMoving;
    return tick;
}

SourcePick HubPlaySources::AdItem(const SourceContext& ctx) {
    const AdPick p = m_hub.AdPlan().ReadMusicPlay(MakeAdTick(ctx));
    SourcePick out = FromPick(p);
    out.duckSoon = p.duckSoon;
    return out;
}

AdOutlook HubPlaySources::AdAtEnd(const SourceContext& ctx) const {
    const std::optional<AdPick> p = m_hub.AdPlan().PeekAd(MakeAdTick(ctx));
    AdOutlook out;
    if (p) {
        out.kind = p->Empty() ? AdOutlook::Kind::None : AdOutlook::Kind::Ad;
        out.file = p->path;
    }
    return out;
}

SourcePick HubPlaySources::PushedItem(const SourceContext& ctx) {
    PushTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    tick.now = ctx.now;
    const PushPick p = m_hub.Push().GetPushPlayItem(tick);
    return FromPick(p);
}

SourcePick HubPlaySources::PlanItem(const SourceContext& ctx, bool& stop) {
    PlanTick tick;
    tick.terminalId = ctx.terminalId;
    tick.currentSource = ctx.currentSource;
    tick.playerState = ctx.playState;
    tick.playMode = ctx.playMode;
    tick.now = ctx.now;
    const PlanPick p = m_hub.Plan().GetPlayItem(tick);
    stop = p.slotEnded;
    SourcePick out = FromPick(p);
    out.durationSeconds = static_cast<int64_t>(p.duration);
    out.volume = p.volume;
    return out;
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
    if (!m_hub.Plan().FindMusicById(static_cast<uint64_t>(itemId), info)) {
        return false;
    }
    STVodInfo item;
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
