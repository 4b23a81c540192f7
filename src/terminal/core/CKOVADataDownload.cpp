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

// The plan's URLs, and those of them whose schedule is open at some minute
// of the next hour. Within a slot the order is not foreseen (shuffled plans
// have none), so a slot that opens within the hour brings all its items.
struct PlanUrlSets {
    std::unordered_set<std::string> all;
    std::unordered_set<std::string> dueSoon;
};

namespace {

bool SameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// A run that has started this many downloads asks for its own restart.
constexpr int kDownloadsPerRun = 2000;

// "HH:MM" of minutes after midnight.
std::string ClockText(int minute) {
    std::array<char, 8> text{};
    const int n =
        std::snprintf(text.data(), text.size(), "%02d:%02d", minute / 60 % 100, minute % 60);
    return n > 0 ? text.data() : std::string();
}

// Outside the download window an item is fetched when it may play this soon.
constexpr int64_t kDueAheadSeconds = 3600;

PlanUrlSets PlanUrlsDue(const STPlanModel& m, int64_t now) {
    PlanUrlSets out;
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
    if (const auto refused = m_refusedUntil.find(url); refused != m_refusedUntil.end()) {
        if (Clock().NowSeconds() < refused->second) {
            return;
        }
        m_refusedUntil.erase(refused);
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
    ++m_queueGeneration;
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

bool CKOVAData::IdleKey::Same(const IdleKey& o) const {
    return queueGeneration == o.queueGeneration && minute == o.minute && SameOwner(plan, o.plan) &&
           SameOwner(settings, o.settings);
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
    // the item playing now from its URL). The plan's sets are made again
    // only for another plan or another minute: a closed window costs next
    // to nothing each second.
    const std::shared_ptr<const void> model = m_plan.Model();
    const int64_t minute = now / 60;
    if (!m_dueUrls || !SameOwner(m_dueUrlsModel, model) || m_dueUrlsMinute != minute) {
        m_dueUrls = std::make_shared<PlanUrlSets>(
            PlanUrlsDue(*std::static_pointer_cast<const STPlanModel>(model), now));
        m_dueUrlsModel = model;
        m_dueUrlsMinute = minute;
    }
    return [urls = m_dueUrls](const DownloadEntry& e) {
        return e.priority || urls->all.count(e.url) == 0 || urls->dueSoon.count(e.url) != 0;
    };
}

void CKOVAData::RefuseDownload(const std::string& url) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    m_refusedUntil[url] = Clock().NowSeconds() + kRefusedDownloadSeconds;
    LOG(WARNING) << "CKOVAData::DownloadStep " << url << " not fetched again for "
                 << kRefusedDownloadSeconds / 60 << " minutes";
}

void CKOVAData::RemoveDownLoad(const std::string& url) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const DownloadEntry& e) { return e.url == url; });
    if (it != m_queue.end()) {
        m_queue.erase(it);
        m_queuedUrls.erase(url);
        ++m_queueGeneration;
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
    // Nothing could be fetched last time and nothing has changed since (the
    // queue, the plan, the settings, the minute): no walk over the queue.
    const IdleKey key{m_queueGeneration.load(), m_plan.Model(), Settings(),
                      Clock().NowSeconds() / 60};
    if (m_idleKey && m_idleKey->Same(key)) {
        return;
    }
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
        m_idleKey = key;
        return;
    }
    m_idleKey.reset();
    bool isLocal = false;
    const std::string path = LocalPathForUrl(entry->url, isLocal);
    if (isLocal || path.empty() || m_cache.IsCached(path, entry->fileSize)) {
        // Nothing to fetch; leaving it queued would block the entries behind it.
        RemoveDownLoad(entry->url);
        return;
    }
    // The service cannot fill the disk through one location: each download
    // is held to its size (or a share of the cache) and leaves a floor free.
    const int64_t cap = m_cache.DownloadCap(entry->fileSize, SaveMusicSizeMb(), RealDiskSource());
    if (cap <= 0) {
        LOG(ERROR) << "CKOVAData::DownloadStep less than " << MediaCache::kFreeFloorBytes
                   << " bytes free under " << GetSaveFolder() << ": " << entry->url << " waits";
        RefuseDownload(entry->url);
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
        m_cache.NoteDownload(path);
        // Posted, not sent: the window only records the percentage, and a
        // worker never waits on the GUI thread.
        m_downloading.Set(entry->url);
        const HttpResult result = http.DownloadMedia(
            object, path,
            [this](int64_t received, int64_t total) {
                PostMessage(msg::kDownloadProgress, 1, received * 100 / total);
            },
            cap);
        m_downloading.Set({});
        if (result.outcome == HttpOutcome::TooBig) {
            RefuseDownload(entry->url);
        }
        m_cache.DropIncomplete(result.Code(), path, entry->fileSize);
        if (const auto hook = m_downloadFinished.Get();
            hook && m_cache.IsCached(path, entry->fileSize)) {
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
    if ((isLocal && skipLocal) || m_cache.IsCached(path, fileSize)) {
        return;
    }
    AddDownLoadMusic(url, name, priority, fileSize);
}

void CKOVAData::GetAllPlayListMusicUrl(std::vector<std::string>& out) {
    m_planObject.load()->GetPlayListMusicUrl(out);
    m_adPlanObject.load()->GetPlayListMusicUrl(out);
}

}  // namespace kova
