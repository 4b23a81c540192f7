/*
 * Fetches song sheets and the open sheet's songs from the service, caches sheet covers on disk,
 * and turns the operator's song or play-all request into something the player or the plan can use.
 * Each service call captures the sheet type or open sheet id first and posts without holding
 * m_lock. It installs the reply only if that value is still current. AssignCoverPaths names cover
 * files after each sheet load, and FetchCovers downloads them later, one pass at a time under
 * m_coverMutex, remembering URLs that failed. GetPlayItem consumes the requested song once, and
 * PlayAll hands the open sheet's songs to the CPlan.
 */
#include "terminal/schedule/CSongSheet.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/HTTPTransact.h"
#include "platform/Files.h"
#include "terminal/model/CloudApi.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {
namespace {

constexpr const char* kCoverFolderName = "CoverFile";
constexpr int64_t kPageSize = 10000;

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// "total" is a decimal text; a number is taken as it is.
int64_t ReadTotal(const Json::Value& obj) {
    // A text "total" is tried first and read through LeadingInt64. Otherwise a numeric member is
    // read, and a missing or unreadable one leaves 0.
    std::string text;
    if (GetString(obj, "total", text)) {
        return LeadingInt64(text);
    }
    int64_t n = 0;
    GetInt64(obj, "total", n);
    return n;
}

}  // namespace

// Only id, name and URL carry over; every other member of the media item keeps its default.
STMusicInfo ToMusicInfo(const STSongInfo& song) {
    STMusicInfo m;
    m.id = static_cast<uint64_t>(song.id);
    m.musicName = song.name;
    m.musicUrl = song.url;
    return m;
}

std::vector<STSongSheetInfo> ParseSongSheets(const Json::Value& data) {
    std::vector<STSongSheetInfo> out;
    if (!data.isArray()) {
        return out;
    }
    // Elements that are not objects are skipped rather than ending the parse, so the result can be
    // shorter than data.
    for (const Json::Value& e : data) {
        if (!e.isObject()) {
            continue;
        }
        STSongSheetInfo s;
        GetInt64(e, "id", s.id);
        GetString(e, "name", s.name);
        GetString(e, "coverurl", s.coverUrl);
        s.total = ReadTotal(e);
        GetString(e, "description", s.description);
        GetString(e, "issuetime", s.issueTime);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<STSongInfo> ParseSongs(const Json::Value& data) {
    std::vector<STSongInfo> out;
    if (!data.isArray()) {
        return out;
    }
    for (const Json::Value& e : data) {
        if (!e.isObject()) {
            continue;
        }
        STSongInfo s;
        GetInt64(e, "id", s.id);
        GetString(e, "name", s.name);
        GetString(e, "url", s.url);
        out.push_back(std::move(s));
    }
    return out;
}

bool CSongSheet::Bound(const char* op) const {
    // Both the host and the plan are required, so a default-constructed object fails every guarded
    // call with a log line.
    if (m_host == nullptr || m_plan == nullptr) {
        LOG(ERROR) << "CSongSheet::" << op << " error: no data hub";
        return false;
    }
    return true;
}

bool CSongSheet::LoadSongSheet() {
    KOVA_SCOPE_LOG("CSongSheet::LoadSongSheet");
    if (!Bound("LoadSongSheet")) {
        return false;
    }
    // The type is captured before the request so that, once the lock is taken again after the
    // network call, the reply can be checked against the current type.
    const int type = m_sheetType.load();
    FormBody body;
    body.Add("terminalId", m_host->TerminalId())
        .Add("type", static_cast<int64_t>(type))
        .Add("pageNo", int64_t{1})
        .Add("pageSize", kPageSize);
    std::string reply;
    const int status =
        PostForm(m_host->Http(), m_host->BusinessServer(), "/api/songshee/list", body.Text(), reply)
            .Code();
    // Only 404 counts as unreachable; a reply with any other status goes on to be parsed.
    if (status == 404) {
        LOG(ERROR) << "CSongSheet::LoadSongSheet service unreachable";
        return false;
    }
    bool ok = false;
    Json::Value doc;
    if (ParseApiReply(reply, doc)) {
        if (IsResultOk(doc)) {
            std::vector<STSongSheetInfo> sheets = ParseSongSheets(doc["data"]);
            const std::lock_guard<std::mutex> lock(m_lock);
            if (m_sheetType.load() == type) {
                m_sheets = std::move(sheets);
                ok = true;
            } else {
                // The operator turned to the other kind of sheet meanwhile.
                LOG(INFO) << "CSongSheet::LoadSongSheet reply for type " << type << " dropped";
            }
        } else {
            LOG(ERROR) << "CSongSheet::LoadSongSheet refused: " << ReplyMessage(doc);
        }
    }
    // Also runs after a refused or unparsable reply, renaming the held sheets' covers; only the
    // unbound and 404 paths return before it.
    AssignCoverPaths();
    return ok;
}

bool CSongSheet::LoadSong() {
    KOVA_SCOPE_LOG("CSongSheet::LoadSong");
    if (!Bound("LoadSong")) {
        return false;
    }
    // Captured before the request. If OpenSheet switches sheets during the call, the check below
    // drops the reply instead of storing another sheet's songs.
    const int64_t sheetId = OpenSheetId();
    FormBody body;
    body.Add("id", sheetId).Add("pageNo", int64_t{1}).Add("pageSize", kPageSize);
    std::string reply;
    const int status = PostForm(m_host->Http(), m_host->BusinessServer(), "/api/songshee/songlist",
                                body.Text(), reply)
                           .Code();
    if (status == 404) {
        LOG(ERROR) << "CSongSheet::LoadSong service unreachable";
        return false;
    }
    Json::Value doc;
    if (!ParseApiReply(reply, doc)) {
        return false;
    }
    if (!IsResultOk(doc)) {
        LOG(ERROR) << "CSongSheet::LoadSong refused: " << ReplyMessage(doc);
        return false;
    }
    std::vector<STSongInfo> songs = ParseSongs(doc["data"]);
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_openSheetId != sheetId) {
        // Another sheet was opened meanwhile; these songs are not its songs.
        return false;
    }
    m_songs = std::move(songs);
    return true;
}

std::vector<STSongSheetInfo> CSongSheet::GetSheets() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_sheets;
}

std::vector<STSongInfo> CSongSheet::GetSongs() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_songs;
}

bool CSongSheet::FindSheet(int64_t id, STSongSheetInfo& out) const {
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto it = std::find_if(m_sheets.begin(), m_sheets.end(),
                                 [&](const STSongSheetInfo& s) { return s.id == id; });
    if (it == m_sheets.end()) {
        return false;
    }
    out = *it;
    return true;
}

void CSongSheet::OpenSheet(int64_t id, const std::string& coverPath) {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Reopening the same sheet keeps its songs; the cover path is replaced either way.
    if (id != m_openSheetId) {
        m_songs.clear();
    }
    m_openSheetId = id;
    m_openSheetCover = coverPath;
}

int64_t CSongSheet::OpenSheetId() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_openSheetId;
}

std::string CSongSheet::OpenSheetCover() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_openSheetCover;
}

void CSongSheet::RequestSong(int64_t songId) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_requestedSong = songId;
}

int64_t CSongSheet::RequestedSong() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_requestedSong;
}

bool CSongSheet::PlayAll() {
    KOVA_SCOPE_LOG("CSongSheet::PlayAll");
    if (!Bound("PlayAll")) {
        return false;
    }
    std::vector<STMusicInfo> list;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // The flag stays set when no songs are held, which leaves the request pending for
        // PlayAllPending. It is cleared only once a list can be built.
        m_playAll = true;
        if (m_songs.empty()) {
            return false;
        }
        m_playAll = false;
        list.reserve(m_songs.size());
        for (const STSongInfo& s : m_songs) {
            list.push_back(ToMusicInfo(s));
        }
    }
    // Called after m_lock is released, so the plan's work does not hold up the dialogs' reads.
    m_plan->ReplaceAllLists(list);
    return true;
}

bool CSongSheet::PlayAllPending() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_playAll;
}

SongSheetPick CSongSheet::GetPlayItem(int64_t terminalId, int64_t /*now*/) {
    STSongInfo song;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // The request is cleared before the song is looked up. A song missing from the open sheet,
        // or a pick that fails below, is therefore dropped rather than tried again on the next
        // tick.
        if (m_requestedSong == 0) {
            return {};
        }
        const int64_t id = m_requestedSong;
        m_requestedSong = 0;
        const auto it = std::find_if(m_songs.begin(), m_songs.end(),
                                     [&](const STSongInfo& s) { return s.id == id; });
        if (it == m_songs.end()) {
            LOG(ERROR) << "CSongSheet::GetPlayItem song " << id << " not in the open sheet";
            return {};
        }
        song = *it;
    }
    KOVA_SCOPE_LOG("CSongSheet::GetPlayItem");
    if (!Bound("GetPlayItem")) {
        return {};
    }
    SongSheetPick pick;
    pick.id = song.id;
    pick.name = song.name;
    bool isLocal = false;
    const std::string path = m_host->LocalPathForUrl(song.url, isLocal);
    // An empty path means the URL maps to no file, so nothing plays and the request is already
    // gone.
    if (path.empty()) {
        LOG(ERROR) << "CSongSheet::GetPlayItem no file for url:" << song.url;
        return {};
    }
    bool online = false;
    // A local path or a cached file plays directly. Otherwise the song streams from its URL, its
    // download is queued, and online marks the report as streamed.
    if (isLocal || IsCachedFile(path, 0)) {
        pick.path = path;
    } else {
        pick.url = song.url;
        online = true;
        m_host->RequestDownloadIfMissing(song.url, song.name, false, true, 0);
    }
    m_report.Stage(song.id, terminalId, kReportPlayType, kReportDataType, online);
    return pick;
}

std::string CSongSheet::CoverFolder() const {
    return m_host != nullptr ? m_host->AppDir() + kCoverFolderName : std::string();
}

std::string CSongSheet::CoverFileName(int64_t sheetId, const std::string& coverUrl) {
    const std::string name = UrlFileName(coverUrl);
    // For example, sheet 7 with a URL ending in "cover.jpg" gives "7_cover.jpg"; a URL that names
    // no file gives an empty name.
    return name.empty() ? std::string() : std::to_string(sheetId) + "_" + name;
}

void CSongSheet::AssignCoverPaths() {
    // The prefix is built before locking, since CoverFolder reads only m_host.
    const std::string prefix = CoverFolder() + "/";
    const std::lock_guard<std::mutex> lock(m_lock);
    for (STSongSheetInfo& s : m_sheets) {
        const std::string name = CoverFileName(s.id, s.coverUrl);
        // An empty name leaves coverPath empty, which FetchCovers skips, so such a sheet never
        // gets a cover.
        s.coverPath = name.empty() ? std::string() : prefix + name;
    }
}

bool CSongSheet::FetchCovers() {
    KOVA_SCOPE_LOG("CSongSheet::FetchCovers");
    if (m_host == nullptr) {
        return false;
    }
    std::vector<std::pair<std::string, std::string>> wanted;  // URL, cache file
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        for (const STSongSheetInfo& s : m_sheets) {
            if (!s.coverPath.empty() && !FileExists(s.coverPath)) {
                wanted.emplace_back(s.coverUrl, s.coverPath);
            }
        }
    }
    if (wanted.empty()) {
        return false;
    }
    const std::string folder = CoverFolder();
    std::error_code ec;
    // A failure to create the folder is only logged, and the fetch goes on.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        LOG(ERROR) << "CSongSheet::FetchCovers create " << folder << " error:" << ec.message();
    }
    const std::lock_guard<std::mutex> covers(m_coverMutex);
    const int64_t now = m_host->Clock().NowMs();
    // Failures at least kCoverRetryAfterMs (600000 ms) old are forgotten. A URL that failed at
    // clock 1,000,000 ms is tried again from 1,600,000 ms.
    std::erase_if(m_coverFailedAt,
                  [now](const auto& f) { return now - f.second >= kCoverRetryAfterMs; });
    bool added = false;
    for (const auto& [url, path] : wanted) {
        // The file is checked again because an earlier pass may have fetched it between this
        // call's snapshot and its taking of m_coverMutex.
        if (m_coverFailedAt.count(url) != 0 || FileExists(path)) {
            continue;
        }
        if (DownloadCover(url, path)) {
            added = true;
        } else {
            // Every failure in one pass is stamped with the same time, taken before the first
            // download.
            m_coverFailedAt[url] = now;
        }
    }
    return added;
}

bool CSongSheet::DownloadCover(const std::string& url, const std::string& path) const {
    // Into a side file first: a cut transfer must not leave a cover that
    // counts as cached and is never fetched again.
    const std::string part = path + "_qx";
    HttpSettings settings = m_host->Http();
    // Both time-outs are capped at kCoverTimeout (3000 ms) and only one connection attempt is
    // made, so one unresponsive server does not stall the pass for long.
    settings.connectTimeout = std::min(settings.connectTimeout, kCoverTimeout);
    settings.connectAttempts = 1;
    settings.stallTimeout = std::min(settings.stallTimeout, kCoverTimeout);
    HTTPTransact http(settings);
    std::string object;
    if (!http.OpenUrl(url, object)) {
        LOG(ERROR) << "CSongSheet::DownloadCover bad url " << url;
        return false;
    }
    const int status = http.Download(object, part, {}, kMaxCoverBytes).Code();
    std::error_code ec;
    // Only status 200 counts as success. Any other status, or a failed rename, removes the side
    // file so that no partial cover is left behind.
    if (status == 200) {
        std::filesystem::rename(part, path, ec);
        if (!ec) {
            return true;
        }
        LOG(ERROR) << "CSongSheet::DownloadCover rename " << path << " error:" << ec.message();
    } else {
        LOG(ERROR) << "CSongSheet::DownloadCover " << url << " status " << status;
    }
    std::filesystem::remove(part, ec);
    return false;
}

}  // namespace kova
