// The media download queue and the cache paths of media URLs.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Text.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/MediaKind.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// A run that has started this many downloads asks for its own restart.
constexpr int kDownloadsPerRun = 2000;

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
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

void CKOVAData::AddDownLoadMusic(const std::string& url, const std::string& name, bool priority) {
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
    if (std::any_of(m_queue.begin(), m_queue.end(),
                    [&](const DownloadEntry& e) { return e.url == url; })) {
        return;
    }
    // Only the last segment names the cache file, so nothing lands outside
    // the media folder; a service that sends such a location is still worth
    // a line.
    if (decoded.find("/..") != std::string::npos || decoded.find("../") != std::string::npos) {
        LOG(WARNING) << "CKOVAData::AddDownLoadMusic url climbs with \"..\", cached as \""
                     << UrlFileName(url) << "\" in the media folder: " << url;
    }
    m_queue.push_back({url, name, priority});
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
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queueSizeAtLastPick = static_cast<int>(m_queue.size());
    if (m_queue.empty()) {
        return std::nullopt;
    }
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [](const DownloadEntry& e) { return e.priority; });
    return it != m_queue.end() ? *it : m_queue.front();
}

void CKOVAData::RemoveDownLoad(const std::string& url) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    const auto it = std::find_if(m_queue.begin(), m_queue.end(),
                                 [&](const DownloadEntry& e) { return e.url == url; });
    if (it != m_queue.end()) {
        m_queue.erase(it);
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
    const auto entry = PickDownLoad();
    if (!entry) {
        return;
    }
    bool isLocal = false;
    const std::string path = LocalPathForUrl(entry->url, isLocal);
    if (isLocal || path.empty() || FileExists(path)) {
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
    HTTPTransact http(m_env.http);
    std::string object;
    if (http.OpenUrl(entry->url, object)) {
        // Posted, not sent: the window only records the percentage, and a
        // worker never waits on the GUI thread.
        http.DownLoadFileHttp_Music(object, path, [this](int64_t received, int64_t total) {
            PostMessage(msg::kDownloadProgress, 1, received * 100 / total);
        });
        NoteNewMedia();
        PostMessage(msg::kDownloadProgress, 0, 0);
    } else {
        LOG(ERROR) << "CKOVAData::DownloadStep bad url " << entry->url;
    }
    RemoveDownLoad(entry->url);
}

void CKOVAData::RequestDownloadIfMissing(const std::string& url, const std::string& name,
                                         bool priority, bool skipLocal) {
    bool isLocal = false;
    const std::string path = LocalPathForUrl(url, isLocal);
    if ((isLocal && skipLocal) || FileExists(path)) {
        return;
    }
    AddDownLoadMusic(url, name, priority);
}

void CKOVAData::GetAllPlayListMusicUrl(std::vector<std::string>& out) {
    m_planObject.load()->GetPlayListMusicUrl(out);
    m_adPlanObject.load()->GetPlayListMusicUrl(out);
}

}  // namespace kova
