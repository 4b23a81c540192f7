#pragma once
// The one HTTP client of the terminal and the updater. One object serves one
// connection to one host and belongs to the thread that created it. Each
// request has a typed result (HttpResult) saying how it ended; the int forms
// (PostHttp, DownLoadFileHttp...) give the described code: the HTTP status,
// or 404 for any failure (callers read 404 as "the service could not be
// reached").
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kova {

// Time-outs, retries and limits of a session. The defaults are the production
// values; tests shorten them so that an unreachable host fails in milliseconds.
struct HttpSettings {
    std::string userAgent = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Trident/4.0)";
    // Each connect attempt is limited to this.
    std::chrono::milliseconds connectTimeout{32000};
    // Attempts in all for a connect that fails (refused, timed out), with
    // connectBackoff between them.
    int connectAttempts = 10;
    std::chrono::milliseconds connectBackoff{1000};
    // Send and receive time-out, and the stall guard of downloads: a transfer
    // that moves no byte for this long fails.
    std::chrono::milliseconds stallTimeout{60000};
    // Receive cap in bytes per second; keeps downloads from starving playback.
    // 0 = no cap.
    int64_t maxBytesPerSecond = int64_t{1024} * 1024;
    // Extra CA file (PEM) trusted for TLS besides the system's CAs (a
    // service whose certificate its own CA signed; a test CA). Empty = the
    // system's CAs only. See ExtraCa.h for where it comes from.
    std::string extraCaFile;
    // The folder of the system's CAs (hashed names, as OpenSSL reads them);
    // empty: libcurl's own (HTTPTransact::SystemCaPath). Tests point it at
    // a folder of their own.
    std::string systemCaPath;
    // Once true, no request of these settings tries to connect again, and
    // one under way ends as failed within about two seconds unless its answer
    // comes first: a program that stops must not wait out ten connect
    // attempts or a silent server. Null: never.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// Parts of an absolute URL as the standard URL parser gives them.
struct UrlParts {
    bool secure = false;  // "https" scheme
    std::string host;
    uint16_t port = 0;   // the scheme's default when the URL names none
    std::string object;  // path and query, starting with "/"
};

// How a request ended. Only Answered carries the server's status; every
// other outcome is a failure, which the int forms fold into 404.
enum class HttpOutcome {
    Answered,     // the server answered with a status (a real 404 included)
    Unreachable,  // no connection: refused, name not resolved, TLS refused, no host
    TimedOut,     // no connection in time, or the transfer stalled
    TooBig,       // the reply was announced longer than HTTPTransact::kMaxReply
    Broken,       // the connection broke off mid-reply, or the local file failed
};

struct HttpResult {
    HttpOutcome outcome = HttpOutcome::Unreachable;
    int status = 0;  // the server's status when Answered, else 0

    bool Answered() const { return outcome == HttpOutcome::Answered; }
    // The described form: the status, or 404 for any failure.
    int Code() const { return Answered() ? status : 404; }
};

// "answered 500", "unreachable", "timed out", ... for log lines.
std::string Describe(const HttpResult& result);

// Called on the downloading thread whenever another whole percent of a file
// of known length has arrived.
using DownloadProgress = std::function<void(int64_t received, int64_t total)>;

class HTTPTransact {
  public:
    static constexpr int kChunkSize = 1024;
    // A post reply without "Content-Length" is read up to this size.
    static constexpr int64_t kMaxReplyWithoutLength = 1048576;
    // A post reply announcing more than this is refused before its body is
    // read: taken at the receive cap it would hold the caller (the heartbeat,
    // remote commands) for minutes. The largest real replies are whole plans;
    // one item is about 250 bytes as the service sends it and stays under
    // 1 KB even with long names sent as \u escapes, so a plan of 10 000 items
    // needs at most about 10 MB.
    static constexpr int64_t kMaxReply = int64_t{16} * 1024 * 1024;

    // Once per program, before any thread starts (libcurl's global set-up).
    // Safe to call again; later calls do nothing.
    static void GlobalInit();

    // The folder of the system's CAs libcurl was built with; they stay
    // trusted beside an extra CA file.
    static std::string SystemCaPath();

    // Splits "http://host:port/object?query"; false for anything else.
    static bool ParseUrl(const std::string& url, UrlParts& out);

    explicit HTTPTransact(HttpSettings settings = {});
    virtual ~HTTPTransact();
    HTTPTransact(const HTTPTransact&) = delete;
    HTTPTransact& operator=(const HTTPTransact&) = delete;

    // Remembers host and port; no traffic until the first request. With
    // secure, downloads and PostHttp go over TLS too.
    bool OpenHttp(const std::string& host, uint16_t port, bool secure = false);
    // OpenHttp for the host of an absolute URL ("https" means TLS); object
    // receives the URL's path and query.
    bool OpenUrl(const std::string& url, std::string& object);
    bool CloseHttp();

    // Form post of body to path. Reply text is stored only for a status below
    // 400 with a body; on any failure reply is untouched. A reply announced
    // longer than kMaxReply is refused (TooBig).
    HttpResult Post(std::string& reply, const std::string& body, const std::string& path);
    // The same over TLS, checking the server certificate.
    HttpResult PostTls(std::string& reply, const std::string& body, const std::string& path);
    // Post(...).Code() and PostTls(...).Code().
    int PostHttp(std::string& reply, const std::string& body, const std::string& path);
    int PostHttps(std::string& reply, const std::string& body, const std::string& path);

    // Plain download into localFile: Answered 200 when complete, Answered with
    // the status of 400 and above, else a failure. With maxBytes (>= 0) a
    // longer file is refused (TooBig): by its announced length before any
    // byte is written, else once more than maxBytes arrived.
    HttpResult Download(const std::string& path, const std::string& localFile,
                        const DownloadProgress& progress = {}, int64_t maxBytes = -1);
    // Download(...).Code(): 200, 404 on failure, or the status of 400 and above.
    int DownLoadFileHttp(const std::string& path, const std::string& localFile,
                         const DownloadProgress& progress = {});

    // Resumable media download through localFile + "_qx" ("Range:bytes=N-"):
    // Answered 200 when the file is complete under localFile. With maxBytes
    // (>= 0) a longer file is refused (TooBig) and its partial deleted.
    HttpResult DownloadMedia(const std::string& path, const std::string& localFile,
                             const DownloadProgress& progress = {}, int64_t maxBytes = -1);
    // 200 when DownloadMedia completed, else 404.
    int DownLoadFileHttp_Music(const std::string& path, const std::string& localFile,
                               const DownloadProgress& progress = {}, int64_t maxBytes = -1);

    // Length of the file of the last download and the bytes of it written.
    int64_t totalLength() const { return m_totalLength; }
    int64_t receivedLength() const { return m_receivedLength; }
    const HttpSettings& settings() const { return m_settings; }

  private:
    struct Session;
    HttpResult Send(std::string& reply, const std::string& body, const std::string& path, bool tls,
                    const char* opName);
    HttpResult MusicAttempt(const std::string& path, const std::string& localFile,
                            const DownloadProgress& progress, bool allowRetry, int64_t maxBytes);
    void ReportProgress(const DownloadProgress& progress, int64_t& lastPercent) const;
    std::string UrlFor(const std::string& path, bool tls) const;

    HttpSettings m_settings;
    std::unique_ptr<Session> m_session;  // the libcurl easy handle
    bool m_connected = false;
    bool m_secure = false;
    std::string m_host;
    uint16_t m_port = 0;
    int64_t m_totalLength = 0;
    int64_t m_receivedLength = 0;
};

}  // namespace kova
