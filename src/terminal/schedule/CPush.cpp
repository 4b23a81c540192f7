/*
 * Turns the service's push list into a queue of on-demand items and hands them to the player one
 * at a time. Plan posts the terminal id, reads the reply's "data" array through jsonToSTVodInfo,
 * queues a download for every item and then replaces the waiting queue. AddVodInfo appends single
 * items. GetPushPlayItem takes the front item under m_lock, gives the cached file or the URL,
 * stages a play report and removes the item.
 */
#include "terminal/schedule/CPush.h"

#include <filesystem>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/PlayTypes.h"

namespace kova {
namespace {

bool FileExists(const std::string& path) {
    std::error_code ec;
    // An empty path is never looked up, and a filesystem error counts as absent instead of
    // throwing because the error_code overload is used.
    return !path.empty() && std::filesystem::exists(path, ec);
}

// Any value that says something: a non-zero number, true, a non-empty text,
// array or object.
bool Truthy(const Json::Value& v) {
    // Containers are judged by size alone, so an array or object that is present but empty reads
    // as false.
    if (v.isArray() || v.isObject()) {
        return !v.empty();
    }
    return IsOn(v);
}

}  // namespace

// Appends to out without clearing it. An item needs all five members readable, so one bad member
// drops the whole item while later items are still read.
void jsonToSTVodInfo(const Json::Value& data, std::vector<STVodInfo>& out) {
    if (!data.isArray()) {
        return;
    }
    for (const Json::Value& e : data) {
        STVodInfo item;
        const bool ok =
            e.isObject() && ReadJsonUInt64(e, "id", item.id) &&
            ReadJsonText(e, "type", item.type) && ReadJsonUInt64(e, "dataId", item.dataId) &&
            ReadJsonText(e, "playname", item.playname) && ReadJsonText(e, "playurl", item.playurl);
        if (!ok) {
            LOG(ERROR) << "CPush::jsonToSTVodInfo malformed item left out: "
                       << LogExcerpt(CompactJson(e));
            continue;
        }
        out.push_back(std::move(item));
    }
}

bool CPush::Plan(int64_t terminalId) {
    KOVA_SCOPE_LOG("CPush::Plan");
    std::string reply;
    // Only a 404 status ends the call here. Any other status falls through and its reply is
    // parsed, so a refusal is caught by the reply's result instead.
    if (PostForm(m_host.Http(), m_host.BusinessServer(), "/api/terminal/pushlist",
                 FormBody().Add("id", terminalId).Text(), reply)
            .Code() == 404) {
        return false;
    }
    Json::Value doc;
    if (!ParseJson(reply, doc)) {
        LOG(INFO) << "Json parse error:" << LogExcerpt(reply);
        return false;
    }
    if (doc.isNull() || !IsResultOk(doc)) {
        return false;
    }
    std::vector<STVodInfo> list;
    jsonToSTVodInfo(JsonMember(doc, "data"), list);
    // Downloads are queued before the list is installed. The list then replaces every waiting
    // item, including ones that AddVodInfo added.
    DownLoadlistMusicinfo(list);
    AddListVodInfo(list);
    return true;
}

void CPush::DownLoadlistMusicinfo(const std::vector<STVodInfo>& list) {
    KOVA_SCOPE_LOG("CPush::DownLoadlistMusicinfo");
    for (const STVodInfo& item : list) {
        m_host.RequestDownloadIfMissing(item.playurl, item.playname, true, false);
    }
}

void CPush::AddListVodInfo(const std::vector<STVodInfo>& list) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_vodList.assign(list.begin(), list.end());
}

void CPush::AddVodInfo(const STVodInfo& item, bool clearFirst) {
    const std::lock_guard<std::mutex> lock(m_lock);
    if (clearFirst) {
        m_vodList.clear();
    }
    m_vodList.push_back(item);
}

std::vector<STVodInfo> CPush::Waiting() const {
    const std::lock_guard<std::mutex> lock(m_lock);
    return {m_vodList.begin(), m_vodList.end()};
}

PushPick CPush::GetPushPlayItem(int64_t terminalId, ItemSource currentSource,
                                PlayState playerState) {
    PushTick tick;
    tick.terminalId = terminalId;
    tick.currentSource = currentSource;
    tick.playerState = playerState;
    tick.now = m_host.Clock().NowSeconds();
    return GetPushPlayItem(tick);
}

PushPick CPush::GetPushPlayItem(const PushTick& tick) {
    PushPick out;
    // By default an item waits for the current one's end; with the setting
    // off it interrupts anything but another pushed item.
    const bool ended = tick.playerState == PlayState::Ended;
    if (!ended && (tick.currentSource == ItemSource::Pushed || curSongPlayEndPush)) {
        return out;
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_vodList.empty()) {
        return out;
    }
    const STVodInfo& item = m_vodList.front();
    bool isLocal = false;
    const std::string path = m_host.LocalPathForUrl(item.playurl, isLocal);
    bool online = false;
    // Existence is tested directly on the mapped path. A missing file makes the item stream from
    // its URL while its download is queued.
    if (FileExists(path)) {
        out.path = path;
    } else {
        out.url = item.playurl;
        online = true;
        m_host.AddDownLoadMusic(item.playurl, item.playname, true);
    }
    // The item's decimal type becomes the report's data type, 1 is passed as the play type, and
    // online records whether the item streamed.
    const int type = static_cast<int>(LeadingInt64(item.type));
    m_report.Stage(static_cast<int64_t>(item.dataId), tick.terminalId, 1, type, online);
    out.id = item.dataId;
    out.name = item.playname;
    out.type.assign(1, '3');
    out.position = 1;
    // The item leaves the queue once it is chosen, whether it plays from file or network.
    m_vodList.pop_front();
    return out;
}

void CPush::ReadPushConfig() {
    KOVA_SCOPE_LOG("CPush::ReadPushConfig");
    const Json::Value v = m_host.ConfigMember("cursongplayendpush");
    if (!v.isNull()) {
        curSongPlayEndPush = Truthy(v);
    }
}

}  // namespace kova
