#pragma once
// The ad plan: fetched from the service, saved to "AdPlan.ini", reloaded at
// start, and asked at every tick whether an ad is due before the music.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "terminal/model/PlayTypes.h"
#include "terminal/schedule/AdPlanModel.h"
#include "terminal/schedule/PlanStore.h"

namespace kova {

// The player's view of one tick, as ReadMusicPlay needs it.
struct AdTick {
    int64_t terminalId = 0;
    ItemSource currentSource = ItemSource::None;
    PlayState playerState = PlayState::Ended;
    uint32_t planSongsFinished = 0;
    int64_t lastAdEndTime = 0;  // seconds since 1970
    int64_t now = 0;            // seconds since 1970
    bool cutPending = false;    // the operator's cut waits for the play plan
    // The ad-sync helper, as its link and the ducking ramps last said.
    bool adSync = false;  // connected: it plays the ads
    DuckMode duckMode = DuckMode::AdEnded;
    bool duckMoving = false;  // a ramp runs or is announced
};

// The ad chosen; empty path and url: no ad now.
struct AdPick {
    std::string path;  // local file to play
    std::string url;   // set when the ad plays from the network meanwhile
    int64_t id = 0;    // now-playing record: id, name, type "2", 1-based position
    std::string name;
    std::string type;
    int64_t position = 0;
    std::string playModel;  // the rule that chose it: "1", "2" or "3"
    // The helper's next ad is due within 5 s: the music ducks 1 s from now.
    // Set with or without an ad.
    bool duckSoon = false;
    bool Empty() const { return path.empty() && url.empty(); }
};

// One ad of the ad plan viewer, with its schedule and the plan's validity.
struct AdPlanRow {
    std::string adinfoId;
    std::string adinfoName;
    std::string startDate;  // empty: valid without a date range
    std::string endDate;
    int64_t dayCode = 0;
    std::string startTime;  // HH:MM:SS
    std::string endTime;
    std::string playModel;  // "1" every N songs, "2" continuous, "3" every N minutes
    std::string musicNum;   // N, as the plan gives it

    bool operator==(const AdPlanRow&) const = default;
};

class CAdPlan : public PlanStore {
  public:
    explicit CAdPlan(IScheduleHost& host);

    // --- service and files (the rest is PlanStore's) ---------------------------------
    bool IsAdPlanChanged(int64_t adplanId, int64_t adUpdateTime) {
        return IsPlanChanged(adplanId, adUpdateTime);
    }
    void ReadPlanSaveFile() override { ReadAdPlanSaveFile(); }
    bool ReadAdPlanSaveFile();
    void GetPlayListMusicUrl(std::vector<std::string>& out) override;

    // Installs model and writes the saved document to "AdPlan.ini".
    bool WriteAdPlanSaveFile(STAdplanModel model);
    void SetstAdPlanPlay(STAdplanModel model, bool reset);
    // Document {"resultcode", "data"} of a local ad plan; false when it does
    // not read as an ad plan (nothing installed then).
    bool InstallAdPlanDocument(int64_t adplanId, int64_t adUpdateTime, const Json::Value& document);
    void DownLoadlistMusicinfo(const STAdplanModel& model);

    void CopyAdPlanModel(STAdplanModel& out) const;
    std::shared_ptr<const STAdplanModel> Model() const;

    int64_t AdplanId() const { return HeldId(); }
    int64_t AdUpdateTime() const { return HeldStamp(); }

    // --- operator status ("AdPlanStatus.ini") -------------------------------------
    void ReadAdPlanStatusFile();
    void SetAdStatus(const std::string& adinfoId, int status);
    int GetAdStatus(const std::string& adinfoId) const;
    // The operator's removals forgotten, in memory and on file.
    void ForgetRemovals();

    // --- insertion (main window thread, every tick) ------------------------------
    // The ad due now, if any, and whether the helper's music must duck
    // soon. Fills the report slot when an ad is chosen. Never waits.
    AdPick ReadMusicPlay(const AdTick& tick);
    // The ad ReadMusicPlay would give on tick, without taking it, filling a
    // report or announcing it: for opening the next file ahead. No value while
    // the ad-sync helper plays the ads.
    std::optional<AdPick> PeekAd(const AdTick& tick) const;
    // Rule of the ad chosen last ("" before the first): the player records
    // lastAdEndTime when an ad of rule "3" ends.
    std::string AdPlayModel() const;
    std::string CurrentAdName() const;
    size_t QueuedAds() const;
    // Rows of the ad plan viewer: every ad of every listed schedule.
    std::vector<AdPlanRow> GetListPlay();

    // Schedules with their parsed day, times and number, built once per install.
    struct Schedule {
        size_t index = 0;
        int64_t dayCode = 0;
        int64_t start = 0;
        int64_t end = 0;
        std::string playModel;
        int64_t number = 0;                           // N of rules "1" and "3"
        const std::vector<STAdInfo>* list = nullptr;  // null: no list for the id
    };
    struct Snapshot {
        STAdplanModel model;
        std::vector<Schedule> schedules;
    };

  private:
    Installed InstallReply(Json::Value doc, const std::string& excerpt, bool onlyWrite) override;
    void QueueDownloads() override { DownLoadlistMusicinfo(*Model()); }
    void InstallEmpty() override { WriteAdPlanSaveFile(STAdplanModel{}); }

    std::shared_ptr<const Snapshot> CurrentSnapshot() const;
    // Gives each schedule to each (may be null), then those whose day and slot
    // hold tick.now to pick under m_stateLock, in order, until pick chose.
    void VisitDueSchedules(const AdTick& tick, const std::function<void(const Schedule&)>& each,
                           const std::function<bool(const Schedule&, bool allPlay)>& pick) const;
    // Under m_stateLock: whether the rule of one matching schedule gives an ad
    // on tick; the take may still find none enabled.
    bool RuleFiresLocked(const Schedule& s, const AdTick& tick, bool allPlay,
                         int64_t lastSongTrigger) const;
    // Under m_stateLock: the rule of one matching schedule; true when it chose.
    bool ApplyRuleLocked(const Schedule& s, const AdTick& tick, bool allPlay, AdPick& out);
    // Under m_stateLock: not switched off by the operator.
    bool EnabledLocked(const STAdInfo& ad) const;
    // Where an ad plays from: its cached file, or its URL while that is not
    // downloaded yet (pick.url set). False when the URL maps to no file.
    bool PlaceAd(const std::string& adUrl, AdPick& pick) const;
    bool TakeQueuedAdLocked(const AdTick& tick, AdPick& out);
    // Whether the helper's music must duck for an ad of s due 5 s on.
    bool PreAnnounceAd(const Schedule& s, const AdTick& tick) const;

    RemovalList<std::string> m_removals;

    mutable std::mutex m_lock;  // the installed snapshot
    std::shared_ptr<const Snapshot> m_snapshot;

    // Selection state: used by the main window thread, guarded so that the
    // viewer and tests may look from elsewhere.
    mutable std::mutex m_stateLock;
    std::deque<STAdInfo> m_adQueue;
    std::string m_currentAdName;
    std::string m_adPlayModel;
    // The song count at which rule "1" last started ads, so that a plan item
    // stopped without ending (a failed open) does not start them again.
    int64_t m_lastSongTrigger = 0;
};

}  // namespace kova
