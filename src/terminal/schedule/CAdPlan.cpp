/*
 * Holds the current ad plan and picks which ad to insert between songs. Fetching, saving and the
 * registry stamp come from the PlanStore base, set up with kStoreNames. Each installed model is
 * turned into an immutable Snapshot of testable schedules and swapped in under m_lock. Readers
 * keep their snapshot after a newer plan replaces it. On each tick, VisitDueSchedules walks the
 * snapshot's schedules that are due by date, day and time. A schedule's rule then decides whether
 * an ad plays, and the first enabled ad is taken from a queue that is refilled from that
 * schedule's list. m_stateLock guards the queue, the last song trigger and the names handed out.
 * Operator disabling lives in m_removals and is checked before an ad is taken or peeked.
 */
#include "terminal/schedule/CAdPlan.h"

#include <algorithm>

#include <ctime>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/Messages.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {
namespace {

// Status that SetAdStatus reports with a plan update. EnabledLocked treats only status 0 as
// enabled.
constexpr int kDisabled = 1;

bool SlotMatches(const CAdPlan::Schedule& s, const std::tm& local) {
    return DayCodeMatches(s.dayCode, Weekday(local)) &&
           TimeInSlot(TimeOfDayNumber(local), s.start, s.end);
}

// Rule "3": whole minutes since the last time-ruled ad are a positive multiple of N.
bool MinutesDue(int64_t lastAdEndTime, int64_t now, int64_t n) {
    // Whole minutes truncate. With the last end at 1000 and N = 3, now = 1185 gives 3 and is due,
    // while 1240 gives 4 and is not. Zero elapsed minutes is never due.
    const int64_t elapsed = (now - lastAdEndTime) / 60;
    return n > 0 && elapsed > 0 && elapsed % n == 0;
}

// The model is moved into the snapshot before list pointers are taken, so each Schedule's list
// points into memory the snapshot owns.
std::shared_ptr<const CAdPlan::Snapshot> BuildSnapshot(STAdplanModel model) {
    auto snap = std::make_shared<CAdPlan::Snapshot>();
    snap->model = std::move(model);
    const STAdplanModel& m = snap->model;
    // Selection walks the schedules while days and ids agree; within that, a
    // schedule missing another value cannot be tested and is left out.
    if (m.cycleTypes.size() != m.scheIds.size()) {
        return snap;
    }
    // A schedule without an entry in adLists keeps a null list and can fire a rule but queue
    // nothing.
    const size_t n = m.CompleteSchedules();
    for (size_t i = 0; i < n; ++i) {
        CAdPlan::Schedule s;
        s.index = i;
        s.dayCode = LeadingInt64(m.cycleTypes[i]);
        s.start = TimeOfDayNumber(m.startTimes[i]);
        s.end = TimeOfDayNumber(m.endTimes[i]);
        s.playModel = m.playModels[i];
        s.number = LeadingInt64(m.musicNums[i]);
        if (const auto it = m.adLists.find(m.scheIds[i]); it != m.adLists.end()) {
            s.list = &it->second;
        }
        snap->schedules.push_back(std::move(s));
    }
    return snap;
}

// Fields, files, service paths and log scopes the PlanStore base uses for the ad plan.
const PlanStoreNames kStoreNames = {
    .idField = &SavedState::adplanId,
    .stampField = &SavedState::adUpdateTime,
    .saveFile = "AdPlan.ini",
    .fetchPath = "api/terminal/adplan",
    .receiptPath = "/api/terminal/reportadplan",
    .idKey = "adplanId",
    .stampKey = "adUpdateTime",
    .fetchScope = "CAdPlan::Plan",
    .updateScope = "CAdPlan::UpdateRegedit",
    .receiptScope = "CAdPlan::ReportAdPlan",
    .clearScope = "CAdPlan::ClearPlan",
    .writeScope = "CAdPlan::WriteAdPlanSaveFile",
    .readScope = "CAdPlan::ReadAdPlanSaveFile",
    .resetNote = "regedit AdplanId ,adUpdateTime,reset 0,get adplan",
};

}  // namespace

// Starting from an empty model's snapshot means m_snapshot is never null, because every later
// assignment also comes from BuildSnapshot.
CAdPlan::CAdPlan(IScheduleHost& host)
    : PlanStore(host, kStoreNames),
      m_removals(host, {.file = "AdPlanStatus.ini",
                        .keyMember = "adinfoId",
                        .writeError = "CAdPlan::SetAdStatus write AdPlanStatus.ini error"}),
      m_snapshot(BuildSnapshot(STAdplanModel{})) {}

std::shared_ptr<const CAdPlan::Snapshot> CAdPlan::CurrentSnapshot() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Copies the pointer under the lock; the caller then reads the snapshot without holding it.
    return m_snapshot;
}

std::shared_ptr<const STAdplanModel> CAdPlan::Model() const {
    auto snap = CurrentSnapshot();
    // Aliasing pointer: shares ownership of the whole snapshot but points at its model.
    return {snap, &snap->model};
}

void CAdPlan::CopyAdPlanModel(STAdplanModel& out) const {
    out = *Model();
}

// --- fetch, save, reload --------------------------------------------------------------

PlanStore::Installed CAdPlan::InstallReply(Json::Value doc, const std::string& excerpt,
                                           bool onlyWrite) {
    if (!IsResultOk(doc) || JsonMember(doc, "data").isNull()) {
        LOG(ERROR) << "CAdPlan::Plan refused or without ad plan data";
        return Installed::No;
    }
    STAdplanModel model;
    // A malformed plan returns before SetDocument, so the previous document and snapshot stay.
    if (!jsonToSTAdplanModel(doc["data"], model)) {
        LOG(ERROR) << "CAdPlan::Plan malformed ad plan, not installed: " << excerpt;
        return Installed::No;
    }
    SetDocument(std::move(doc));
    // With onlyWrite, only the document is written and the snapshot is not rebuilt. Otherwise the
    // plan is installed and posted with reset before the write. A failed write still leaves it in
    // use, reported as InMemory.
    const bool saved = onlyWrite ? WriteSaveFile() : WriteAdPlanSaveFile(std::move(model));
    return saved ? Installed::Saved : Installed::InMemory;
}

void CAdPlan::DownLoadlistMusicinfo(const STAdplanModel& model) {
    KOVA_SCOPE_LOG("CAdPlan::DownLoadlistMusicinfo");
    for (const std::string& id : model.scheIds) {
        const auto it = model.adLists.find(id);
        // Schedule ids without a list are skipped. A repeated id requests its ads again.
        if (it == model.adLists.end()) {
            continue;
        }
        for (const STAdInfo& ad : it->second) {
            m_host.RequestDownloadIfMissing(ad.adUrl, ad.adinfoName, true, true, 0);
        }
    }
}

bool CAdPlan::WriteAdPlanSaveFile(STAdplanModel model) {
    KOVA_SCOPE_LOG("CAdPlan::WriteAdPlanSaveFile");
    SetstAdPlanPlay(std::move(model), true);
    return WriteSaveFile();
}

void CAdPlan::SetstAdPlanPlay(STAdplanModel model, bool reset) {
    KOVA_SCOPE_LOG("CAdPlan::SetstAdPlanPlay");
    // Built outside the lock, so readers wait only for the pointer swap.
    auto snap = BuildSnapshot(std::move(model));
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_snapshot = std::move(snap);
    }
    // Reset is 1 for a fresh install and 0 for a reload from the save file.
    m_host.PostMessage(msg::kUpdatePlan, 2, reset ? 1 : 0);
}

bool CAdPlan::ReadAdPlanSaveFile() {
    KOVA_SCOPE_LOG("CAdPlan::ReadAdPlanSaveFile");
    const auto text = ReadSaveFile();
    // No save file changes nothing. Any readable file installs something, even if empty.
    if (!text) {
        return false;
    }
    STAdplanModel model;
    Json::Value root;
    // Unparsable text, a refused result, null data or a malformed plan all install the empty model
    // and clear the schedules. Only non-empty text is logged as a parse error.
    if (ParseJson(*text, root)) {
        if (IsResultOk(root) && !JsonMember(root, "data").isNull() &&
            !jsonToSTAdplanModel(root["data"], model)) {
            LOG(ERROR) << "CAdPlan::ReadAdPlanSaveFile AdPlan.ini holds a malformed ad plan";
            model = STAdplanModel{};
        }
    } else if (!text->empty()) {
        LOG(ERROR) << "CAdPlan::ReadAdPlanSaveFile planId Json parse error:" << LogExcerpt(*text);
    }
    SetstAdPlanPlay(model, false);
    return true;
}

bool CAdPlan::InstallAdPlanDocument(int64_t adplanId, int64_t adUpdateTime,
                                    const Json::Value& document) {
    KOVA_SCOPE_LOG("CAdPlan::InstallAdPlanDocument");
    STAdplanModel model;
    // Null or absent data reads as an empty plan and is installed.
    if (!document.isObject() || !jsonToSTAdplanModel(JsonMember(document, "data"), model)) {
        LOG(ERROR) << "CAdPlan::InstallAdPlanDocument malformed ad plan, not installed";
        return false;
    }
    SetDocument(document);
    // The write result is ignored; the registry stamp is updated either way.
    WriteAdPlanSaveFile(std::move(model));
    UpdateRegedit(adplanId, adUpdateTime);
    return true;
}

void CAdPlan::GetPlayListMusicUrl(std::vector<std::string>& out) {
    KOVA_SCOPE_LOG("CAdPlan::GetPlayListMusicUrl");
    const auto model = Model();
    // 0 when the arrays disagree, so nothing is added. out is appended to, not cleared.
    const size_t n = model->ListedSchedules();
    for (size_t i = 0; i < n; ++i) {
        const auto it = model->adLists.find(model->scheIds[i]);
        if (it == model->adLists.end()) {
            continue;
        }
        for (const STAdInfo& ad : it->second) {
            out.push_back(ad.adUrl);
        }
    }
}

// --- operator status --------------------------------------------------------------

void CAdPlan::ReadAdPlanStatusFile() {
    m_removals.Read();
}

void CAdPlan::SetAdStatus(const std::string& adinfoId, int status) {
    KOVA_SCOPE_LOG("CAdPlan::SetAdStatus");
    m_removals.Set(adinfoId, status);
    // Re-enabling an ad posts no update.
    if (status == kDisabled) {
        m_host.PostMessage(msg::kUpdatePlan, 2, 1);
    }
}

void CAdPlan::ForgetRemovals() {
    m_removals.Forget();
}

int CAdPlan::GetAdStatus(const std::string& adinfoId) const {
    return m_removals.Get(adinfoId);
}

// --- insertion -----------------------------------------------------------------------

std::string CAdPlan::AdPlayModel() const {
    const std::lock_guard<std::mutex> lock(m_stateLock);
    return m_adPlayModel;
}

std::string CAdPlan::CurrentAdName() const {
    const std::lock_guard<std::mutex> lock(m_stateLock);
    return m_currentAdName;
}

size_t CAdPlan::QueuedAds() const {
    const std::lock_guard<std::mutex> lock(m_stateLock);
    return m_adQueue.size();
}

AdPick CAdPlan::ReadMusicPlay(const AdTick& tick) {
    AdPick out;
    {
        // A plan reset (new plan) lets the count reach the old trigger again.
        const std::lock_guard<std::mutex> lock(m_stateLock);
        // After a new plan restarts the song count, for example from 6 down to 2, the trigger
        // resets so that count 6 can fire again.
        if (tick.planSongsFinished < m_lastSongTrigger) {
            m_lastSongTrigger = 0;
        }
    }
    // A pending cut returns an empty pick before any announcement check or state change.
    if (tick.cutPending) {
        return out;
    }
    // The first announcement ducks the music; later schedules then see it moving.
    AdTick seen = tick;
    VisitDueSchedules(
        tick,
        [&](const Schedule& s) {
            if (PreAnnounceAd(s, seen)) {
                seen.duckMoving = true;
            }
        },
        [&](const Schedule& s, bool allPlay) {
            // Runs with m_stateLock held by VisitDueSchedules, which also covers the write of
            // m_adPlayModel.
            if (!ApplyRuleLocked(s, tick, allPlay, out)) {
                return false;
            }
            LOG(INFO) << "CAdPlan::ReadMusicPlay " << out.name;
            m_adPlayModel = s.playModel;
            out.playModel = s.playModel;
            return true;
        });
    out.duckSoon = seen.duckMoving && !tick.duckMoving;
    return out;
}

void CAdPlan::VisitDueSchedules(const AdTick& tick,
                                const std::function<void(const Schedule&)>& each,
                                const std::function<bool(const Schedule&, bool)>& pick) const {
    const auto snap = CurrentSnapshot();
    // The snapshot is held for the whole walk. The plan's date range is checked once against
    // today.
    const std::tm local = LocalTime(tick.now);
    if (!PlanDateValid(snap->model.startDate, snap->model.endDate, DateDigits(local))) {
        return;
    }
    bool allPlayKnown = false;
    bool allPlay = false;
    for (const Schedule& s : snap->schedules) {
        if (each) {
            each(s);
        }
        if (!SlotMatches(s, local)) {
            continue;
        }
        // The all-play setting is read at most once per walk, and only when some slot matches.
        if (!allPlayKnown) {
            allPlay = IsOn(m_host.ConfigMember("aplanallplay"));
            allPlayKnown = true;
        }
        // The lock covers only pick. each runs unlocked because PreAnnounceAd takes the same
        // non-recursive mutex itself. The first schedule whose pick succeeds ends the walk.
        const std::lock_guard<std::mutex> lock(m_stateLock);
        if (pick(s, allPlay)) {
            return;
        }
    }
}

bool CAdPlan::RuleFiresLocked(const Schedule& s, const AdTick& tick, bool allPlay,
                              int64_t lastSongTrigger) const {
    const bool adSync = tick.adSync;
    const bool helperIdle =
        tick.duckMode != DuckMode::HelperPlays && tick.duckMode != DuckMode::StaysDucked;
    const bool ended = tick.playerState == PlayState::Ended;
    const bool adCurrent = tick.currentSource == ItemSource::Ad;
    // With all-play on, an ad that just ended and ads still queued, the block continues whatever
    // the rule says.
    const bool blockGoesOn = allPlay && adCurrent && ended && !m_adQueue.empty();

    if (s.playModel == "1") {
        // With ad-sync, the player ending while the helper is idle counts; otherwise a plan item
        // must have ended.
        const bool songEnded =
            adSync ? ended && helperIdle : tick.currentSource == ItemSource::Plan && ended;
        if (!songEnded && !blockGoesOn) {
            return false;
        }
        const int64_t count = tick.planSongsFinished;
        // A zero or unreadable N inserts nothing rather than dividing by it.
        if (s.number <= 0 || count <= 0 || count % s.number != 0) {
            return false;
        }
        // With N = 3, counts 3 and 6 fire. Repeated ticks at the same count do not fire again
        // until the trigger changes or the block continues.
        return blockGoesOn || count != lastSongTrigger;
    }
    if (s.playModel == "2") {
        // An ad of the block that is still opening or playing is left to
        // finish; the list then plays on in turn, round and round.
        const bool adBusy = adSync ? !helperIdle : adCurrent && !ended;
        return !adBusy;
    }
    if (s.playModel == "3") {
        const bool adBusy = adCurrent && (tick.playerState == PlayState::Opening ||
                                          tick.playerState == PlayState::Playing);
        const bool applies = (adSync ? helperIdle : !adBusy) || blockGoesOn;
        // Without a continuing block, the minute rule must also be due.
        return applies && (blockGoesOn || MinutesDue(tick.lastAdEndTime, tick.now, s.number));
    }
    return false;
}

bool CAdPlan::ApplyRuleLocked(const Schedule& s, const AdTick& tick, bool allPlay, AdPick& out) {
    if (!RuleFiresLocked(s, tick, allPlay, m_lastSongTrigger)) {
        return false;
    }
    // The queue refills only when empty, so a block that is part played continues where it
    // stopped.
    if (m_adQueue.empty() && s.list != nullptr) {
        m_adQueue.assign(s.list->begin(), s.list->end());
    }
    if (!TakeQueuedAdLocked(tick, out)) {
        return false;
    }
    // The trigger is recorded only after an ad was taken, so a failed take retries at the same
    // count.
    if (s.playModel == "1") {
        m_lastSongTrigger = tick.planSongsFinished;
    }
    return true;
}

std::optional<AdPick> CAdPlan::PeekAd(const AdTick& tick) const {
    // Ads the helper plays leave the music going; a cut suppresses ads.
    if (tick.adSync) {
        // Peeking tests the same rules but leaves the queue, the trigger and the reports as they
        // are. Announcement checks are skipped because each is nullptr.
        return std::nullopt;
    }
    AdPick out;
    if (tick.cutPending) {
        return out;
    }
    VisitDueSchedules(tick, nullptr, [&](const Schedule& s, bool allPlay) {
        if (!RuleFiresLocked(s, tick, allPlay, m_lastSongTrigger)) {
            return false;
        }
        // The first ad the queue (refilled from the list when empty) would
        // give; disabled ones are passed over as the take does.
        auto firstEnabled = [this](const auto& ads) -> const STAdInfo* {
            const auto it = std::find_if(ads.begin(), ads.end(),
                                         [this](const STAdInfo& ad) { return EnabledLocked(ad); });
            return it != ads.end() ? &*it : nullptr;
        };
        const STAdInfo* next = !m_adQueue.empty()  ? firstEnabled(m_adQueue)
                               : s.list != nullptr ? firstEnabled(*s.list)
                                                   : nullptr;
        if (next == nullptr || !PlaceAd(next->adUrl, out)) {
            return false;  // the take drops one without a file
        }
        out.playModel = s.playModel;
        return true;
    });
    return out;
}

bool CAdPlan::PlaceAd(const std::string& adUrl, AdPick& pick) const {
    bool isLocal = false;
    const std::string path = m_host.LocalPathForUrl(adUrl, isLocal);
    // An empty path means there is no file. A local or cached file plays from its path; otherwise
    // the ad streams from its URL.
    if (path.empty()) {
        return false;
    }
    if (isLocal || IsCachedFile(path)) {
        pick.path = path;
    } else {
        pick.url = adUrl;
    }
    return true;
}

bool CAdPlan::EnabledLocked(const STAdInfo& ad) const {
    return m_removals.Get(ad.adinfoId) == 0;
}

bool CAdPlan::TakeQueuedAdLocked(const AdTick& tick, AdPick& out) {
    // Disabled ads are removed from the running queue, not only skipped.
    while (!m_adQueue.empty() && !EnabledLocked(m_adQueue.front())) {
        m_adQueue.pop_front();  // disabled: dropped without playing
    }
    if (m_adQueue.empty()) {
        return false;
    }
    const STAdInfo ad = m_adQueue.front();
    AdPick pick;
    if (!PlaceAd(ad.adUrl, pick)) {
        LOG(ERROR) << "CAdPlan::TakeQueuedAd no file for " << ad.adUrl;
        // An ad without a file is dropped and this tick yields nothing; a later tick tries the
        // next one.
        m_adQueue.pop_front();
        return false;
    }
    const bool online = pick.path.empty();
    // A streamed ad is also queued for download so later plays can use the file.
    if (online) {
        m_host.AddDownLoadMusic(ad.adUrl, ad.adinfoName, true, 0);
    }
    const int64_t id = LeadingInt64(ad.adinfoId);
    m_report.Stage(id, tick.terminalId, 0, 2, online);
    pick.id = id;
    pick.name = ad.adinfoName;
    pick.type.assign(1, '2');  // not = "2": GCC 12 warns falsely (-Wrestrict) there
    // The list index counts from 0 and the position from 1.
    pick.position = ad.index + 1;
    m_currentAdName = ad.adinfoName;
    m_adQueue.pop_front();
    out = std::move(pick);
    return true;
}

bool CAdPlan::PreAnnounceAd(const Schedule& s, const AdTick& tick) const {
    if (!tick.adSync || tick.duckMoving || tick.duckMode == DuckMode::StaysDucked) {
        return false;
    }
    // Looks 5 seconds ahead. With the last end at 1000, N = 3 and now = 1178, the check at 1183 is
    // due although 1178 is not, so the duck starts before the ad.
    const int64_t moment = tick.now + 5;
    if (!SlotMatches(s, LocalTime(moment))) {
        return false;
    }
    {
        const std::lock_guard<std::mutex> lock(m_stateLock);
        if (std::none_of(m_adQueue.begin(), m_adQueue.end(),
                         [this](const STAdInfo& ad) { return EnabledLocked(ad); })) {
            return false;
        }
    }
    // Song-count rules, and any other playModel value, are never announced.
    return s.playModel == "2" ||
           (s.playModel == "3" && MinutesDue(tick.lastAdEndTime, moment, s.number));
}

// --- viewer -----------------------------------------------------------------------------

std::vector<AdPlanRow> CAdPlan::GetListPlay() {
    KOVA_SCOPE_LOG("CAdPlan::GetListPlay");
    // Statuses are reread from the file on each call before the rows are built.
    ReadAdPlanStatusFile();
    const auto model = Model();
    const STAdplanModel& m = *model;
    std::vector<AdPlanRow> rows;
    // One row per ad of each listed schedule. Schedules without a list give no rows.
    const size_t n = m.ListedSchedules();
    for (size_t i = 0; i < n; ++i) {
        const auto it = m.adLists.find(m.scheIds[i]);
        if (it == m.adLists.end()) {
            continue;
        }
        for (const STAdInfo& ad : it->second) {
            AdPlanRow row;
            row.adinfoId = ad.adinfoId;
            row.adinfoName = ad.adinfoName;
            row.startDate = m.startDate;
            row.endDate = m.endDate;
            row.dayCode = LeadingInt64(m.cycleTypes[i]);
            row.startTime = m.startTimes[i];
            row.endTime = m.endTimes[i];
            row.playModel = m.playModels[i];
            row.musicNum = m.musicNums[i];
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace kova
