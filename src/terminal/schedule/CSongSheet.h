#pragma once
// Song sheets: playlists the service publishes (recommended and on-demand).
// This object fetches the sheets and the songs of the open sheet, keeps the
// sheet covers in a cache folder, and holds the operator's requests (one song,
// or the whole sheet) for the player.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/schedule/PlayReport.h"
#include "terminal/schedule/ScheduleHost.h"

namespace kova {

class CPlan;
struct STMusicInfo;

struct STSongSheetInfo {
    int64_t id = 0;
    std::string name;
    std::string coverUrl;
    int64_t total = 0;  // number of songs
    std::string description;
    std::string issueTime;
    std::string coverPath;  // cache file of the cover; empty when the URL names no file
};

struct STSongInfo {
    int64_t id = 0;
    std::string name;
    std::string url;
};

// The media item the player and the plan take for a song.
STMusicInfo ToMusicInfo(const STSongInfo& song);

// Records of a "data" array; elements that are no objects are passed over and
// members of the wrong type keep their defaults.
std::vector<STSongSheetInfo> ParseSongSheets(const Json::Value& data);
std::vector<STSongInfo> ParseSongs(const Json::Value& data);

// What the song-sheet queue yields to the player: the cache file, or the URL
// to play from while the download is queued. Both empty: nothing to play.
struct SongSheetPick {
    std::string path;
    std::string url;
    int64_t id = 0;
    std::string name;
    bool Found() const { return !path.empty() || !url.empty(); }
};

class CSongSheet {
  public:
    static constexpr int kRecommended = 5;
    static constexpr int kOnDemand = 2;
    // How a song-sheet item is reported: on demand, music.
    static constexpr int kReportPlayType = 1;
    static constexpr int kReportDataType = 1;
    // Covers are decoration: a server that does not answer quickly is given
    // up, and not asked again for a while.
    static constexpr std::chrono::milliseconds kCoverTimeout{3000};
    static constexpr int64_t kCoverRetryAfterMs = int64_t{10} * 60 * 1000;
    static constexpr int64_t kMaxCoverBytes = int64_t{4} * 1024 * 1024;

    // Without a host every service and player operation fails (and logs).
    CSongSheet() = default;
    // plan: where playing the whole sheet puts its songs.
    CSongSheet(IScheduleHost& host, CPlan& plan) : m_host(&host), m_plan(&plan) {}
    CSongSheet(const CSongSheet&) = delete;
    CSongSheet& operator=(const CSongSheet&) = delete;

    // --- service ------------------------------------------------------------------
    // Fetches the sheets of the current type and names each one's cover file;
    // the covers come later (FetchCovers), so a slow cover server never holds
    // the list back. A failed request, or a reply for a type that is no
    // longer the current one, keeps the sheets held; false then.
    bool LoadSongSheet();
    // Fetches the held sheets' covers not yet cached, each with a short
    // time-out; a cover URL that failed is not asked again for
    // kCoverRetryAfterMs. True when a cover was added.
    bool FetchCovers();
    // Fetches the songs of the open sheet; a failed request keeps the songs held.
    bool LoadSong();

    // --- state the dialogs set and read -------------------------------------------
    void SetSheetType(int type) { m_sheetType = type; }
    int SheetType() const { return m_sheetType; }
    std::vector<STSongSheetInfo> GetSheets() const;
    std::vector<STSongInfo> GetSongs() const;
    bool FindSheet(int64_t id, STSongSheetInfo& out) const;
    // Opens a sheet; the songs held belong to another sheet unless id is the
    // open one, so they are dropped then.
    void OpenSheet(int64_t id, const std::string& coverPath);
    int64_t OpenSheetId() const;
    std::string OpenSheetCover() const;

    // --- operator requests ----------------------------------------------------------
    // The song the operator asked for (0: none); the player takes it.
    void RequestSong(int64_t songId);
    int64_t RequestedSong() const;
    // Sets the play-all request and carries it out when songs are held: every
    // schedule of the play plan gets the sheet's songs. True when handed over.
    bool PlayAll();
    bool PlayAllPending() const;

    // --- player -------------------------------------------------------------------
    // Asked first by the player on every choice: takes the requested song, if
    // any, from the open sheet. A song not in the cache is played from its URL
    // and its download queued. Fills the play report.
    SongSheetPick GetPlayItem(int64_t terminalId, int64_t now);

    // --- cover cache ----------------------------------------------------------------
    // "<program folder>CoverFile".
    std::string CoverFolder() const;
    // "<id>_<last segment of the decoded URL>"; empty when the URL has no "/"
    // or that segment is no plain file name (empty, "." or "..", or holding a NUL).
    static std::string CoverFileName(int64_t sheetId, const std::string& coverUrl);

    PlayReportSlot& PlayReports() { return m_report; }

  private:
    bool Bound(const char* op) const;
    // Names the cover file of every held sheet.
    void AssignCoverPaths();
    bool DownloadCover(const std::string& url, const std::string& path) const;

    IScheduleHost* m_host = nullptr;
    CPlan* m_plan = nullptr;
    std::atomic<int> m_sheetType{kRecommended};
    PlayReportSlot m_report;

    mutable std::mutex m_lock;  // everything below; never held over a request
    std::vector<STSongSheetInfo> m_sheets;
    std::vector<STSongInfo> m_songs;
    int64_t m_openSheetId = 0;
    std::string m_openSheetCover;
    int64_t m_requestedSong = 0;
    bool m_playAll = false;

    std::mutex m_coverMutex;  // one cover fetch at a time; guards the failures below
    std::map<std::string, int64_t> m_coverFailedAt;  // cover URL -> clock ms of its failure
};

}  // namespace kova
