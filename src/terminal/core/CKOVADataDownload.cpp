// The media download queue and the cache paths of media URLs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_set>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/Housekeeping.h"
#include "terminal/model/MediaKind.h"
#include "terminal/model/Messages.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {
namespace {

// A run that has started this many downloads asks for its own restart.
constexpr int kDownloadsPerRun = 2000;

// A 200 reply with an empty body (or a body of another size than the service
// named) leaves a file that would count as cached for ever; it goes, so the
// next request fetches the item again.
void DropIncompleteDownload(int status, const std::string& path, uint64_t fileSize) {
    const auto size = RegularFileSize(path);
    if (status != 200 || !size || IsCachedFile(path, fileSize)) {
        return;
    }
    LOG(ERROR) << "CKOVAData::DownloadStep download of " << *size << " bytes"
               << (fileSize != 0 ? " where " + std::to_string(fileSize) + " were due" : "")
               << " removed: " << path;
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// "HH:MM" of minutes after midnight.
std::string ClockText(int minute) {
    std::array<char, 8> text{};
    const int n =
        std::snprintf(text.data(), text.size(), "%02d:%02d", minute / 60 % 100, minute % 60);
    return n > 0 ? text.data() : std::string();
}

// Outside the download window an item is fetched when it may play this soon.
constexpr int64_t kDueAheadSeconds = 3600;

// The plan's URLs, and those of them whose schedule is open at some minute
// of the next hour. Within a slot the order is not foreseen (shuffled plans
// have none), so a slot that opens within the hour brings all its items.
struct PlanUrls {
    std::unordered_set<std::string> all;
    std::unordered_set<std::string> dueSoon;
};

PlanUrls PlanUrlsDue(const STPlanModel& m, int64_t now) {
    PlanUrls out;
    const size_t n = m.CompleteSchedules();
    for (size_t i = 0; i < n; ++i) {
        const auto list = m.scheduleLists.find(m.scheIds[i]);
        if (list == m.scheduleLists.end()) {
            continue;
        }
        const int64_t day = LeadingInt64(m.cycleTypes[i]);
        const int64_t start = TimeOfDayNumber(m.startTimes[i]);
        const int64_t end = TimeOfDayNumber(m.endTimes[i]);
        bool soon = false;
        for (int64_t t = now; t <= now + kDueAheadSeconds && !soon; t += 60) {
            const std::tm local = LocalTime(t);
            soon = PlanDateValid(m.startDate, m.endDate, DateDigits(local)) &&
                   DayCodeMatches(day, Weekday(local)) &&
                   TimeInSlot(TimeOfDayNumber(local), start, end);
        }
        for (const STMusicInfo& item : list->second) {
            out.all.insert(item.musicUrl);
            if (soon) {
                out.dueSoon.insert(item.musicUrl);
            }
        }
    }
    return out;
}

}  // namespace

std::string CKOVAData::LocalPathForUrl(const std::string& url, bool& isLocal) const {
    std::string text = UrlUTF8Decode(url);
    if (IsLocalPath(text)) {
        isLocal = true;
        return text;
    }
    if (text.find('/') == std::string::npos) {
        isLocal = true;  // neither a location nor an absolute path: no file
        return {};
    }
    isLocal = false;
    const std::string name = UrlFileName(url);
    return name.empty() ? std::string() : GetSaveFolder() + "/" + name;
}

void CKOVAData::AddDownLoadMusic(const std::string& url, const std::string& name, bool priority,
                                 uint64_t fileSize) {
    const std::string decoded = UrlUTF8Decode(url);
    if (decoded.find('`') != std::string::npos) {
        LOG(ERROR) << "CKOVAData::AddDownLoadMusic url error:" << url
                   << " UrlUTF8Decode:" << decoded;
        return;
    }
    if (ClassifyMedia(decoded, mediaExtensions, pictureExtensions) == MediaKind::WebPage) {
        return;
    }
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queuedUrls.contains(url)) {
        return;
    }
    // Only the last segment names the cache file, so nothing lands outside
    // the media folder; a service that sends such a location is still worth
    // a line.
    if (decoded.find("/..") != std::string::npos || decoded.find("../") != std::string::npos) {
        LOG(WARNING) << "CKOVAData::AddDownLoadMusic url climbs with \"..\", cached as \""
                     << UrlFileName(url) << "\" in the media folder: " << url;
    }
    m_queuedUrls.insert(url);
    m_queue.push_back({url, name, priority, fileSize});
    m_queued.notify_all();
}

void CKOVAData::WaitForDownLoad(const std::function<bool()>& stopped) {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    m_queued.wait(lock, [&] { return !m_queue.empty() || stopped(); });
}

void CKOVAData::WakeDownLoadWaiter() {
    // Under the lock, so a waiter between its check and its wait cannot miss it.
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queued.notify_all();
}

std::optional<DownloadEntry> CKOVAData::PickDownLoad() {
    return PickDownLoad([](const DownloadEntry&) { return true; });
}

std::optional<DownloadEntry> CKOVAData::PickDownLoad(
    const std::function<bool(const DownloadEntry&)>& allowed) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queueSizeAtLastPick = static_cast<int>(m_queue.size());
    const auto priority = std::find_if(m_queue.begin(), m_queue.end(), [&](const DownloadEntry& e) {
        return e.priority && allowed(e);
    });
    if (priority != m_queue.end()) {
        return *priority;
    }
    const auto first = std::find_if(m_queue.begin(), m_queue.end(), allowed);
    return first != m_queue.end() ? std::optional<DownloadEntry>(*first) : std::nullopt;
}

std::function<bool(const DownloadEntry&)> CKOVAData::DownloadsAllowedNow() {
    const auto settings = Settings();
    const DownloadWindow& window = settings->downloadWindow;
    const int64_t now = Clock().NowSeconds();
    const std::tm local = LocalTime(now);
    const bool inside = window.Contains(local.tm_hour * 60 + local.tm_min);
    if (inside) {
        m_windowHeld.store(0);
        return [](const DownloadEntry&) { return true; };
    }
    // Ads and pushed items (the queue's priority entries) play within
    // minutes, and so does anything the plan does not list (song sheets,
    // the item playing now from its URL).
    auto urls = std::make_shared<PlanUrls>(PlanUrlsDue(*m_plan.Model(), now));
    return [urls](const DownloadEntry& e) {
        return e.priority || urls->all.count(e.url) == 0 || urls->dueSoon.count(e.url) != 0;
    };
}

void CKOVAData::RemoveDownLoad(const std::string& url) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const DownloadEntry& e) { return e.url == url; });
    if (it != m_queue.end()) {
        m_queue.erase(it);
        m_queuedUrls.erase(url);
    }
}

size_t CKOVAData::QueueLength() const {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

std::vector<DownloadEntry> CKOVAData::QueueSnapshot() const {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    return {m_queue.begin(), m_queue.end()};
}

void CKOVAData::DownloadStep() {
    const auto allowed = DownloadsAllowedNow();
    const auto entry = PickDownLoad(allowed);
    if (!entry) {
        const auto queue = QueueSnapshot();
        const auto held = static_cast<int>(
            std::count_if(queue.begin(), queue.end(), [&](const auto& e) { return !allowed(e); }));
        if (held > 0 && m_windowHeld.exchange(held) != held) {
            const DownloadWindow w = Settings()->downloadWindow;
            LOG(INFO) << "CKOVAData::DownloadStep outside the download window "
                      << ClockText(w.startMinute) << "-" << ClockText(w.endMinute) << ": " << held
                      << " items wait";
        }
        return;
    }
    bool isLocal = false;
    const std::string path = LocalPathForUrl(entry->url, isLocal);
    if (isLocal || path.empty() || IsCachedFile(path, entry->fileSize)) {
        // Nothing to fetch; leaving it queued would block the entries behind it.
        RemoveDownLoad(entry->url);
        return;
    }
    const int n = m_downloadAttempts++;
    if (n >= kDownloadsPerRun) {
        LOG(ERROR) << "RESTART DownLoadCount:" << n + 1;
        SendMessage(msg::kRestart);
        return;
    }
    // The URL goes out as the service gave it (still percent-encoded), with
    // its own scheme and port.
    // "downloadrate" is for media alone: statuses, plans and reports keep
    // the session's own pace.
    HttpSettings settings = m_env.http;
    if (const int kb = Settings()->downloadRateKb; kb > 0) {
        settings.maxBytesPerSecond = int64_t{kb} * 1024;
    }
    HTTPTransact http(settings);
    std::string object;
    if (http.OpenUrl(entry->url, object)) {
        // Recorded before the file appears: the cache cleaner deletes only
        // what is recorded, never the shop's own files beside it.
        const std::filesystem::path file(path);
        RecordDownload(file.parent_path().string(), file.filename().string());
        // Posted, not sent: the window only records the percentage, and a
        // worker never waits on the GUI thread.
        m_downloading.Set(entry->url);
        const int status =
            http.DownLoadFileHttp_Music(object, path, [this](int64_t received, int64_t total) {
                PostMessage(msg::kDownloadProgress, 1, received * 100 / total);
            });
        m_downloading.Set({});
        DropIncompleteDownload(status, path, entry->fileSize);
        if (const auto hook = downloadFinished.Get()) {
            hook(path);
        }
        NoteNewMedia();
        PostMessage(msg::kDownloadProgress, 0, 0);
    } else {
        LOG(ERROR) << "CKOVAData::DownloadStep bad url " << entry->url;
    }
    RemoveDownLoad(entry->url);
}

void CKOVAData::RequestDownloadIfMissing(const std::string& url, const std::string& name,
                                         bool priority, bool skipLocal, uint64_t fileSize) {
    bool isLocal = false;
    const std::string path = LocalPathForUrl(url, isLocal);
    if ((isLocal && skipLocal) || IsCachedFile(path, fileSize)) {
        return;
    }
    AddDownLoadMusic(url, name, priority, fileSize);
}

void CKOVAData::GetAllPlayListMusicUrl(std::vector<std::string>& out) {
    m_planObject.load()->GetPlayListMusicUrl(out);
    m_adPlanObject.load()->GetPlayListMusicUrl(out);
}

}  // namespace kova
