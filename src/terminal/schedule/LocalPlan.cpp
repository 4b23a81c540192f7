/*
 * Turns the installed music or ad plan into pages of editable intervals, and those pages back into
 * a plan. LoadLocalPlan reads the plan object's model into pages keyed by day page and then by row
 * id. Each interval and entry gets fresh ids from the public counters. The editing calls change
 * only those pages. SaveLocalPlan joins the pages into the header's comma-separated texts, checks
 * them with ValidateLocalPlan and installs a document of the service's form. StopLocalPlan clears
 * the plan object, the pages and the header.
 */
#include "terminal/schedule/LocalPlan.h"

#include <algorithm>
#include <vector>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "terminal/model/MediaKind.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {
namespace {

// The page of a day code; anything but "0".."7" is the daily page.
int PageOfCode(const std::string& code) {
    // Only a single digit "0".."7" maps to a page, e.g. "3" gives 1004 + 3 = 1007; "" or "12"
    // falls back to the daily page.
    if (code.size() == 1 && code[0] >= '0' && code[0] <= '7') {
        return kDailyPage + (code[0] - '0');
    }
    return kDailyPage;
}

// Inverse of PageOfCode for pages 1004..1011, e.g. 1007 gives "3" and the daily page gives "0",
// the code written in by-day mode.
std::string CodeOfPage(int page) {
    return std::to_string(page - kDailyPage);
}

// Last component of a path, without a trailing "/".
std::string LastComponent(std::string path) {
    // A lone "/" is kept so the loop never empties the path. Example: "/music/pop/" becomes
    // "/music/pop" and then "pop"; a path with no slash comes back as it is.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HoldsSeparator(const std::string& text) {
    // ";" separates the entries of an interval and "," the intervals in the joined texts, so a
    // name holding either would split into extra values.
    return text.find_first_of(";,") != std::string::npos;
}

void Join(std::string& text, const std::string& value, bool first) {
    // The comma goes before every value but the first, so joining "a" then "b" yields "a,b" with
    // no leading separator.
    if (!first) {
        text += ',';
    }
    text += value;
}

Json::Value Pieces(const std::string& joined) {
    Json::Value a(Json::arrayValue);
    for (const std::string& piece : SplitText(joined, ',')) {
        a.append(piece);
    }
    return a;
}

const std::string& At(const std::vector<std::string>& v, size_t i) {
    static const std::string kEmpty;
    // An out-of-range index yields a reference to a static empty string, so lists shorter than the
    // schedule count read as "" and the reference stays valid after return.
    return i < v.size() ? v[i] : kEmpty;
}

// Whether J's start t lies in interval I (start s, end e).
bool StartsInside(int64_t s, int64_t e, int64_t t) {
    if (s < e) {
        // Half-open: with s 10 and e 20, a start of 15 lies inside and a start of 20 does not.
        return s <= t && t < e;
    }
    if (s > e) {
        // An end before the start means the interval wraps, so t matches from s up to 235959, or
        // from 1 up to e.
        return (s <= t && t < 235959) || (1 <= t && t < e);
    }
    // Equal start and end, as a continuous ad interval has, covers only its own start, so two such
    // intervals conflict only when they begin at the same time.
    return t == s;
}

Json::Value MusicItem(const std::string& name, const std::string& fullPath) {
    // One music list item for a media file found in an entry folder: only the name and the full
    // path vary, and every other field holds a fixed value.
    Json::Value item(Json::objectValue);
    item["albumid"] = "0";
    item["fileSize"] = 0;
    item["id"] = 0;
    item["musicAlbum"] = "0";
    item["musicDuration"] = 0;
    item["musicName"] = name;
    item["musicSing"] = "0";
    item["musicType"] = "1";
    item["musicUrl"] = fullPath;
    item["singerid"] = "0";
    item["sourceId"] = "0";
    item["sourceType"] = "1";
    return item;
}

}  // namespace

LocalPlanInterval LocalPlanModel::DrawInterval() {
    LocalPlanInterval iv;
    // Each draw increments the counters, so ids are not reused within the model. A music interval
    // gets a volume edit id; an ad interval gets a mode combo id and a number edit id instead.
    iv.rowId = nextRowId++;
    iv.startPickerId = nextStartPickerId++;
    iv.endPickerId = nextEndPickerId++;
    if (m_kind == LocalPlanKind::Music) {
        iv.volumeEditId = nextVolumeEditId++;
    } else {
        iv.modeComboId = nextModeComboId++;
        iv.numberEditId = nextNumberEditId++;
    }
    return iv;
}

void LocalPlanModel::LoadLocalPlan() {
    KOVA_SCOPE_LOG("LocalPlanModel::LoadLocalPlan");
    pages.clear();
    const bool loaded = m_kind == LocalPlanKind::Music ? LoadMusic() : LoadAds();
    // A page without intervals gets an empty one to fill in: every page of a
    // new plan, only the daily page of a loaded one.
    for (int page = kDailyPage; page <= kLastPage; ++page) {
        // Every page 1004..1011 ends up present in the map, even if empty. This matters because
        // AddInterval, AddEntry and CopyPage do nothing on a missing page.
        if (pages.count(page) == 0) {
            auto& p = pages[page];
            if (!loaded || page == kDailyPage) {
                LocalPlanInterval iv = DrawInterval();
                p[iv.rowId] = std::move(iv);
            }
        }
    }
}

template <class Model>
void LocalPlanModel::LoadHeader(const Model& m) {
    // Dates are taken only when the plan has a start date; otherwise the header keeps whatever
    // dates it held before, since LoadLocalPlan does not reset it.
    if (!m.startDate.empty()) {
        header.startDate = m.startDate;
        header.endDate = m.endDate;
    }
    if (!m.cycleTypes.empty()) {
        // The first schedule decides the mode for the whole plan: day code "0" means by day, any
        // other code by week.
        header.cycleMode = m.cycleTypes[0] == "0" ? "0" : "1";
    }
}

bool LocalPlanModel::LoadMusic() {
    STPlanModel m;
    m_plan.CopyPlanModel(m);
    // Id 0 means no plan is installed, and LoadLocalPlan then fills every page as for a new plan.
    if (m.id == 0) {
        return false;
    }
    LoadHeader(m);
    // Schedules missing a day or a time cannot be shown as an interval.
    const size_t n =
        std::min({m.scheIds.size(), m.cycleTypes.size(), m.startTimes.size(), m.endTimes.size()});
    for (size_t i = 0; i < n; ++i) {
        LocalPlanInterval iv = DrawInterval();
        iv.start = m.startTimes[i];
        iv.end = m.endTimes[i];
        // At gives "" when the volume list is shorter than n.
        iv.volume = static_cast<int>(LeadingInt64(At(m.volumes, i)));
        // Category names are preferred because they hold full paths, as SaveLocalPlan writes them.
        // Each ";" piece becomes an entry named by its last component, e.g. "/m/a;/m/b/" gives
        // entries "a" and "b".
        const std::string& text =
            !m.categoryNames.empty() ? At(m.categoryNames, i) : At(m.categoryIds, i);
        for (const std::string& piece : SplitText(text, ';')) {
            const int id = nextEntryId++;
            iv.entries[id] = {id, LastComponent(piece), piece};
        }
        // The day code picks the page; an unknown code lands on the daily page.
        pages[PageOfCode(m.cycleTypes[i])][iv.rowId] = std::move(iv);
    }
    return true;
}

bool LocalPlanModel::LoadAds() {
    STAdplanModel m;
    m_adPlan.CopyAdPlanModel(m);
    if (m.id == 0) {
        return false;
    }
    LoadHeader(m);
    const size_t n = m.CompleteSchedules();
    for (size_t i = 0; i < n; ++i) {
        LocalPlanInterval iv = DrawInterval();
        iv.start = m.startTimes[i];
        iv.end = m.endTimes[i];
        // Saved rules "1".."3" become editing indices 0..2, e.g. "2" gives 1.
        iv.playModel = static_cast<int>(LeadingInt64(m.playModels[i])) - 1;
        iv.musicNum = static_cast<int>(LeadingInt64(m.musicNums[i]));
        // Ads come from the ad list keyed by the schedule id; an interval whose id has no list
        // loads with no entries.
        if (const auto it = m.adLists.find(m.scheIds[i]); it != m.adLists.end()) {
            for (const STAdInfo& ad : it->second) {
                const int id = nextEntryId++;
                iv.entries[id] = {id, ad.adinfoName, ad.adUrl};
            }
        }
        pages[PageOfCode(m.cycleTypes[i])][iv.rowId] = std::move(iv);
    }
    return true;
}

LocalPlanInterval LocalPlanModel::AddInterval(int page) {
    const auto it = pages.find(page);
    if (it == pages.end()) {
        // A missing page yields a default interval with row id 0, and nothing is stored.
        return {};
    }
    LocalPlanInterval iv = DrawInterval();
    // One copy is stored and another returned, so changes to the returned value do not reach the
    // page.
    it->second[iv.rowId] = iv;
    return iv;
}

bool LocalPlanModel::AddEntry(int page, int rowId, const std::string& name,
                              const std::string& path) {
    // Refused before any lookup, so no name or path can misalign the joined texts when the plan is
    // saved.
    if (HoldsSeparator(name) || HoldsSeparator(path)) {
        LOG(ERROR) << "LocalPlanModel::AddEntry refused, \";\" or \",\" in " << path;
        return false;
    }
    const auto p = pages.find(page);
    if (p == pages.end()) {
        return false;
    }
    const auto row = p->second.find(rowId);
    if (row == p->second.end()) {
        return false;
    }
    const int id = nextEntryId++;
    row->second.entries[id] = {id, name, path};
    return true;
}

void LocalPlanModel::ClearEntries(int page, int rowId) {
    const auto p = pages.find(page);
    if (p != pages.end()) {
        if (const auto row = p->second.find(rowId); row != p->second.end()) {
            row->second.entries.clear();
        }
    }
}

void LocalPlanModel::DeleteInterval(int page, int rowId) {
    if (const auto p = pages.find(page); p != pages.end()) {
        p->second.erase(rowId);
    }
}

void LocalPlanModel::CopyPage(int source, int target) {
    const auto t = pages.find(target);
    // A missing target leaves everything as it is, but a missing source still leaves the target
    // emptied.
    if (t == pages.end()) {
        return;
    }
    t->second.clear();
    const auto s = pages.find(source);
    if (s == pages.end()) {
        return;
    }
    for (const auto& [rowId, from] : s->second) {
        // Copies get fresh row, control and entry ids, so the same interval on two pages never
        // shares an id.
        LocalPlanInterval iv = DrawInterval();
        iv.start = from.start;
        iv.end = from.end;
        iv.volume = from.volume;
        iv.playModel = from.playModel;
        iv.musicNum = from.musicNum;
        for (const auto& [entryId, e] : from.entries) {
            const int id = nextEntryId++;
            iv.entries[id] = {id, e.name, e.path};
        }
        t->second[iv.rowId] = std::move(iv);
    }
}

void LocalPlanModel::ResetHeader() {
    header = LocalPlanHeader{};
}

int LocalPlanModel::SaveLocalPlan() {
    KOVA_SCOPE_LOG("LocalPlanModel::SaveLocalPlan");
    const bool music = m_kind == LocalPlanKind::Music;
    std::vector<int> days;
    // By-day mode saves only the daily page and ignores the weekday pages; by-week mode saves the
    // non-empty weekday pages and ignores the daily one.
    if (header.cycleMode == "0") {
        days.push_back(kDailyPage);
    } else {
        for (int page = kDailyPage + 1; page <= kLastPage; ++page) {
            if (const auto p = pages.find(page); p != pages.end() && !p->second.empty()) {
                days.push_back(page);
            }
        }
    }
    // The joined texts are built into the header itself, which is what ValidateLocalPlan then
    // checks.
    LocalPlanHeader& h = header;
    Json::Value schedules(Json::objectValue);
    // first spans all pages and turns false after the first interval, so commas separate intervals
    // across pages. Example: two intervals on page 1005 and one on page 1007 give cycle codes
    // "1,1,3".
    bool first = true;
    bool badName = false;
    for (const int page : days) {
        const auto p = pages.find(page);
        if (p == pages.end()) {
            continue;
        }
        for (const auto& [rowId, iv] : p->second) {
            const std::string row = std::to_string(rowId);
            Join(h.scheIds, row, first);
            Join(h.startTimes, iv.start, first);
            Join(h.endTimes, iv.end, first);
            Join(h.cycleTypes, CodeOfPage(page), first);
            if (music) {
                Join(h.volumes, std::to_string(iv.volume), first);
            } else {
                Join(h.playModels, std::to_string(iv.playModel), first);
                Join(h.musicNums, std::to_string(iv.musicNum), first);
            }
            std::string ids;
            std::string names;
            std::string paths;
            bool firstEntry = true;
            // Entries of one interval are joined with ";" in entry id order, so ids, names and
            // paths stay aligned piece by piece.
            for (const auto& [entryId, e] : iv.entries) {
                if (!firstEntry) {
                    ids += ';';
                    names += ';';
                    paths += ';';
                }
                firstEntry = false;
                ids += std::to_string(entryId);
                names += e.name;
                paths += e.path;
                badName = badName || HoldsSeparator(e.name) || HoldsSeparator(e.path);
                if (music) {
                    // The member for a row is created only when the row has an entry; it collects
                    // the media files of every entry folder of that interval.
                    Json::Value& member = schedules["scheId=" + row];
                    member["resultcode"] = "1";
                    std::vector<std::string> files;
                    ListFiles(e.path, files);
                    // Sorted by file name, so the play list order does not depend on the order
                    // ListFiles returns files in.
                    std::sort(files.begin(), files.end());
                    for (const std::string& file : files) {
                        const std::string full = e.path + "/" + file;
                        if (ClassifyMedia(full, m_host.MediaExtensions(),
                                          m_host.PictureExtensions()) == MediaKind::Media) {
                            member["data"].append(MusicItem(file, full));
                        }
                    }
                }
            }
            Join(h.entryIds, ids, first);
            Join(h.entryNames, names, first);
            Join(h.entryPaths, paths, first);
            first = false;
        }
    }
    // Reported before validation, so this cause is named rather than a shape error.
    if (badName) {
        LOG(ERROR) << "LocalPlanModel::SaveLocalPlan a name holds \";\" or \",\"";
        return kLocalPlanSeparatorInName;
    }
    const int result = ValidateLocalPlan(h);
    if (result != kLocalPlanSaved) {
        LOG(INFO) << "LocalPlanModel::SaveLocalPlan not valid: " << result;
        return result;
    }
    Json::Value data(Json::objectValue);
    data["id"] = 1;
    data["startDate"] = h.startDate;
    data["endDate"] = h.endDate;
    data["scheIds"] = Pieces(h.scheIds);
    data["startTimes"] = Pieces(h.startTimes);
    data["endTimes"] = Pieces(h.endTimes);
    data["cycleTypes"] = Pieces(h.cycleTypes);
    if (music) {
        data["planName"] = h.name;
        data["categoryIds"] = Pieces(h.entryIds);
        // Category names carry the full paths, which LoadMusic reads back and shortens to the last
        // component for display.
        data["categoryNames"] = Pieces(h.entryPaths);
        data["volumes"] = Pieces(h.volumes);
        Json::Value doc(Json::objectValue);
        doc["plan"]["resultcode"] = "1";
        doc["plan"]["data"] = data;
        // A failed install is reported as a shape error.
        return m_plan.InstallPlanDocument(0, 1, doc, schedules) ? kLocalPlanSaved : kLocalPlanShape;
    }
    data["name"] = h.name;
    data["planModel"] = "";
    data["playModels"] = Pieces(h.playModels);
    data["musicNums"] = Pieces(h.musicNums);
    data["adinfoIds"] = Pieces(h.entryIds);
    data["adinfoNames"] = Pieces(h.entryNames);
    data["adUrls"] = Pieces(h.entryPaths);
    Json::Value doc(Json::objectValue);
    doc["resultcode"] = "1";
    doc["data"] = data;
    return m_adPlan.InstallAdPlanDocument(0, 1, doc) ? kLocalPlanSaved : kLocalPlanShape;
}

int LocalPlanModel::ValidateLocalPlan(const LocalPlanHeader& h) const {
    const bool music = m_kind == LocalPlanKind::Music;
    const auto days = SplitText(h.cycleTypes, ',');
    const auto starts = SplitText(h.startTimes, ',');
    const auto ends = SplitText(h.endTimes, ',');
    const auto ids = SplitText(h.entryIds, ',');
    const auto volumes = SplitText(h.volumes, ',');
    const auto models = SplitText(h.playModels, ',');
    const auto numbers = SplitText(h.musicNums, ',');
    // Lists that must hold one value per interval. The kind decides whether volumes join them, or
    // the ad play models and numbers.
    std::vector<const std::vector<std::string>*> shape = {&days, &starts, &ends, &ids};
    if (music) {
        shape.push_back(&volumes);
    } else {
        shape.push_back(&models);
        shape.push_back(&numbers);
    }
    if (days.empty()) {
        return kLocalPlanShape;
    }
    for (const auto* list : shape) {
        // Any list with another count, or with an empty piece, fails the shape check. An interval
        // with no entries leaves its id piece empty or missing, so it fails here.
        if (list->size() != days.size() ||
            std::any_of(list->begin(), list->end(),
                        [](const std::string& v) { return v.empty(); })) {
            return kLocalPlanShape;
        }
    }
    const bool anyDaily = std::find(days.begin(), days.end(), "0") != days.end();
    const bool anyWeekday =
        std::any_of(days.begin(), days.end(), [](const auto& d) { return d != "0"; });
    if (anyDaily && anyWeekday) {
        return kLocalPlanDayMix;
    }
    const size_t n = days.size();
    if (!music) {
        // Ad rules are checked per interval, and the first failing interval decides the result.
        // Rule "1" and rule "3" each need a number other than "0"; rule "2" needs equal start and
        // end and the number "0".
        for (size_t i = 0; i < n; ++i) {
            if (models[i] == "1" && numbers[i] == "0") {
                return kLocalPlanSongsZero;
            }
            if (models[i] == "2" && starts[i] != ends[i]) {
                return kLocalPlanContinuousSpan;
            }
            if (models[i] == "2" && numbers[i] != "0") {
                return kLocalPlanContinuousNumber;
            }
            if (models[i] == "3" && numbers[i] == "0") {
                return kLocalPlanMinutesZero;
            }
        }
    }
    // Each ordered pair on one day is tested both ways, so an overlap is found whichever interval
    // starts first. Example: with 10..20 and 15..25, the second starts inside the first.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            if (i == j || days[i] != days[j]) {
                continue;
            }
            // Ads: a continuous interval is only tested against continuous ones.
            if (!music && (models[i] == "2") != (models[j] == "2")) {
                continue;
            }
            if (StartsInside(TimeOfDayNumber(starts[i]), TimeOfDayNumber(ends[i]),
                             TimeOfDayNumber(starts[j]))) {
                return kLocalPlanOverlap;
            }
        }
    }
    return kLocalPlanSaved;
}

void LocalPlanModel::StopLocalPlan() {
    KOVA_SCOPE_LOG("LocalPlanModel::StopLocalPlan");
    if (m_kind == LocalPlanKind::Music) {
        // Only the plan object of this model's kind is cleared. The pages and header are emptied
        // too, so LoadLocalPlan must run again before editing.
        m_plan.ClearPlan(0, 1);
    } else {
        m_adPlan.ClearPlan(0, 1);
    }
    pages.clear();
    ResetHeader();
}

}  // namespace kova
