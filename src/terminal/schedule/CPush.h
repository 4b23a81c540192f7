#pragma once
// The pushed on-demand list: items the service (or the operator) wants played
// next, handed out one by one before the play plan's music.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/model/PlayTypes.h"
#include "terminal/schedule/PlayReport.h"
#include "terminal/schedule/ScheduleHost.h"

namespace kova {

// One pushed item.
struct STVodInfo {
    uint64_t id = 0;
    std::string type;  // decimal; reported as dataType
    uint64_t dataId = 0;
    std::string playname;
    std::string playurl;  // network address or absolute local path
};

// Reads every item of a "data" array in order; an item with a member of the
// wrong JSON type is left out (and logged). Anything but an array adds nothing.
void jsonToSTVodInfo(const Json::Value& data, std::vector<STVodInfo>& out);

// The player's view of one tick, as GetPushPlayItem needs it.
struct PushTick {
    int64_t terminalId = 0;
    ItemSource currentSource = ItemSource::None;
    PlayState playerState = PlayState::Ended;
    int64_t now = 0;  // seconds since 1970
};

// The item chosen; empty path and url: nothing now.
struct PushPick {
    std::string path;  // local file to play
    std::string url;   // set when the item plays from the network meanwhile
    uint64_t id = 0;   // now-playing record: dataId, name, type "3", position 1
    std::string name;
    std::string type;
    int64_t position = 0;
    bool Empty() const { return path.empty() && url.empty(); }
};

class CPush {
  public:
    explicit CPush(IScheduleHost& host) : m_host(host) {}

    // Fetches the list for the terminal and replaces the waiting items (heartbeat thread).
    bool Plan(int64_t terminalId);
    void DownLoadlistMusicinfo(const std::vector<STVodInfo>& list);
    void AddListVodInfo(const std::vector<STVodInfo>& list);
    void AddVodInfo(const STVodInfo& item, bool clearFirst);
    // The next item, when the player may start one now (main window thread).
    PushPick GetPushPlayItem(const PushTick& tick);
    // The same with the time taken from the host's clock.
    PushPick GetPushPlayItem(int64_t terminalId, ItemSource currentSource, PlayState playerState);
    // "cursongplayendpush" of the settings; absent leaves the value as it is.
    void ReadPushConfig();
    std::vector<STVodInfo> Waiting() const;

    // Wait for the current song to end before a pushed item plays.
    std::atomic<bool> curSongPlayEndPush{true};
    PlayReportSlot& PlayReports() { return m_report; }

  private:
    IScheduleHost& m_host;
    PlayReportSlot m_report;
    mutable std::mutex m_lock;
    std::deque<STVodInfo> m_vodList;
};

}  // namespace kova
