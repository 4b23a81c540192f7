/*
 * Keeps the music play plan and picks each plan item. A plan, from the service reply or the saved
 * "Plan.ini", becomes an immutable Snapshot: the model, each list's map from item id to first
 * position, and the schedules with parsed day and times. SetstPlanPlay swaps the snapshot in under
 * m_lock. Each tick, GetPlayItem reads the snapshot without the lock, then takes m_lock per
 * schedule and checks that the snapshot is unchanged before m_chooser advances. PeekNextFile
 * repeats the same steps on a copy of the chooser. Items the operator disabled in m_removals are
 * passed over like markers.
 */
#include "terminal/schedule/CPlan.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"
#include "terminal/model/PlayTypes.h"

namespace kova {
namespace {

// The status in m_removals that makes IsSkippedLocked pass an item over.
constexpr int kDisabled = 1;

// Key of a schedule's list, both in the service reply and in the saved document: id "7" gives
// "scheId=7".
std::string ScheduleKey(const std::string& scheId) {
    return "scheId=" + scheId;
}

int64_t Size(const std::vector<STMusicInfo>& list) {
    return static_cast<int64_t>(list.size());
}

// The Schedule pointers (list, firstIndex) point into the snapshot itself, so they stay valid
// exactly as long as the snapshot does. That is why the model is moved in before any pointer is
// taken.
std::shared_ptr<const CPlan::Snapshot> BuildSnapshot(STPlanModel model) {
    auto snap = std::make_shared<CPlan::Snapshot>();
    snap->model = std::move(model);
    for (const auto& [key, list] : snap->model.scheduleLists) {
        // emplace keeps the first position of a repeated id: ids [5, 9, 5] give {5→0, 9→1}. An
        // empty list still gets its (empty) map.
        auto& index = snap->firstIndex[key];
        for (int64_t i = 0; i < Size(list); ++i) {
            index.emplace(list[static_cast<size_t>(i)].id, i);
        }
    }
    const STPlanModel& m = snap->model;
    const size_t n = m.CompleteSchedules();
    snap->schedules.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        CPlan::Schedule s;
        s.id = m.scheIds[i];
        s.dayCode = LeadingInt64(m.cycleTypes[i]);
        s.start = TimeOfDayNumber(m.startTimes[i]);
        s.end = TimeOfDayNumber(m.endTimes[i]);
        s.startText = m.startTimes[i];
        s.endText = m.endTimes[i];
        s.volume = m.volumes[i];
        // A schedule without a list keeps list null. GetPlayItem still applies its volume but
        // picks nothing from it.
        if (const auto it = m.scheduleLists.find(s.id); it != m.scheduleLists.end()) {
            s.list = &it->second;
            s.firstIndex = &snap->firstIndex[s.id];
        }
        snap->schedules.push_back(std::move(s));
    }
    return snap;
}

// Tells PlanStore which saved-state fields hold the plan id and stamp, the file and endpoints to
// use, and the log scopes for each step.
const PlanStoreNames kStoreNames = {
    .idField = &SavedState::planId,
    .stampField = &SavedState::lastMusicUpdate,
    .saveFile = "Plan.ini",
    .fetchPath = "/api/terminal/planwhole",
    .receiptPath = "/api/terminal/reportplan",
    .idKey = "planId",
    .stampKey = "lastMusicUpdate",
    .fetchScope = "CPlan::Plan",
    .updateScope = "CPlan::UpdateRegedit",
    .receiptScope = "CPlan::ReportPlan",
    .clearScope = "CPlan::ClearPlan",
    .writeScope = "CPlan::WritePlanSaveFile",
    .readScope = "CPlan::ReadPlanSaveFile",
    .resetNote = "regedit planId,lastMusicUpdate，reset 0，get plan",
};

}  // namespace

// Starting from an empty snapshot means CurrentSnapshot and Model never return null.
CPlan::CPlan(IScheduleHost& host)
    : PlanStore(host, kStoreNames),
      m_removals(host, {.file = "PlanStatus.ini", .keyMember = "Id"}),
      m_snapshot(BuildSnapshot(STPlanModel{})) {}

void CPlan::PlanTaken() {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_chooser.NewRound();
}

std::shared_ptr<const CPlan::Snapshot> CPlan::CurrentSnapshot() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_snapshot;
}

// Aliasing pointer: it keeps the whole snapshot alive while pointing at its model, so an install
// in the meantime does not free what a reader holds.
std::shared_ptr<const STPlanModel> CPlan::Model() const {
    auto snap = CurrentSnapshot();
    return {snap, &snap->model};
}

void CPlan::CopyPlanModel(STPlanModel& out) const {
    out = *Model();
}

void CPlan::RequestRefresh() {
    KOVA_SCOPE_LOG("CPlan::RequestRefresh");
    ForgetPlanIds();
    m_host.RequestStatus();
}

// --- fetch, save, reload --------------------------------------------------------------

bool CPlan::ParseSchedules(const STPlanModel& model, const Json::Value& source, STPlanModel& out) {
    // out starts as a copy of the head, then gets each schedule's list from
    // source["scheId=<id>"]["data"]. One malformed list fails the whole parse with out partly
    // filled, and no caller installs it then. emplace keeps the first list of a repeated id.
    out = model;
    for (const std::string& id : model.scheIds) {
        const std::string key = ScheduleKey(id);
        std::vector<STMusicInfo> list;
        if (!ParseMusicList(JsonMember(JsonMember(source, key), "data"), list)) {
            LOG(ERROR) << "CPlan::ParseSchedules malformed item in " << key;
            return false;
        }
        out.scheduleLists.emplace(id, std::move(list));
    }
    return true;
}

namespace {

// The saved document of a plan: base (holding "plan") with, per schedule, an
// array holding the schedule's entry of source. Entries are moved, not
// copied: a large plan is not held twice.
Json::Value SavedDocument(Json::Value base, Json::Value source, const STPlanModel& model) {
    // A repeated schedule id gets a copy of the entry already appended, because its source entry
    // was moved out the first time. Ids ["3", "3"] give "scheId=3": [entry, entry]. A non-object
    // source gives null entries.
    std::set<std::string> taken;
    for (const std::string& id : model.scheIds) {
        const std::string key = ScheduleKey(id);
        Json::Value& into = base[key];
        Json::Value entry;
        if (!taken.insert(key).second) {
            // taken guarantees that into already holds at least one element here.
            entry = into[into.size() - 1];  // a schedule named twice
        } else if (source.isObject()) {
            source.removeMember(key, &entry);
        }
        into.append(std::move(entry));
    }
    return base;
}

}  // namespace

// A missing fileSize, or one of any other type, passes. A uint64 value that is not an int64
// exceeds the int64 range and counts as the largest size. Example: "2147483648" needs 2.0 GB and
// passes when 2.0 GB or more are free.
bool CPlan::CheckDiskSpace(const Json::Value& planObject) {
    const Json::Value& size = JsonMember(planObject, "fileSize");
    int64_t bytes = 0;
    if (size.isString()) {
        bytes = LeadingInt64(size.asString());
    } else if (size.isInt64()) {
        bytes = size.asInt64();
    } else if (size.isUInt64()) {
        bytes = std::numeric_limits<int64_t>::max();
    } else {
        return true;
    }
    // 1073741824 is 1024³ bytes per GB.
    const auto needGb = static_cast<float>(static_cast<double>(bytes) / 1073741824.0);
    const float freeGb = m_host.GetSaveDiskFree();
    if (needGb <= freeGb) {
        return true;
    }
    const std::string folder = m_host.GetSaveFolder();
    LOG(ERROR) << "CPlan::CheckDiskSpace plan needs " << needGb << " GB, " << folder << " has "
               << freeGb << " GB free";
    // Asks the main window for the disk-full dialog, naming the save folder.
    m_host.SendMessage(msg::kDoModal, ToWParam(DialogKind::DiskFull), 0, folder);
    return false;
}

// Order: result and data, then disk space, then parse. Only then is doc taken apart, so a refused
// reply leaves nothing changed. With onlyWrite the saved document is replaced and written, but the
// parsed model is not installed.
PlanStore::Installed CPlan::InstallReply(Json::Value doc, const std::string& excerpt,
                                         bool onlyWrite) {
    const Json::Value& planObject = JsonMember(doc, "plan");
    if (!IsResultOk(doc) || JsonMember(planObject, "data").isNull()) {
        LOG(ERROR) << "CPlan::Plan refused or without plan data";
        return Installed::No;
    }
    if (!CheckDiskSpace(planObject)) {
        return Installed::No;
    }
    STPlanModel head;
    STPlanModel model;
    if (!jsonToSTPlanModel(planObject["data"], head) || !ParseSchedules(head, doc, model)) {
        LOG(ERROR) << "CPlan::Plan malformed plan, not installed: " << excerpt;
        return Installed::No;
    }
    Json::Value base(Json::objectValue);
    // Moves "plan" out of doc. planObject refers into doc and must not be used after this line;
    // what stays in doc supplies the schedule entries.
    doc.removeMember("plan", &base["plan"]);
    SetDocument(SavedDocument(std::move(base), std::move(doc), model));
    // Saved when the file was written, InMemory when only the model (or document) changed.
    const bool saved = onlyWrite ? WriteSaveFile() : WritePlanSaveFile(std::move(model));
    return saved ? Installed::Saved : Installed::InMemory;
}

// Returns before logging when every list is empty. It walks scheIds rather than the map, so
// downloads queue in the plan's schedule order; ids without a list are passed.
void CPlan::QueueDownloads() {
    // Schedule by schedule, as the plan lists them.
    const auto model = Model();
    const bool any = std::any_of(model->scheduleLists.begin(), model->scheduleLists.end(),
                                 [](const auto& entry) { return !entry.second.empty(); });
    if (!any) {
        return;
    }
    KOVA_SCOPE_LOG("CPlan::DownLoadlistMusicinfo");
    for (const std::string& id : model->scheIds) {
        if (const auto it = model->scheduleLists.find(id); it != model->scheduleLists.end()) {
            QueueMissing(it->second);
        }
    }
}

void CPlan::DownLoadlistMusicinfo(const std::vector<STMusicInfo>& list) {
    KOVA_SCOPE_LOG("CPlan::DownLoadlistMusicinfo");
    QueueMissing(list);
}

void CPlan::QueueMissing(const std::vector<STMusicInfo>& list) {
    for (const STMusicInfo& item : list) {
        // Markers carry no media to download.
        if (!IsMarker(item)) {
            m_host.RequestDownloadIfMissing(item.musicUrl, item.musicName, false, true,
                                            item.fileSize);
        }
    }
}

// Installs with reset, then writes. The result is only the write's.
bool CPlan::WritePlanSaveFile(STPlanModel model) {
    KOVA_SCOPE_LOG("CPlan::WritePlanSaveFile");
    SetstPlanPlay(std::move(model), true);
    return WriteSaveFile();
}

void CPlan::SetstPlanPlay(STPlanModel model, bool reset) {
    KOVA_SCOPE_LOG("CPlan::SetstPlanPlay");
    // Built outside the lock, so m_lock is held just for the swap.
    auto snap = BuildSnapshot(std::move(model));
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (reset) {
            // reset zeroes the finished-song count, and the chooser restarts its positions. A
            // reload from file (reset false) keeps both.
            m_songsFinished = 0;
        }
        m_snapshot = std::move(snap);
        m_chooser.Restart(m_snapshot->model.scheduleLists, reset);
        // Cleared on every install; ReplaceAllLists sets it again after calling here.
        m_listsReplaced = false;
    }
    // Posted after the lock is released, with the reset flag as the second parameter.
    m_host.PostMessage(msg::kUpdatePlan, 1, reset ? 1 : 0);
}

// A missing, unparsable or null file returns silently. Lists are loaded only when scheIds and
// categoryIds agree in length; otherwise the plan is installed with no lists, and every schedule
// has a null list.
void CPlan::ReadPlanSaveFile() {
    KOVA_SCOPE_LOG("CPlan::ReadPlanSaveFile");
    const auto text = ReadSaveFile();
    if (!text) {
        return;
    }
    Json::Value root;
    if (!ParseJson(*text, root) || root.isNull()) {
        return;
    }
    if (!root.isObject()) {
        LOG(ERROR) << "CPlan::ReadPlanSaveFile Plan.ini is not an object";
        return;
    }
    STPlanModel model;
    if (!jsonToSTPlanModel(JsonMember(JsonMember(root, "plan"), "data"), model)) {
        LOG(ERROR) << "CPlan::ReadPlanSaveFile Plan.ini holds a malformed plan";
        return;
    }
    // Lists are loaded only when the ids and categories agree in length.
    if (model.scheIds.size() == model.categoryIds.size()) {
        const bool shuffle = m_host.ShufflePlanLists();
        // Seed plus the schedule's index: at 1000 s the lists shuffle with 1000, 1001, …, so they
        // differ from each other and from one start to the next.
        const auto seed = static_cast<uint32_t>(m_host.Clock().NowSeconds());
        uint32_t n = 0;
        for (const std::string& id : model.scheIds) {
            std::vector<STMusicInfo> list;
            const Json::Value& entries = JsonMember(root, ScheduleKey(id));
            if (entries.isArray()) {
                for (const Json::Value& entry : entries) {
                    // Entries whose own result is not ok are passed over. One malformed entry
                    // abandons the whole load, and the installed plan stays.
                    if (IsResultOk(entry) && !ParseMusicList(JsonMember(entry, "data"), list)) {
                        LOG(ERROR) << "CPlan::ReadPlanSaveFile malformed item, plan not loaded";
                        return;
                    }
                }
            }
            if (shuffle) {
                list = ShuffleList(std::move(list), seed + n++);
            }
            model.scheduleLists[id] = std::move(list);
        }
    }
    SetstPlanPlay(model, false);
}

// Installs plan and schedules documents held locally. The id and stamp are recorded even when the
// file write failed.
bool CPlan::InstallPlanDocument(int64_t planId, int64_t lastMusicUpdate, const Json::Value& planDoc,
                                const Json::Value& schedulesDoc) {
    KOVA_SCOPE_LOG("CPlan::InstallPlanDocument");
    STPlanModel head;
    STPlanModel model;
    if (!planDoc.isObject() ||
        !jsonToSTPlanModel(JsonMember(JsonMember(planDoc, "plan"), "data"), head) ||
        !ParseSchedules(head, schedulesDoc, model)) {
        LOG(ERROR) << "CPlan::InstallPlanDocument malformed plan, not installed";
        return false;
    }
    SetDocument(SavedDocument(planDoc, schedulesDoc, model));
    WritePlanSaveFile(std::move(model));
    UpdateRegedit(planId, lastMusicUpdate);
    return true;
}

// Every existing list and every listed schedule gets the same list. The second loop adds lists for
// ids that had none.
void CPlan::ReplaceAllLists(const std::vector<STMusicInfo>& list) {
    KOVA_SCOPE_LOG("CPlan::ReplaceAllLists");
    STPlanModel copy = *Model();
    for (auto& entry : copy.scheduleLists) {
        entry.second = list;
    }
    for (const std::string& id : copy.scheIds) {
        copy.scheduleLists[id] = list;
    }
    SetstPlanPlay(std::move(copy), true);
    // Set after SetstPlanPlay, which clears it.
    m_listsReplaced = true;
}

// Appends to out without clearing it, markers included, in map key order.
void CPlan::GetPlayListMusicUrl(std::vector<std::string>& out) {
    KOVA_SCOPE_LOG("CPlan::GetPlayListMusicUrl");
    const auto model = Model();
    for (const auto& entry : model->scheduleLists) {
        for (const STMusicInfo& item : entry.second) {
            out.push_back(item.musicUrl);
        }
    }
}

// The first match in map key order; any later duplicate id is not seen.
bool CPlan::FindMusicById(uint64_t id, STMusicInfo& out) const {
    const auto model = Model();
    for (const auto& entry : model->scheduleLists) {
        for (const STMusicInfo& item : entry.second) {
            if (item.id == id) {
                out = item;
                return true;
            }
        }
    }
    return false;
}

// --- operator status --------------------------------------------------------------

void CPlan::ReadPlanStatusFile() {
    m_removals.Read();
}

void CPlan::SetMusicStatus(uint64_t id, int status) {
    KOVA_SCOPE_LOG("CPlan::SetMusicStatus");
    m_removals.Set(id, status);
}

int CPlan::GetMusicStatus(uint64_t id) const {
    return m_removals.Get(id);
}

void CPlan::ForgetRemovals() {
    m_removals.Forget();
}

// --- scheduling -----------------------------------------------------------------------

bool CPlan::IsSkippedLocked(const STMusicInfo& item) const {
    if (IsMarker(item)) {
        return true;
    }
    return m_removals.Get(item.id) == kDisabled;
}

void CPlan::ReportMarker(const STMusicInfo& item, const PlanTick& tick) {
    m_report.Report(tick.now, static_cast<int64_t>(item.id), tick.terminalId, 0, 1, false, true);
}

// Markers the chooser passed are reported even when no item is found. A local or cached file plays
// from its path. Otherwise the item streams from its URL, and a download is queued when the URL
// maps to a file. The slot bounds recorded here are what GetPlayItem later tests while the item
// plays.
bool CPlan::PickLocked(const Schedule& s, const PlanTick& tick, PlanPick& out) {
    std::vector<const STMusicInfo*> passed;
    const int64_t pos = m_chooser.Next(
        s, tick.playMode, tick.now, [this](const STMusicInfo& x) { return IsSkippedLocked(x); },
        passed);
    for (const STMusicInfo* marker : passed) {
        ReportMarker(*marker, tick);
    }
    if (pos < 0) {
        return false;
    }
    const STMusicInfo& item = (*s.list)[static_cast<size_t>(pos)];
    // Only a list of nothing but skipped items lands here on a marker; a marker
    // has no media to play.
    if (IsMarker(item)) {
        return false;
    }
    bool isLocal = false;
    const std::string path = m_host.LocalPathForUrl(item.musicUrl, isLocal);
    bool online = false;
    PlanPick pick;
    if (isLocal || m_host.IsCached(path, item.fileSize)) {
        pick.path = path;  // a local path plays as it is, without a test
    } else {
        pick.url = item.musicUrl;
        online = true;
        if (!path.empty()) {
            m_host.AddDownLoadMusic(item.musicUrl, item.musicName, false, item.fileSize);
        }
    }
    m_slotStart = s.start;
    m_slotEnd = s.end;
    m_slotStartText = s.startText;
    m_slotEndText = s.endText;
    m_currentMusicId = item.id;
    m_chooser.Chose(item.id);
    m_report.Stage(static_cast<int64_t>(item.id), tick.terminalId, 0, 1, online);
    pick.id = item.id;
    pick.name = item.musicName;
    pick.type.assign(1, '0');  // not = "0": GCC 12 warns falsely (-Wrestrict) there
    // Position is 1-based: list index 0 reports 1.
    pick.position = pos + 1;
    pick.duration = item.musicDuration;
    if (pick.path.empty() && !online) {
        return false;
    }
    // Carries over the volume GetPlayItem set on out before calling.
    pick.volume = out.volume;
    out = std::move(pick);
    return true;
}

void CPlan::RequestCut(CutKind kind, int64_t itemId) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_chooser.RequestCut(kind, itemId);
}

bool CPlan::CutPending() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_chooser.CutPending();
}

// Gives a value only when the schedule's volume text differs from the last one applied: "60", then
// "60" again, gives 60 once, then nothing.
std::optional<int> CPlan::SlotVolume(const std::string& volume) {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (volume == m_volume) {
        return std::nullopt;
    }
    m_volume = volume;
    return static_cast<int>(LeadingInt64(volume));
}

// While a plan item plays, only checks whether the slot recorded by PickLocked has ended, unless
// m_playEndScheCutSong is set. A pick is made only once the player has Ended.
PlanPick CPlan::GetPlayItem(const PlanTick& tick) {
    PlanPick out;
    const std::tm local = LocalTime(tick.now);
    const int64_t now = TimeOfDayNumber(local);
    if (tick.currentSource == ItemSource::Plan && tick.playerState == PlayState::Playing) {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!TimeInSlot(now, m_slotStart, m_slotEnd) && !m_playEndScheCutSong) {
            m_slotStart = 0;
            m_slotEnd = 0;
            m_chooser.NewRound();
            out.slotEnded = true;
        }
        return out;
    }
    if (tick.playerState != PlayState::Ended) {
        return out;
    }
    const auto snap = CurrentSnapshot();
    if (!PlanDateValid(snap->model.startDate, snap->model.endDate, DateDigits(local))) {
        return out;
    }
    const int weekday = Weekday(local);
    for (const Schedule& s : snap->schedules) {
        if (!DayCodeMatches(s.dayCode, weekday) || !TimeInSlot(now, s.start, s.end)) {
            continue;
        }
        // The player applies it: the pick itself sends nothing.
        if (const std::optional<int> v = SlotVolume(s.volume)) {
            out.volume = v;
        }
        if (s.list == nullptr) {
            continue;
        }
        const std::lock_guard<std::mutex> lock(m_lock);
        // Compares against the snapshot read without the lock; this is what keeps the Schedule
        // pointers from pointing into a replaced plan.
        if (m_snapshot != snap) {
            break;  // a new plan came in meanwhile; the next tick chooses from it
        }
        if (PickLocked(s, tick, out)) {
            break;
        }
    }
    return out;
}

// Random mode gives no preview, nor does a pending cut. A stream-only item gives "" because only a
// local or cached path is returned.
std::string CPlan::PeekNextFile(const PlanTick& tick) const {
    if (tick.playMode == PlayMode::Rand) {
        return {};
    }
    const std::tm local = LocalTime(tick.now);
    const int64_t now = TimeOfDayNumber(local);
    const auto snap = CurrentSnapshot();
    if (!PlanDateValid(snap->model.startDate, snap->model.endDate, DateDigits(local))) {
        return {};
    }
    const int weekday = Weekday(local);
    const STMusicInfo* next = nullptr;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_snapshot != snap || m_chooser.CutPending()) {
            return {};
        }
        // The pick's own steps on a copy: the real positions do not move.
        PlanChooser trial = m_chooser;
        for (const Schedule& s : snap->schedules) {
            if (!DayCodeMatches(s.dayCode, weekday) || !TimeInSlot(now, s.start, s.end) ||
                s.list == nullptr) {
                continue;
            }
            std::vector<const STMusicInfo*> passed;
            const int64_t pos = trial.Next(
                s, tick.playMode, tick.now,
                [this](const STMusicInfo& x) { return IsSkippedLocked(x); }, passed);
            if (pos >= 0) {
                // next points into snap, which is held locally, so it stays valid after the lock
                // is released.
                next = &(*s.list)[static_cast<size_t>(pos)];
                break;
            }
        }
    }
    if (next == nullptr || IsMarker(*next)) {
        return {};
    }
    bool isLocal = false;
    std::string path = m_host.LocalPathForUrl(next->musicUrl, isLocal);
    return isLocal || m_host.IsCached(path, next->fileSize) ? path : std::string();
}

// True when any schedule's day and slot hold the present time on the host clock, with or without a
// list.
bool CPlan::IsPlanTimeNow() {
    const std::tm local = LocalTime(m_host.Clock().NowSeconds());
    const auto snap = CurrentSnapshot();
    if (!PlanDateValid(snap->model.startDate, snap->model.endDate, DateDigits(local))) {
        return false;
    }
    const int64_t now = TimeOfDayNumber(local);
    const int weekday = Weekday(local);
    return std::any_of(snap->schedules.begin(), snap->schedules.end(), [&](const Schedule& s) {
        return DayCodeMatches(s.dayCode, weekday) && TimeInSlot(now, s.start, s.end);
    });
}

std::string CPlan::GetSlotText() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return SlotText(m_slotStartText, m_slotEndText);
}

uint64_t CPlan::CurrentMusicId() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_currentMusicId;
}

// Rereads the status file first. Rows follow the map's key order. Day and times are filled only
// when the schedule arrays align in length and the id is found; markers are left out.
std::vector<PlanListRow> CPlan::GetListPlay() {
    KOVA_SCOPE_LOG("CPlan::GetListPlay");
    ReadPlanStatusFile();
    const auto model = Model();
    const STPlanModel& m = *model;
    const bool aligned = m.scheIds.size() == m.cycleTypes.size() &&
                         m.scheIds.size() == m.startTimes.size() &&
                         m.scheIds.size() == m.endTimes.size();
    std::vector<PlanListRow> rows;
    for (const auto& [key, list] : m.scheduleLists) {
        PlanListRow slot;
        if (aligned) {
            const auto it = std::find(m.scheIds.begin(), m.scheIds.end(), key);
            if (it != m.scheIds.end()) {
                const auto i = static_cast<size_t>(it - m.scheIds.begin());
                slot.dayCode = LeadingInt64(m.cycleTypes[i]);
                slot.startTime = m.startTimes[i];
                slot.endTime = m.endTimes[i];
            }
        }
        for (const STMusicInfo& item : list) {
            if (!IsMarker(item)) {
                PlanListRow row = slot;
                row.name = item.musicName;
                row.id = item.id;
                row.url = item.musicUrl;
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

// False when a schedule with this slot text has no list, or when at most one of its items is left
// unskipped. With 4 items, 3 skipped gives 3 ≥ 3, so false; 2 skipped is allowed. A slot text that
// matches no schedule gives true.
bool CPlan::CanDisableInSlot(const std::string& slotText) {
    KOVA_SCOPE_LOG("CPlan::CanDisableInSlot");
    const auto snap = CurrentSnapshot();
    const STPlanModel& m = snap->model;
    // The shortest length, so uneven arrays are never indexed past their end.
    const size_t n = std::min({m.scheIds.size(), m.startTimes.size(), m.endTimes.size()});
    const std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = 0; i < n; ++i) {
        if (SlotText(m.startTimes[i], m.endTimes[i]) != slotText) {
            continue;
        }
        const auto it = m.scheduleLists.find(m.scheIds[i]);
        if (it == m.scheduleLists.end()) {
            return false;
        }
        const auto skipped =
            std::count_if(it->second.begin(), it->second.end(),
                          [&](const STMusicInfo& x) { return IsSkippedLocked(x); });
        if (skipped >= Size(it->second) - 1) {
            return false;
        }
    }
    return true;
}

}  // namespace kova
