#include "comm/HTTPTransact.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/CHandle.h"
#include "base/Log.h"

namespace kova {

namespace {

using SteadyClock = std::chrono::steady_clock;
// How soon a cancel is seen in a wait of the client's own.
constexpr std::chrono::milliseconds kCancelSlice{100};
// A request under way when the cancel comes may still finish this long: an
// answer about to arrive (an enrolment) is kept, a silent server is not.
constexpr std::chrono::milliseconds kCancelGrace{1500};

// The state of one request: the response head as it arrives, the stall guard
// and where the body goes.
struct Transfer {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    bool headersSeen = false;
    std::chrono::milliseconds stall{60000};
    SteadyClock::time_point lastMove;
    curl_off_t lastBytes = -1;
    bool stalled = false;
    // Receive cap: bytes per second (0 = none) and the bytes paced so far.
    int64_t maxBytesPerSecond = 0;
    SteadyClock::time_point paceStart;
    int64_t pacedBytes = 0;
    // Returns false to stop the transfer.
    std::function<bool(const char*, size_t)> sink;
    // A reply (status below 400) announcing a longer body than this is
    // stopped at the end of its head; -1 = no limit.
    int64_t maxLength = -1;
    bool tooLong = false;
    const std::atomic<bool>* cancel = nullptr;
    std::optional<SteadyClock::time_point> cancelSeen;

    bool Cancelled() const { return cancel != nullptr && cancel->load(); }
    // Cancelled longer than the grace a request under way has.
    bool CancelDue(SteadyClock::time_point now) {
        if (!Cancelled()) {
            return false;
        }
        if (!cancelSeen) {
            cancelSeen = now;
        }
        return now - *cancelSeen > kCancelGrace;
    }

    void Restart() {
        status = 0;
        headers.clear();
        headersSeen = false;
        tooLong = false;
        lastMove = SteadyClock::now();
        lastBytes = -1;
        stalled = false;
        paceStart = lastMove;
        pacedBytes = 0;
    }

    // Holds the reading thread back until the bytes taken so far fit the cap;
    // the socket then fills and the server is slowed by TCP itself. The first
    // kBurst bytes pass at once.
    void Pace(size_t n) {
        constexpr int64_t kBurst = int64_t{64} * 1024;
        if (maxBytesPerSecond <= 0) {
            return;
        }
        pacedBytes += static_cast<int64_t>(n);
        if (pacedBytes <= kBurst) {
            return;
        }
        const auto due = paceStart + std::chrono::microseconds((pacedBytes - kBurst) * 1000000 /
                                                               maxBytesPerSecond);
        const auto now = SteadyClock::now();
        if (due > now) {
            // In slices: a cancel must not wait for a slow cap.
            for (auto at = now; at < due && !Cancelled(); at = SteadyClock::now()) {
                std::this_thread::sleep_for(
                    std::min<SteadyClock::duration>(due - at, kCancelSlice));
            }
            lastMove = SteadyClock::now();  // waiting on the cap is not a stall
        }
    }

    int64_t ContentLength() const {
        const auto it = headers.find("content-length");
        if (it == headers.end()) {
            return -1;
        }
        int64_t value = -1;
        const auto* end = it->second.data() + it->second.size();
        const auto res = std::from_chars(it->second.data(), end, value);
        return (res.ec == std::errc() && res.ptr == end && value >= 0) ? value : -1;
    }

    // "bytes FIRST-LAST/TOTAL" or "bytes */TOTAL"; -1 where absent.
    void ContentRange(int64_t& first, int64_t& total) const {
        first = -1;
        total = -1;
        const auto it = headers.find("content-range");
        if (it == headers.end()) {
            return;
        }
        const std::string& v = it->second;
        const auto sp = v.find(' ');
        const auto slash = v.find('/');
        if (sp == std::string::npos || slash == std::string::npos || slash < sp) {
            return;
        }
        const std::string range = v.substr(sp + 1, slash - sp - 1);
        const std::string tot = v.substr(slash + 1);
        int64_t n = 0;
        if (std::from_chars(tot.data(), tot.data() + tot.size(), n).ec == std::errc() && n >= 0) {
            total = n;
        }
        if (range != "*" &&
            std::from_chars(range.data(), range.data() + range.size(), n).ec == std::errc()) {
            first = n;
        }
    }
};

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
        s.pop_back();
    }
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])) != 0) {
        ++i;
    }
    return s.substr(i);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new response head (after 100 Continue or a redirect) replaces the old one.
        t->headers.clear();
        t->headersSeen = true;
        const auto sp = line.find(' ');
        if (sp != std::string::npos) {
            t->status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        }
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        // The head is complete: its length can be judged before any body byte.
        if (t->maxLength >= 0 && t->status < 400 && t->ContentLength() > t->maxLength) {
            t->tooLong = true;
            return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        t->headers[name] = Trim(line.substr(colon + 1));
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->Pace(n);
    if (t->sink && !t->sink(data, n)) {
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    return n;
}

// The stall guard: libcurl calls this at least about once a second, also while
// nothing arrives.
int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
               curl_off_t ulnow) {
    (void)dltotal;
    (void)ultotal;
    auto* t = static_cast<Transfer*>(user);
    const auto now = SteadyClock::now();
    if (t->CancelDue(now)) {
        return 1;
    }
    const curl_off_t bytes = dlnow + ulnow;
    if (bytes != t->lastBytes) {
        t->lastBytes = bytes;
        t->lastMove = now;
        return 0;
    }
    if (now - t->lastMove > t->stall) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Bytes a URL may not carry as they are: spaces, controls, non-ASCII (decoded
// media names) and the characters RFC 3986 never allows.
std::string EscapeObject(const std::string& object) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(object.size());
    for (const char ch : object) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += ch;
        }
    }
    return out;
}

class HeaderList {
  public:
    void Add(const std::string& h) {
        curl_slist* next = curl_slist_append(m_list.get(), h.c_str());
        if (next != nullptr) {
            (void)m_list.release();  // the appended list owns the old head
            m_list.reset(next);
        }
    }
    curl_slist* get() const { return m_list.get(); }

  private:
    CHandle<curl_slist, curl_slist_free_all> m_list;
};

std::once_flag g_globalInit;

}  // namespace

struct HTTPTransact::Session {
    CHandle<CURL, curl_easy_cleanup> easy{curl_easy_init()};
};

std::string HTTPTransact::SystemCaPath() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return (info != nullptr && info->capath != nullptr) ? info->capath : "/etc/ssl/certs";
}

void HTTPTransact::GlobalInit() {
    std::call_once(g_globalInit, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            LOG(ERROR) << "HTTPTransact::GlobalInit curl_global_init error:" << code;
        }
    });
}

bool HTTPTransact::ParseUrl(const std::string& url, UrlParts& out) {
    std::string rest;
    UrlParts parts;
    std::string lower = url.substr(0, 8);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.rfind("http://", 0) == 0) {
        rest = url.substr(7);
        parts.port = 80;
    } else if (lower.rfind("https://", 0) == 0) {
        rest = url.substr(8);
        parts.secure = true;
        parts.port = 443;
    } else {
        return false;
    }
    const auto slash = rest.find_first_of("/?");
    std::string authority = rest.substr(0, slash);
    parts.object = slash == std::string::npos ? "/" : rest.substr(slash);
    if (parts.object[0] == '?') {
        parts.object.insert(0, "/");
    }
    if (authority.find('@') != std::string::npos) {
        authority = authority.substr(authority.rfind('@') + 1);
    }
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            return false;
        }
        parts.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return false;
            }
            portText = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.find(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (parts.host.empty()) {
        return false;
    }
    if (!portText.empty()) {
        unsigned port = 0;
        const auto* end = portText.data() + portText.size();
        const auto res = std::from_chars(portText.data(), end, port);
        if (res.ec != std::errc() || res.ptr != end || port == 0 || port > 65535) {
            return false;
        }
        parts.port = static_cast<uint16_t>(port);
    }
    out = parts;
    return true;
}

HTTPTransact::HTTPTransact(HttpSettings settings)
    : m_settings(std::move(settings)), m_session((GlobalInit(), std::make_unique<Session>())) {}

HTTPTransact::~HTTPTransact() {
    CloseHttp();
}

bool HTTPTransact::OpenHttp(const std::string& host, uint16_t port, bool secure) {
    if (!m_session->easy || host.empty()) {
        LOG(ERROR) << "HTTPTransact::OpenHttp GetHttpConnection fail";
        return false;
    }
    m_host = host;
    m_port = port;
    m_secure = secure;
    m_connected = true;
    return true;
}

bool HTTPTransact::OpenUrl(const std::string& url, std::string& object) {
    UrlParts parts;
    if (!ParseUrl(url, parts)) {
        LOG(ERROR) << "HTTPTransact::OpenUrl bad url:" << url;
        return false;
    }
    if (!OpenHttp(parts.host, parts.port, parts.secure)) {
        return false;
    }
    object = parts.object;
    return true;
}

bool HTTPTransact::CloseHttp() {
    m_connected = false;
    return true;
}

std::string HTTPTransact::UrlFor(const std::string& path, bool tls) const {
    std::string url = tls ? "https://" : "http://";
    url += m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    url += ":" + std::to_string(m_port);
    if (path.empty() || path[0] != '/') {
        url += '/';  // the service's paths are given with and without the leading slash
    }
    url += EscapeObject(path);
    return url;
}

namespace {

// Options every request shares; the easy handle is reset first so nothing of
// the previous request leaks into this one (its connection stays for reuse).
void SetCommon(CURL* h, const HttpSettings& s, const std::string& url, Transfer& t,
               const HeaderList& headers) {
    curl_easy_reset(h);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, s.userAgent.c_str());
    // Direct access: the system's proxy settings are not used.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The receive cap is paced in OnBody: libcurl's own limit lets a short
    // transfer run at about twice the rate.
    t.maxBytesPerSecond = s.maxBytesPerSecond;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // Certificates are checked (libcurl's default, stated here on purpose).
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // An extra CA file replaces libcurl's default bundle file (CAINFO), so the
    // system's CAs stay trusted through their hashed folder (CAPATH), which
    // OpenSSL reads beside the file.
    if (!s.extraCaFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, s.extraCaFile.c_str());
    }
    if (!s.extraCaFile.empty() || !s.systemCaPath.empty()) {
        const std::string folder =
            s.systemCaPath.empty() ? HTTPTransact::SystemCaPath() : s.systemCaPath;
        curl_easy_setopt(h, CURLOPT_CAPATH, folder.c_str());
    }
    t.stall = s.stallTimeout;
    t.cancel = s.cancel.get();
}

// One request with the session's connect retries: only a connect that never
// produced a response is tried again.
CURLcode Perform(CURL* h, Transfer& t, const HttpSettings& s) {
    const int attempts = std::max(1, s.connectAttempts);
    CURLcode code = CURLE_OK;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        t.Restart();
        code = curl_easy_perform(h);
        if (code == CURLE_OK || t.headersSeen) {
            return code;
        }
        const bool noConnection = code == CURLE_COULDNT_CONNECT ||
                                  code == CURLE_COULDNT_RESOLVE_HOST ||
                                  (code == CURLE_OPERATION_TIMEDOUT && !t.stalled);
        if (!noConnection || attempt == attempts) {
            return code;
        }
        for (auto left = s.connectBackoff; left.count() > 0; left -= kCancelSlice) {
            if (t.Cancelled()) {
                return code;
            }
            std::this_thread::sleep_for(std::min(left, kCancelSlice));
        }
    }
    return code;
}

long StatusOf(CURL* h, const Transfer& t) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status != 0 ? status : t.status;
}

HttpResult Answer(long status) {
    return {HttpOutcome::Answered, static_cast<int>(status)};
}

HttpResult Failure(HttpOutcome outcome) {
    return {outcome, 0};
}

// What a transfer that ended without a usable answer ran into.
HttpResult FailureOf(CURLcode code, const Transfer& t) {
    if (t.stalled || code == CURLE_OPERATION_TIMEDOUT) {
        return Failure(HttpOutcome::TimedOut);
    }
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
            return Failure(HttpOutcome::Unreachable);
        default:
            return Failure(HttpOutcome::Broken);
    }
}

}  // namespace

std::string Describe(const HttpResult& result) {
    switch (result.outcome) {
        case HttpOutcome::Answered:
            return "answered " + std::to_string(result.status);
        case HttpOutcome::Unreachable:
            return "unreachable";
        case HttpOutcome::TimedOut:
            return "timed out";
        case HttpOutcome::TooBig:
            return "refused as too big";
        case HttpOutcome::Broken:
            return "broken off";
    }
    return "unknown";
}

HttpResult HTTPTransact::Post(std::string& reply, const std::string& body,
                              const std::string& path) {
    return Send(reply, body, path, m_secure, "HTTPTransact::PostHttp");
}

HttpResult HTTPTransact::PostTls(std::string& reply, const std::string& body,
                                 const std::string& path) {
    return Send(reply, body, path, true, "HTTPTransact::PostHttps");
}

int HTTPTransact::PostHttp(std::string& reply, const std::string& body, const std::string& path) {
    return Post(reply, body, path).Code();
}

int HTTPTransact::PostHttps(std::string& reply, const std::string& body, const std::string& path) {
    return PostTls(reply, body, path).Code();
}

HttpResult HTTPTransact::Send(std::string& reply, const std::string& body, const std::string& path,
                              bool tls, const char* opName) {
    if (!m_connected || !m_session->easy) {
        return Failure(HttpOutcome::Unreachable);
    }
    try {
        CURL* h = m_session->easy.get();
        Transfer t;
        HeaderList headers;
        // The form type is the one in force at sending, so the service gets a form post.
        headers.Add("Content-Type: application/x-www-form-urlencoded");
        headers.Add("Cache-Control: no-cache");
        headers.Add("Pragma: no-cache");
        headers.Add("Expect:");
        const std::string url = UrlFor(path, tls);
        SetCommon(h, m_settings, url, t, headers);
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The body is the zero-terminated text it was given.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::strlen(body.c_str())));

        t.maxLength = kMaxReply;
        std::string buffer;
        int64_t limit = -1;
        bool cut = false;
        t.sink = [&](const char* data, size_t n) {
            if (t.status >= 400) {
                return false;  // no reply text is read for these
            }
            if (limit < 0) {
                const int64_t length = t.ContentLength();
                limit = length >= 0 ? length : kMaxReplyWithoutLength;
            }
            // Never past the buffer: the rest of an oversized reply is dropped
            // and the transfer ends there.
            const auto room = static_cast<size_t>(limit - static_cast<int64_t>(buffer.size()));
            buffer.append(data, std::min(n, room));
            if (n > room) {
                cut = true;
                return false;
            }
            return true;
        };
        const CURLcode code = Perform(h, t, m_settings);
        const long status = StatusOf(h, t);
        if (t.tooLong) {
            LOG(ERROR) << opName << " reply of " << t.ContentLength()
                       << " bytes is over the limit of " << kMaxReply << " bytes, refused " << url;
            return Failure(HttpOutcome::TooBig);
        }
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && (cut || status >= 400))) {
            LOG(ERROR) << opName << " catch nError:" << static_cast<int>(code) << " "
                       << curl_easy_strerror(code) << (t.stalled ? " (stalled)" : "") << " " << url;
            return FailureOf(code, t);
        }
        if (status <= 0) {
            return Failure(HttpOutcome::Broken);
        }
        if (status < 400 && t.ContentLength() != 0) {
            const auto nul = buffer.find('\0');
            reply = nul == std::string::npos ? buffer : buffer.substr(0, nul);
            if (cut) {
                LOG(ERROR) << opName << " reply longer than " << limit << " bytes, rest dropped";
            }
        }
        return Answer(status);
    } catch (const std::exception& e) {
        LOG(ERROR) << opName << " catch " << e.what();
    } catch (...) {
        LOG(ERROR) << opName << " catch";
    }
    return Failure(HttpOutcome::Broken);
}

void HTTPTransact::ReportProgress(const DownloadProgress& progress, int64_t& lastPercent) const {
    if (!progress || m_totalLength <= 0) {
        return;
    }
    // Every whole percent reached is reported once, also when one read moves
    // it by more than one.
    const int64_t percent = m_receivedLength * 100 / m_totalLength;
    if (percent > lastPercent) {
        progress(m_receivedLength, m_totalLength);
        lastPercent = percent;
    }
}

int HTTPTransact::DownLoadFileHttp(const std::string& path, const std::string& localFile,
                                   const DownloadProgress& progress) {
    return Download(path, localFile, progress).Code();
}

HttpResult HTTPTransact::Download(const std::string& path, const std::string& localFile,
                                  const DownloadProgress& progress, int64_t maxBytes) {
    KOVA_SCOPE_LOG("HTTPTransact::DownLoadFileHttp");
    if (!m_connected || !m_session->easy) {
        return Failure(HttpOutcome::Unreachable);
    }
    try {
        CURL* h = m_session->easy.get();
        Transfer t;
        HeaderList headers;
        headers.Add("Cache-Control:no-cache");
        headers.Add("Pragma: no-cache");
        const std::string url = UrlFor(path, m_secure);
        SetCommon(h, m_settings, url, t, headers);
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        t.maxLength = maxBytes;

        m_totalLength = 0;
        m_receivedLength = 0;
        std::ofstream out;
        bool prepared = false;
        bool fileError = false;
        bool overCap = false;
        int64_t lastPercent = 0;
        const auto prepare = [&]() {
            prepared = true;
            // Without "Content-Length" the length is unknown (-1): the body is
            // taken as complete when the transfer ends cleanly.
            m_totalLength = t.ContentLength();
            out.open(localFile, std::ios::binary | std::ios::trunc);
            fileError = !out.is_open();
            if (fileError) {
                LOG(ERROR) << "HTTPTransact::DownLoadFileHttp open file error:" << localFile;
            }
        };
        t.sink = [&](const char* data, size_t n) {
            if (t.status >= 400) {
                return false;
            }
            if (!prepared) {
                prepare();
            }
            if (fileError) {
                return false;
            }
            if (maxBytes >= 0 && m_receivedLength + static_cast<int64_t>(n) > maxBytes) {
                overCap = true;
                return false;
            }
            out.write(data, static_cast<std::streamsize>(n));
            if (!out) {
                fileError = true;
                return false;
            }
            m_receivedLength += static_cast<int64_t>(n);
            ReportProgress(progress, lastPercent);
            return true;
        };
        const CURLcode code = Perform(h, t, m_settings);
        const long status = StatusOf(h, t);
        if (status >= 400) {
            return Answer(status);
        }
        if (t.tooLong || overCap) {
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp file over the limit of " << maxBytes
                       << " bytes, refused " << url;
            return Failure(HttpOutcome::TooBig);
        }
        if (code != CURLE_OK || status <= 0) {
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp catch nError:" << static_cast<int>(code)
                       << " " << curl_easy_strerror(code) << (t.stalled ? " (stalled)" : "") << " "
                       << url;
            return code != CURLE_OK ? FailureOf(code, t) : Failure(HttpOutcome::Broken);
        }
        if (!prepared) {
            prepare();  // an empty body still makes an (empty) file
        }
        out.close();
        if (fileError || out.fail()) {
            return Failure(HttpOutcome::Broken);
        }
        if (m_totalLength < 0 || m_receivedLength == m_totalLength) {
            m_totalLength = m_receivedLength;
            return Answer(200);
        }
        return Failure(HttpOutcome::Broken);
    } catch (const std::exception& e) {
        LOG(ERROR) << "HTTPTransact::DownLoadFileHttp catch " << e.what();
    } catch (...) {
        LOG(ERROR) << "HTTPTransact::DownLoadFileHttp catch";
    }
    return Failure(HttpOutcome::Broken);
}

int HTTPTransact::DownLoadFileHttp_Music(const std::string& path, const std::string& localFile,
                                         const DownloadProgress& progress, int64_t maxBytes) {
    const HttpResult result = DownloadMedia(path, localFile, progress, maxBytes);
    return result.Answered() && result.status == 200 ? 200 : 404;
}

HttpResult HTTPTransact::DownloadMedia(const std::string& path, const std::string& localFile,
                                       const DownloadProgress& progress, int64_t maxBytes) {
    KOVA_SCOPE_LOG("HTTPTransact::DownLoadFileHttp_Music");
    try {
        const HttpResult result = MusicAttempt(path, localFile, progress, true, maxBytes);
        if (result.outcome == HttpOutcome::TooBig) {
            // An endless or oversized body must not stay as a partial that
            // the next attempt would grow further.
            std::error_code ec;
            std::filesystem::remove(localFile + "_qx", ec);
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music over the limit of " << maxBytes
                       << " bytes, partial file deleted: " << localFile;
        }
        return result;
    } catch (...) {
        return Failure(HttpOutcome::Broken);
    }
}

HttpResult HTTPTransact::MusicAttempt(const std::string& path, const std::string& localFile,
                                      const DownloadProgress& progress, bool allowRetry,
                                      int64_t maxBytes) {
    namespace fs = std::filesystem;
    if (!m_connected || !m_session->easy) {
        return Failure(HttpOutcome::Unreachable);
    }
    const std::string partial = localFile + "_qx";
    std::error_code ec;
    int64_t held = 0;
    if (fs::is_regular_file(partial, ec)) {
        const auto size = fs::file_size(partial, ec);
        if (!ec) {
            held = static_cast<int64_t>(size);
        }
    }
    const bool resume = held > 0;

    CURL* h = m_session->easy.get();
    Transfer t;
    HeaderList headers;
    if (maxBytes >= 0 && held > maxBytes) {
        return Failure(HttpOutcome::TooBig);
    }
    if (resume) {
        headers.Add("Range:bytes=" + std::to_string(held) + "-");
    }
    headers.Add("Cache-Control:no-cache");
    headers.Add("Pragma: no-cache");
    const std::string url = UrlFor(path, m_secure);
    SetCommon(h, m_settings, url, t, headers);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    // The announced body may not pass the cap either (a resumed one is
    // judged with the bytes already held).
    t.maxLength = maxBytes >= 0 ? maxBytes - held : -1;

    m_totalLength = 0;
    m_receivedLength = 0;
    std::ofstream out;
    enum class Body { Undecided, Write, Refused, FileError, OverCap } body = Body::Undecided;
    int64_t lastPercent = 0;
    const auto prepare = [&]() {
        const int64_t length = t.ContentLength();
        int64_t first = -1;
        int64_t total = -1;
        t.ContentRange(first, total);
        bool append = false;
        if (t.status == 206 && resume && first == held) {
            append = true;
            m_receivedLength = held;
            m_totalLength = length >= 0 ? held + length : total;
        } else if (t.status == 200 || (t.status == 206 && first == 0)) {
            if (resume) {
                // The server ignored the range and sends the whole file:
                // appending it would corrupt the item, so start over.
                LOG(WARNING) << "HTTPTransact::DownLoadFileHttp_Music range ignored, restart:"
                             << partial;
            }
            m_receivedLength = 0;
            m_totalLength = length;  // -1: unknown, complete when the transfer ends cleanly
        } else {
            // Anything else (a redirect page, a range we did not ask for) is
            // not the item's bytes.
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music unusable reply status:" << t.status
                       << " " << url;
            body = Body::Refused;
            return;
        }
        out.open(partial, append ? (std::ios::binary | std::ios::app)
                                 : (std::ios::binary | std::ios::trunc));
        body = out.is_open() ? Body::Write : Body::FileError;
        if (body == Body::FileError) {
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music open file error:" << partial;
        }
    };
    t.sink = [&](const char* data, size_t n) {
        if (t.status >= 400) {
            return false;
        }
        if (body == Body::Undecided) {
            prepare();
        }
        if (body != Body::Write) {
            return false;
        }
        if (maxBytes >= 0 && m_receivedLength + static_cast<int64_t>(n) > maxBytes) {
            body = Body::OverCap;
            return false;
        }
        out.write(data, static_cast<std::streamsize>(n));
        if (!out) {
            // A full disk, mostly: the partial file keeps what was written.
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music write error:" << partial
                       << " after " << m_receivedLength << " bytes";
            body = Body::FileError;
            return false;
        }
        m_receivedLength += static_cast<int64_t>(n);
        ReportProgress(progress, lastPercent);
        return true;
    };
    const CURLcode code = Perform(h, t, m_settings);
    const long status = StatusOf(h, t);

    if (status == 416 && resume) {
        // The range starts at or past the end: judge the partial file by the
        // total size the server names ("bytes */TOTAL").
        int64_t first = -1;
        int64_t total = -1;
        t.ContentRange(first, total);
        if (total == held) {
            fs::rename(partial, localFile, ec);
            if (ec) {
                LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music rename error:" << partial;
                return Failure(HttpOutcome::Broken);
            }
            m_totalLength = held;
            m_receivedLength = held;
            return Answer(200);
        }
        LOG(WARNING) << "HTTPTransact::DownLoadFileHttp_Music partial file of " << held
                     << " bytes does not fit a remote size of " << total << ", fetched again";
        fs::remove(partial, ec);
        return allowRetry ? MusicAttempt(path, localFile, progress, false, maxBytes)
                          : Answer(status);
    }
    if (body == Body::OverCap || (t.tooLong && status < 400)) {
        out.close();
        return Failure(HttpOutcome::TooBig);
    }
    if (status >= 400 || status <= 0) {
        if (status <= 0) {
            LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music nError:" << static_cast<int>(code)
                       << " " << curl_easy_strerror(code) << (t.stalled ? " (stalled)" : "") << " "
                       << url;
            return code != CURLE_OK ? FailureOf(code, t) : Failure(HttpOutcome::Broken);
        }
        return Answer(status);
    }
    if (body == Body::Undecided && code == CURLE_OK) {
        prepare();  // no body at all: an empty item
    }
    out.close();
    if (body != Body::Write || out.fail()) {
        // Nothing written because the transfer failed first, or a reply we
        // could not use, or the local file failed.
        return body == Body::Undecided && code != CURLE_OK ? FailureOf(code, t)
                                                           : Failure(HttpOutcome::Broken);
    }
    if (code != CURLE_OK) {
        LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music nError:" << static_cast<int>(code)
                   << " " << curl_easy_strerror(code) << (t.stalled ? " (stalled)" : "")
                   << " received " << m_receivedLength << " of " << m_totalLength;
        return FailureOf(code, t);  // the partial file stays for the next attempt
    }
    if (m_totalLength >= 0 && m_receivedLength != m_totalLength) {
        return Failure(HttpOutcome::Broken);
    }
    m_totalLength = m_receivedLength;
    fs::rename(partial, localFile, ec);
    if (ec) {
        LOG(ERROR) << "HTTPTransact::DownLoadFileHttp_Music rename error:" << partial;
        return Failure(HttpOutcome::Broken);
    }
    return Answer(200);
}

}  // namespace kova
