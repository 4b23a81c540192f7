#pragma once
// What plays next: the sources asked in their order (song sheet, ad, the
// resume list, pushed item, plan), the item playing now and the resume list
// of items an ad or a pushed item interrupted.
//
// Threads: ChooseNextItem comes from the GUI thread; the record calls are
// safe from any thread (the ad-sync receiver gives records back). It never
// waits and sends nothing: what a source asks besides the item comes back
// in the choice for the controller to do.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "terminal/playback/PlayerHost.h"
#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class ItemChooser {
  public:
    // What ChooseNextItem yields: the item (its position where it starts),
    // and what must happen besides.
    struct Choice {
        CurrentItem item;           // not Found(): nothing new
        bool stop = false;          // the playing item must stop first
        std::optional<int> volume;  // the plan slot's volume, to apply first
        bool duckSoon = false;      // the helper's music ducks in 1 s, before this plays
        bool picked = false;        // a source's new pick (not a resumed item): it is reported
    };
    // The player's side of a tick, as the controller holds it.
    struct PlayerNow {
        PlayState state = PlayState::Ended;
        int64_t lastAdEndTime = 0;  // seconds since 1970
        bool duckMoving = false;
    };

    ItemChooser(IPlayerHost& host, IPlaySources& sources, IPlayerEngine& engine,
                IAdSyncLink& adSync);
    ItemChooser(const ItemChooser&) = delete;
    ItemChooser& operator=(const ItemChooser&) = delete;

    Choice ChooseNextItem(const PlayerNow& now);

    // The helper finished a delegated ad: the interrupted record becomes
    // current again (its music never stopped).
    void TakeBackInterrupted();
    // The helper took the ad: the current item is no longer delegated.
    void ClearAdDelegation();

    CurrentItem Current() const;
    std::vector<CurrentItem> ResumeList() const;

    // Whether the end of an item of this source is the ad end time the
    // minutes rule counts from (an ad of that rule played here).
    bool EndSetsAdTime(ItemSource source) const;
    // What the ad plan would give when the current item ends remainingMs
    // from now, as the tick after its end will ask it.
    AdOutlook AdAtEnd(const PlayerNow& now, int64_t remainingMs) const;

    // Items played from the network since start.
    int OnlinePlays() const { return m_onlinePlays; }

  private:
    SourceContext Context(const PlayerNow& now) const;
    void SaveResumePoint(ItemSource source);
    // The item as it plays, from source's pick.
    CurrentItem MakeCurrent(ItemSource source, const CurrentItem& pick);

    IPlayerHost& m_host;
    IPlaySources& m_sources;
    IPlayerEngine& m_engine;
    IAdSyncLink& m_adSync;

    mutable std::mutex m_mutex;  // m_current, m_resume
    CurrentItem m_current;
    std::deque<CurrentItem> m_resume;
    int m_onlinePlays = 0;  // GUI thread
};

}  // namespace kova
