#include "terminal/schedule/CPlan.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"
#include "terminal/model/PlayTypes.h"

namespace kova {
namespace {

constexpr int kDisabled = 1;

std::string ScheduleKey(const std::string& scheId) {
    return "scheId=" + scheId;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

int64_t Size(const std::vector<STMusicInfo>& list) {
    return static_cast<int64_t>(list.size());
}

std::shared_ptr<const CPlan::Snapshot> BuildSnapshot(const STPlanModel& model) {
    auto snap = std::make_shared<CPlan::Snapshot>();
    snap->model = model;
    for (const auto& [key, list] : snap->model.scheduleLists) {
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
        if (const auto it = m.scheduleLists.find(s.id); it != m.scheduleLists.end()) {
            s.list = &it->second;
            s.firstIndex = &snap->firstIndex[s.id];
        }
        snap->schedules.push_back(std::move(s));
    }
    return snap;
}

const HeldPlanNames kHeldPlanNames = {
    .idField = &SavedState::planId,
    .stampField = &SavedState::lastMusicUpdate,
    .saveFile = "Plan.ini",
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

CPlan::CPlan(IScheduleHost& host)
    : m_host(host),
      m_held(
          host, kHeldPlanNames, [this] { WritePlanSaveFile(STPlanModel{}); },
          [this] {
              const std::lock_guard<std::mutex> lock(m_lock);
              m_planChanged = true;
          }),
      m_snapshot(BuildSnapshot(STPlanModel{})) {}

std::string CPlan::FilePath(const char* name) const {
    return m_host.AppDir() + name;
}

std::shared_ptr<const CPlan::Snapshot> CPlan::CurrentSnapshot() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_snapshot;
}

std::shared_ptr<const STPlanModel> CPlan::Model() const {
    auto snap = CurrentSnapshot();
    return {snap, &snap->model};
}

void CPlan::CopyPlanModel(STPlanModel& out) const {
    out = *Model();
}

// --- identifiers ------------------------------------------------------------------

void CPlan::ReadRegedit() {
    m_held.Read();
}

void CPlan::WriteRegedit(int64_t planId, int64_t lastMusicUpdate) {
    m_held.Write(planId, lastMusicUpdate);
}

void CPlan::UpdateRegedit(int64_t planId, int64_t lastMusicUpdate) {
    m_held.Update(planId, lastMusicUpdate);
}

bool CPlan::IsPlanChanged(int64_t planId, int64_t lastMusicUpdate) {
    return m_held.IsChanged(planId, lastMusicUpdate);
}

void CPlan::ForgetPlanIds() {
    m_held.Forget();
}

void CPlan::RequestRefresh() {
    KOVA_SCOPE_LOG("CPlan::RequestRefresh");
    ForgetPlanIds();
    m_host.RequestStatus();
}

// --- fetch, save, reload --------------------------------------------------------------

bool CPlan::ParseSchedules(const STPlanModel& model, const Json::Value& source,
                           Json::Value* savedDoc, STPlanModel& out, std::vector<STMusicInfo>* all) {
    out = model;
    for (const std::string& id : model.scheIds) {
        const std::string key = ScheduleKey(id);
        const Json::Value& entry = JsonMember(source, key);
        if (savedDoc != nullptr) {
            (*savedDoc)[key].append(entry);
        }
        std::vector<STMusicInfo> list;
        if (!ParseMusicList(JsonMember(entry, "data"), list)) {
            LOG(ERROR) << "CPlan::ParseSchedules malformed item in " << key;
            return false;
        }
        if (all != nullptr) {
            all->insert(all->end(), list.begin(), list.end());
        }
        out.scheduleLists.emplace(id, std::move(list));
    }
    return true;
}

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
    const auto needGb = static_cast<float>(static_cast<double>(bytes) / 1073741824.0);
    const float freeGb = m_host.GetSaveDiskFree();
    if (needGb <= freeGb) {
        return true;
    }
    const std::string folder = m_host.GetSaveFolder();
    LOG(ERROR) << "CPlan::CheckDiskSpace plan needs " << needGb << " GB, " << folder << " has "
               << freeGb << " GB free";
    m_host.SendMessage(msg::kDoModal, ToWParam(DialogKind::DiskFull), 0, folder);
    return false;
}

void CPlan::Plan(PlanFetch fetch, int64_t planId, int64_t lastMusicUpdate) {
    FetchPlan(fetch, planId, lastMusicUpdate);
}

bool CPlan::FetchPlan(PlanFetch fetch, int64_t planId, int64_t lastMusicUpdate) {
    return m_held.Fetch([&] { return Fetch(fetch, planId, lastMusicUpdate); });
}

bool CPlan::Fetch(PlanFetch fetch, int64_t planId, int64_t lastMusicUpdate) {
    m_held.SetDocument(Json::Value());
    std::string reply;
    Json::Value doc;
    if (planId == -1 ||
        !PostForJson(m_host.Http(), m_host.BusinessServer(), "/api/terminal/planwhole",
                     FormBody().Add("planId", planId).Text(), reply, doc)) {
        return false;
    }
    const Json::Value& planObject = JsonMember(doc, "plan");
    if (!IsResultOk(doc) || JsonMember(planObject, "data").isNull()) {
        LOG(ERROR) << "CPlan::Plan refused or without plan data";
        return false;
    }
    if (!CheckDiskSpace(planObject)) {
        return false;
    }
    Json::Value saved(Json::objectValue);
    saved["plan"] = planObject;
    STPlanModel head;
    STPlanModel model;
    std::vector<STMusicInfo> all;
    if (!jsonToSTPlanModel(planObject["data"], head) ||
        !ParseSchedules(head, doc, &saved, model, &all)) {
        LOG(ERROR) << "CPlan::Plan malformed plan, not installed: " << LogExcerpt(reply);
        return false;
    }
    m_held.SetDocument(std::move(saved));
    WritePlanSaveFile(model);
    if (fetch == PlanFetch::Changed) {
        UpdateRegedit(planId, lastMusicUpdate);
    }
    if (!all.empty()) {
        DownLoadlistMusicinfo(all);
    }
    return true;
}

void CPlan::DownLoadlistMusicinfo(const std::vector<STMusicInfo>& list) {
    KOVA_SCOPE_LOG("CPlan::DownLoadlistMusicinfo");
    for (const STMusicInfo& item : list) {
        if (!IsMarker(item)) {
            m_host.RequestDownloadIfMissing(item.musicUrl, item.musicName, false, true);
        }
    }
}

bool CPlan::WritePlanSaveFile(const STPlanModel& model) {
    KOVA_SCOPE_LOG("CPlan::WritePlanSaveFile");
    SetstPlanPlay(model, true);
    return m_held.WriteSaveFile();
}

void CPlan::SetstPlanPlay(const STPlanModel& model, bool reset) {
    KOVA_SCOPE_LOG("CPlan::SetstPlanPlay");
    auto snap = BuildSnapshot(model);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (reset) {
            m_songsFinished = 0;
            m_firstPick = true;
        }
        m_snapshot = std::move(snap);
        m_positions.clear();
        for (const auto& entry : m_snapshot->model.scheduleLists) {
            m_positions.emplace(entry.first, 0);
        }
        m_planChanged = true;
    }
    m_host.PostMessage(msg::kUpdatePlan, 1, reset ? 1 : 0);
}

void CPlan::ClearPlan(int64_t planId, int64_t lastMusicUpdate) {
    m_held.Clear(planId, lastMusicUpdate);
}

void CPlan::ReadPlanSaveFile() {
    KOVA_SCOPE_LOG("CPlan::ReadPlanSaveFile");
    const auto text = m_held.ReadSaveFile();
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
        const auto seed = static_cast<uint32_t>(m_host.Clock().NowSeconds());
        uint32_t n = 0;
        for (const std::string& id : model.scheIds) {
            std::vector<STMusicInfo> list;
            const Json::Value& entries = JsonMember(root, ScheduleKey(id));
            if (entries.isArray()) {
                for (const Json::Value& entry : entries) {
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

bool CPlan::InstallPlanDocument(int64_t planId, int64_t lastMusicUpdate, const Json::Value& planDoc,
                                const Json::Value& schedulesDoc) {
    KOVA_SCOPE_LOG("CPlan::InstallPlanDocument");
    Json::Value saved = planDoc;
    STPlanModel head;
    STPlanModel model;
    if (!saved.isObject() ||
        !jsonToSTPlanModel(JsonMember(JsonMember(planDoc, "plan"), "data"), head) ||
        !ParseSchedules(head, schedulesDoc, &saved, model, nullptr)) {
        LOG(ERROR) << "CPlan::InstallPlanDocument malformed plan, not installed";
        return false;
    }
    m_held.SetDocument(std::move(saved));
    WritePlanSaveFile(model);
    UpdateRegedit(planId, lastMusicUpdate);
    return true;
}

void CPlan::ReplaceAllLists(const std::vector<STMusicInfo>& list) {
    KOVA_SCOPE_LOG("CPlan::ReplaceAllLists");
    STPlanModel copy = *Model();
    for (auto& entry : copy.scheduleLists) {
        entry.second = list;
    }
    for (const std::string& id : copy.scheIds) {
        copy.scheduleLists[id] = list;
    }
    SetstPlanPlay(copy, true);
}

void CPlan::GetPlayListMusicUrl(std::vector<std::string>& out) {
    KOVA_SCOPE_LOG("CPlan::GetPlayListMusicUrl");
    const auto model = Model();
    for (const auto& entry : model->scheduleLists) {
        for (const STMusicInfo& item : entry.second) {
            out.push_back(item.musicUrl);
        }
    }
}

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
    Json::Value doc;
    if (!ReadJsonFile(FilePath("PlanStatus.ini"), doc)) {
        return;
    }
    const Json::Value& data = JsonMember(doc, "data");
    if (!data.isArray()) {
        return;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    for (const Json::Value& e : data) {
        const Json::Value& id = JsonMember(e, "Id");
        const Json::Value& value = JsonMember(e, "value");
        if (id.isUInt64() && value.isInt()) {
            m_musicStatus.emplace(id.asUInt64(), value.asInt());
        }
    }
}

bool CPlan::WritePlanStatusFile() {
    const std::lock_guard<std::mutex> fileLock(m_statusFileMutex);
    Json::Value doc(Json::objectValue);
    doc["data"] = Json::Value(Json::arrayValue);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const auto& [id, status] : m_musicStatus) {
            if (status == kDisabled) {
                Json::Value e(Json::objectValue);
                e["Id"] = Json::UInt64(id);
                e["value"] = status;
                doc["data"].append(e);
            }
        }
    }
    return WriteJsonFile(FilePath("PlanStatus.ini"), doc);
}

void CPlan::SetMusicStatus(uint64_t id, int status) {
    KOVA_SCOPE_LOG("CPlan::SetMusicStatus");
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_musicStatus[id] = status;
    }
    WritePlanStatusFile();
}

int CPlan::GetMusicStatus(uint64_t id) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_musicStatus.find(id);
    return it != m_musicStatus.end() ? it->second : 0;
}

// --- scheduling -----------------------------------------------------------------------

bool CPlan::IsSkippedLocked(const STMusicInfo& item) const {
    if (IsMarker(item)) {
        return true;
    }
    const auto it = m_musicStatus.find(item.id);
    return it != m_musicStatus.end() && it->second == kDisabled;
}

bool CPlan::IsEligibleLocked(const STMusicInfo& item) const {
    return !IsSkippedLocked(item);
}

void CPlan::ReportMarker(const STMusicInfo& item, const PlanTick& tick) {
    m_report.Report(tick.now, static_cast<int64_t>(item.id), tick.terminalId, 0, 1, false, true);
}

void CPlan::FixUpLocked(const Schedule& s, const PlanTick& tick, int64_t& pos) {
    const auto& list = *s.list;
    const int64_t n = Size(list);
    if (pos < 0 || pos >= n || !IsSkippedLocked(list[static_cast<size_t>(pos)])) {
        return;
    }
    if (IsMarker(list[static_cast<size_t>(pos)])) {
        ReportMarker(list[static_cast<size_t>(pos)], tick);
    }
    for (int64_t i = pos + 1; i < n; ++i) {
        if (IsEligibleLocked(list[static_cast<size_t>(i)])) {
            pos = i;
            return;
        }
    }
    for (int64_t i = 0; i < pos; ++i) {
        if (IsEligibleLocked(list[static_cast<size_t>(i)])) {
            pos = i;
            return;
        }
    }
}

int64_t CPlan::DrawRandomIndexLocked(const Schedule& s, int64_t now) {
    // The bag belongs to one schedule: a bag filled for another list could hold
    // indices beyond this one and silence it.
    if (m_planChanged || m_randomBag.empty() || m_randomBagOwner != s.id) {
        m_planChanged = false;
        m_randomBag.clear();
        for (int64_t i = 0; i < Size(*s.list); ++i) {
            m_randomBag.push_back(i);
        }
        m_randomBagOwner = s.id;
    }
    std::minstd_rand gen(static_cast<uint32_t>(now));
    const size_t k = gen() % m_randomBag.size();
    const int64_t index = m_randomBag[k];
    m_randomBag[k] = m_randomBag.back();
    m_randomBag.pop_back();
    return index;
}

void CPlan::AdvancePositionLocked(PlayMode playMode, const Schedule& s, const PlanTick& tick,
                                  int64_t& pos) {
    const int64_t n = Size(*s.list);
    if (playMode == PlayMode::Rand) {
        if (n > 0) {
            pos = DrawRandomIndexLocked(s, tick.now);
        }
    } else if (playMode == PlayMode::Single) {
        if (m_singleMusicId != 0) {
            if (const auto it = s.firstIndex->find(m_singleMusicId); it != s.firstIndex->end()) {
                pos = it->second;
            }
        }
    } else {
        if (!m_firstPick) {
            ++pos;
            if (pos >= n || pos < 0) {
                pos = 0;
            }
        }
        m_firstPick = false;
    }
    FixUpLocked(s, tick, pos);
}

void CPlan::ApplyCutRequestLocked(const Schedule& s, const PlanTick& tick, int64_t& pos) {
    const auto& list = *s.list;
    const int64_t n = Size(list);
    const CutKind cut = m_cut;
    const auto itemId = static_cast<uint64_t>(m_cutItemId);
    if (cut == CutKind::Previous) {
        pos = std::max<int64_t>(pos - 1, -1);
        if (pos >= 0 && pos < n && IsSkippedLocked(list[static_cast<size_t>(pos)])) {
            if (IsMarker(list[static_cast<size_t>(pos)])) {
                ReportMarker(list[static_cast<size_t>(pos)], tick);
            }
            int64_t found = -1;
            for (int64_t i = pos - 1; i >= 0 && found < 0; --i) {
                if (IsEligibleLocked(list[static_cast<size_t>(i)])) {
                    found = i;
                }
            }
            for (int64_t i = 0; i < n && found < 0; ++i) {
                if (IsEligibleLocked(list[static_cast<size_t>(i)])) {
                    found = i;
                }
            }
            if (found >= 0) {
                pos = found;
            }
        }
    } else if (cut == CutKind::Next) {
        ++pos;
        if (pos >= n || pos < 0) {
            pos = 0;
        }
        FixUpLocked(s, tick, pos);
    } else if (cut == CutKind::ToItem) {
        if (const auto it = s.firstIndex->find(itemId); it != s.firstIndex->end()) {
            pos = it->second;
        }
    }
    m_cut = CutKind::None;
    m_cutItemId = 0;
}

bool CPlan::PickLocked(const Schedule& s, const PlanTick& tick, int64_t& pos, PlanPick& out) {
    if (m_cut != CutKind::None) {
        ApplyCutRequestLocked(s, tick, pos);
    } else {
        AdvancePositionLocked(tick.playMode, s, tick, pos);
    }
    const auto& list = *s.list;
    if (pos < 0 || pos >= Size(list)) {
        return false;
    }
    const STMusicInfo& item = list[static_cast<size_t>(pos)];
    // Only a list of nothing but skipped items lands here on a marker; a marker
    // has no media to play.
    if (IsMarker(item)) {
        return false;
    }
    bool isLocal = false;
    const std::string path = m_host.LocalPathForUrl(item.musicUrl, isLocal);
    bool online = false;
    PlanPick pick;
    if (isLocal || FileExists(path)) {
        pick.path = path;  // a local path plays as it is, without a test
    } else {
        pick.url = item.musicUrl;
        online = true;
        if (!path.empty()) {
            m_host.AddDownLoadMusic(item.musicUrl, item.musicName, false);
        }
    }
    m_slotStart = s.start;
    m_slotEnd = s.end;
    m_slotStartText = s.startText;
    m_slotEndText = s.endText;
    m_currentMusicId = item.id;
    m_singleMusicId = item.id;
    m_report.Stage(static_cast<int64_t>(item.id), tick.terminalId, 0, 1, online);
    pick.id = item.id;
    pick.name = item.musicName;
    pick.type.assign(1, '0');  // not = "0": GCC 12 warns falsely (-Wrestrict) there
    pick.position = pos + 1;
    pick.duration = item.musicDuration;
    if (pick.path.empty() && !online) {
        return false;
    }
    pick.volume = out.volume;
    out = std::move(pick);
    return true;
}

void CPlan::RequestCut(CutKind kind, int64_t itemId) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_cut = kind;
    m_cutItemId = kind == CutKind::ToItem ? itemId : 0;
}

bool CPlan::CutPending() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_cut != CutKind::None;
}

std::optional<int> CPlan::SlotVolume(const std::string& volume) {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (volume == m_volume) {
        return std::nullopt;
    }
    m_volume = volume;
    return static_cast<int>(LeadingInt64(volume));
}

PlanPick CPlan::GetPlayItem(const PlanTick& tick) {
    PlanPick out;
    const std::tm local = LocalTime(tick.now);
    const int64_t now = TimeOfDayNumber(local);
    if (tick.currentSource == ItemSource::Plan && tick.playerState == PlayState::Playing) {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (!TimeInSlot(now, m_slotStart, m_slotEnd) && !m_playEndScheCutSong) {
            m_slotStart = 0;
            m_slotEnd = 0;
            m_planChanged = true;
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
        if (m_snapshot != snap) {
            break;  // a new plan came in meanwhile; the next tick chooses from it
        }
        const auto pos = m_positions.find(s.id);
        if (pos != m_positions.end() && PickLocked(s, tick, pos->second, out)) {
            break;
        }
    }
    return out;
}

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
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

bool CPlan::CanDisableInSlot(const std::string& slotText) {
    KOVA_SCOPE_LOG("CPlan::CanDisableInSlot");
    const auto snap = CurrentSnapshot();
    const STPlanModel& m = snap->model;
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
