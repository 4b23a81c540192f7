/*
 * Decides what the player plays next and keeps the record of what plays now plus a queue of
 * interrupted items. ChooseNextItem builds one context from the host, the engine and the ad-sync
 * link, then asks the sources in order: song sheet, ad, resume queue, pushed item, plan. It stops
 * at the first that answers. An item displaced mid-play is saved to the back of the resume queue,
 * and the front is taken back either when the player ends or when the helper finishes a delegated
 * ad. m_current and m_resume are shared with the ad-sync receiver's thread under m_mutex;
 * m_onlinePlays is touched only by ChooseNextItem.
 */
#include "terminal/playback/ItemChooser.h"

#include <algorithm>

#include "base/Log.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

// The 1001st network item and every later one each post a restart: the count before the increment
// must exceed this.
constexpr int kOnlineRestartCount = 999;

}  // namespace

ItemChooser::ItemChooser(IPlayerHost& host, IPlaySources& sources, IPlayerEngine& engine,
                         IAdSyncLink& adSync)
    : m_host(host), m_sources(sources), m_engine(engine), m_adSync(adSync) {}

SourceContext ItemChooser::Context(const PlayerNow& now) const {
    SourceContext ctx;
    ctx.terminalId = m_host.TerminalId();
    ctx.current = Current();
    ctx.currentSource = ctx.current.source;
    ctx.playState = now.state;
    ctx.playMode = m_host.GetPlayMode();
    ctx.planSongsFinished = m_sources.PlanSongsFinished();
    ctx.lastAdEndTime = now.lastAdEndTime;
    ctx.now = m_host.NowSeconds();
    ctx.adSync = m_adSync.Connected();
    ctx.duckMode = m_adSync.GetDuckMode();
    ctx.duckMoving = now.duckMoving;
    return ctx;
}

AdOutlook ItemChooser::AdAtEnd(const PlayerNow& now, int64_t remainingMs) const {
    SourceContext ctx = Context(now);
    // Rounded up to whole seconds: 1500 ms left moves now by 2 s, 1000 ms by 1 s; a negative
    // remainder counts as 0.
    ctx.now += (std::max<int64_t>(remainingMs, 0) + 999) / 1000;
    // What the end itself records before that tick.
    ctx.playState = PlayState::Ended;
    // Mirrors the end of a plan song, which counts one more finished song before the next tick.
    if (ctx.currentSource == ItemSource::Plan) {
        ++ctx.planSongsFinished;
    }
    if (EndSetsAdTime(ctx.currentSource)) {
        ctx.lastAdEndTime = ctx.now;
    }
    return m_sources.AdAtEnd(ctx);
}

bool ItemChooser::EndSetsAdTime(ItemSource source) const {
    // True only with no helper connected, since a delegated ad is played by the helper and its end
    // is not seen here.
    return !m_adSync.Connected() && source == ItemSource::Ad && m_sources.AdPlayModel() == "3";
}

ItemChooser::Choice ItemChooser::ChooseNextItem(const PlayerNow& now) {
    Choice out;
    const SourceContext ctx = Context(now);
    bool resumed = false;

    const ItemSource source = ctx.currentSource;
    const PlayState state = ctx.playState;
    // An ended player still reports its last time; only an item that is
    // still running or paused has a place to come back to.
    const bool interrupted =
        (state == PlayState::Playing || state == PlayState::Paused) && m_engine.GetTime() > 0;
    // The song sheet wins over everything; it saves a resume point only for an interrupted plan
    // item, not a pushed one.
    if (CurrentItem pick = m_sources.SongSheetItem(ctx); pick.Found()) {
        if (source == ItemSource::Plan && interrupted) {
            SaveResumePoint(ItemSource::Plan);
        }
        out.item = MakeCurrent(ItemSource::SongSheet, pick);
    } else if (!(source == ItemSource::SongSheet &&
                 (state == PlayState::Opening || state == PlayState::Playing))) {
        if (CurrentItem ad = m_sources.AdItem(ctx, out.duckSoon); ad.Found()) {
            // A delegated ad leaves the music playing; TakeBackInterrupted
            // takes the record back when the helper is done.
            if (interrupted && (source == ItemSource::Plan || source == ItemSource::Pushed)) {
                SaveResumePoint(source);
            }
            out.item = MakeCurrent(ItemSource::Ad, ad);
        } else if (state == PlayState::Ended && !ResumeList().empty()) {
            resumed = true;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                out.item = m_resume.front();
                m_resume.pop_front();
                m_current = out.item;
                m_current.adDelegated = 0;
            }
            LOG(INFO) << "PlayerController::ChooseNextItem resume " << out.item.title << " at "
                      << out.item.position << " ms";
        } else if (CurrentItem pushed = m_sources.PushedItem(ctx); pushed.Found()) {
            if (source == ItemSource::Plan && interrupted) {
                SaveResumePoint(ItemSource::Plan);
            }
            out.item = MakeCurrent(ItemSource::Pushed, pushed);
        } else {
            // Stop and volume are returned even when the plan gives no item.
            PlanAsks asks;
            const CurrentItem plan = m_sources.PlanItem(ctx, asks);
            out.stop = asks.stop;
            out.volume = asks.volume;
            if (plan.Found()) {
                out.item = MakeCurrent(ItemSource::Plan, plan);
            }
        }
    }

    // A resumed item is not reported as a new pick, yet it still counts below as a network play
    // when it is a location.
    out.picked = out.item.Found() && !resumed;
    if (out.item.Found() && out.item.isLocation) {
        const int before = m_onlinePlays++;
        m_host.PublishOnlinePlays(m_onlinePlays);
        if (before > kOnlineRestartCount) {
            LOG(INFO) << "RESTART OnLinePlayCount:" << before + 1;
            m_host.PostMessage(Message{msg::kRestart, 0, 0, {}});
        }
    }
    return out;
}

void ItemChooser::SaveResumePoint(ItemSource source) {
    const int64_t t = m_engine.GetTime();
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The position is stored in m_current too, before the copy is queued.
    m_current.position = t;
    CurrentItem copy = m_current;
    copy.source = source;
    copy.adDelegated = 0;
    m_resume.push_back(copy);
    LOG(INFO) << "PlayerController::SaveResumePoint " << copy.title << " at " << t << " ms";
}

// Example: a plan item plays and an ad is picked with the helper connected; the returned item has
// source Ad, while m_current keeps source Plan with adDelegated 2, because the music keeps
// playing. Without a helper, m_current becomes the ad itself.
CurrentItem ItemChooser::MakeCurrent(ItemSource source, const CurrentItem& pick) {
    const bool delegated = source == ItemSource::Ad && m_adSync.Connected();
    CurrentItem item = pick;
    item.source = source;
    item.position = 0;
    item.adDelegated = 0;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A delegated ad keeps the music's source: the music plays on.
    const ItemSource kept = m_current.source;
    m_current = item;
    if (delegated) {
        m_current.source = kept;
        m_current.adDelegated = 2;
    }
    return item;
}

// Only the identity fields come back; position is left as it is, since the music was never
// stopped.
void ItemChooser::TakeBackInterrupted() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_resume.empty()) {
        return;
    }
    const CurrentItem rec = m_resume.front();
    m_resume.pop_front();
    m_current.source = rec.source;
    m_current.adDelegated = 0;
    m_current.isLocation = rec.isLocation;
    m_current.pathOrLocation = rec.pathOrLocation;
    m_current.title = rec.title;
    m_current.itemId = rec.itemId;
}

void ItemChooser::ClearAdDelegation() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_current.adDelegated = 0;
}

CurrentItem ItemChooser::Current() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_current;
}

std::vector<CurrentItem> ItemChooser::ResumeList() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return {m_resume.begin(), m_resume.end()};
}

}  // namespace kova
