#pragma once
// The play plan: fetched from the service, saved to "Plan.ini", reloaded at
// start, and turned into the item to play at each tick.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "terminal/model/PlayTypes.h"
#include "terminal/schedule/PlanChooser.h"
#include "terminal/schedule/PlanModel.h"
#include "terminal/schedule/PlanStore.h"

namespace kova {

// The player's view of one tick, as GetPlayItem needs it.
struct PlanTick {
    int64_t terminalId = 0;
    ItemSource currentSource = ItemSource::None;
    PlayState playerState = PlayState::Ended;  // only Playing and Ended concern the plan
    PlayMode playMode = PlayMode::Order;
    int64_t now = 0;  // seconds since 1970
};

// What GetPlayItem chose.
struct PlanPick {
    std::string path;        // local file to play; empty when none
    bool slotEnded = false;  // the slot of the playing item is over: stop it
    std::string url;         // set when the item plays from the network meanwhile
    uint64_t id = 0;         // now-playing record: id, name, type "0", 1-based position
    std::string name;
    std::string type;
    int64_t position = 0;
    uint64_t duration = 0;  // seconds
    // The volume (0..100) of the slot that matched, when it differs from the
    // last one given. Set with or without an item; the player applies it.
    std::optional<int> volume;
};

// One item of the plan viewer.
struct PlanListRow {
    std::string name;
    uint64_t id = 0;
    // Of the item's schedule; 0 and empty times when its slot is unknown
    // (the schedule arrays disagree in length or do not name the schedule).
    int64_t dayCode = 0;
    std::string startTime;  // HH:MM:SS
    std::string endTime;
    std::string url;  // as the download queue holds it

    bool operator==(const PlanListRow&) const = default;
};

class CPlan : public PlanStore {
  public:
    explicit CPlan(IScheduleHost& host);

    // --- service and files (the rest is PlanStore's) ---------------------------------
    void ReadPlanSaveFile() override;
    void GetPlayListMusicUrl(std::vector<std::string>& out) override;

    // Installs model and writes the saved document to "Plan.ini".
    bool WritePlanSaveFile(STPlanModel model);
    void SetstPlanPlay(STPlanModel model, bool reset);
    // Forgets the identifiers in memory and asks for a status now.
    void RequestRefresh();
    // Plan object P (with "plan") and schedules document D (with "scheId=" members)
    // of a local plan; false when they do not read as a plan.
    bool InstallPlanDocument(int64_t planId, int64_t lastMusicUpdate, const Json::Value& planDoc,
                             const Json::Value& schedulesDoc);
    // The lists of model's schedules, read from source's "scheId=" members into
    // out (model plus lists). False when an item is malformed.
    static bool ParseSchedules(const STPlanModel& model, const Json::Value& source,
                               STPlanModel& out);
    // Every schedule plays a copy of list (a song sheet's "play all").
    void ReplaceAllLists(const std::vector<STMusicInfo>& list);
    // True from ReplaceAllLists until a plan is installed or read again
    // (ReadPlanSaveFile is the way back).
    bool ListsReplaced() const { return m_listsReplaced; }
    void DownLoadlistMusicinfo(const std::vector<STMusicInfo>& list);

    void CopyPlanModel(STPlanModel& out) const;
    // The installed model itself, shared and never changed.
    std::shared_ptr<const STPlanModel> Model() const;
    bool FindMusicById(uint64_t id, STMusicInfo& out) const;

    // --- operator status ("PlanStatus.ini") -------------------------------------
    void ReadPlanStatusFile();
    void SetMusicStatus(uint64_t id, int status);
    int GetMusicStatus(uint64_t id) const;
    // The operator's removals forgotten, in memory and on file.
    void ForgetRemovals();

    // --- scheduling -------------------------------------------------------------
    PlanPick GetPlayItem(const PlanTick& tick);
    // The cached file the next pick would give at tick (the current item's
    // end), in the plan's own order; empty when it cannot tell (random
    // order, a cut waiting, a file not cached, no slot). Takes nothing,
    // reports nothing: for opening the file ahead, never for playing.
    std::string PeekNextFile(const PlanTick& tick) const;
    bool IsPlanTimeNow();
    std::string GetSlotText() const;
    // The item chosen last (0 before the first): the viewer marks it.
    uint64_t CurrentMusicId() const;
    // Rows of the viewer: every item but markers, schedule by schedule.
    std::vector<PlanListRow> GetListPlay();
    bool CanDisableInSlot(const std::string& slotText);
    void SetPlayEndScheCutSong(bool on) { m_playEndScheCutSong = on; }

    int64_t PlanId() const { return HeldId(); }
    int64_t LastMusicUpdate() const { return HeldStamp(); }

    // Plan items played to their end since the last install with reset.
    int64_t SongsFinished() const { return m_songsFinished; }
    void CountSongFinished() { ++m_songsFinished; }
    // The operator's cut, consumed by the next choice of a matching schedule;
    // itemId only for CutKind::ToItem.
    void RequestCut(CutKind kind, int64_t itemId);
    bool CutPending() const;

    using Schedule = PlanSchedule;
    struct Snapshot {
        STPlanModel model;
        std::vector<Schedule> schedules;  // the complete ones, in array order
        std::map<std::string, std::unordered_map<uint64_t, int64_t>> firstIndex;
    };

  private:
    Installed InstallReply(Json::Value doc, const std::string& excerpt, bool onlyWrite) override;
    void QueueDownloads() override;
    void InstallEmpty() override { WritePlanSaveFile(STPlanModel{}); }
    void PlanTaken() override;
    bool Fetchable(int64_t planId) const override { return planId != -1; }
    void QueueMissing(const std::vector<STMusicInfo>& list);

    std::shared_ptr<const Snapshot> CurrentSnapshot() const;
    bool CheckDiskSpace(const Json::Value& planObject);
    // The slot's volume when it differs from the last one given.
    std::optional<int> SlotVolume(const std::string& volume);
    // Under m_lock: lets the chooser move the schedule's position and fills
    // out; true when the schedule yielded an item to play or to fetch.
    bool PickLocked(const Schedule& s, const PlanTick& tick, PlanPick& out);
    bool IsSkippedLocked(const STMusicInfo& item) const;
    void ReportMarker(const STMusicInfo& item, const PlanTick& tick);

    RemovalList<uint64_t> m_removals;
    std::atomic<bool> m_playEndScheCutSong{false};
    std::atomic<int64_t> m_songsFinished{0};
    std::atomic<bool> m_listsReplaced{false};

    mutable std::mutex m_lock;
    std::shared_ptr<const Snapshot> m_snapshot;
    PlanChooser m_chooser;
    int64_t m_slotStart = 0;
    int64_t m_slotEnd = 0;
    std::string m_slotStartText;
    std::string m_slotEndText;
    uint64_t m_currentMusicId = 0;
    std::string m_volume = "100";
};

}  // namespace kova
