#pragma once
// Runs the cloud-service simulator `cloudsim` as a child process for a test:
// free port, own world and media folder, control over its plain control port
// (world changes, request log, fault switches), stopped in the destructor.
#include <json/json.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kova::test {

struct CloudSimOptions {
    // World file to start from; empty = the built-in default world.
    std::string worldFile;
    // Folder whose files are served under /media/; empty = no media.
    std::string mediaDir;
    // Serve the service port over TLS with a certificate made at start and
    // signed by a fresh test CA (see CloudSim::caFile()).
    bool tls = false;
    // Path of the simulator program; empty = the one built beside the tests.
    std::string program;
};

// What a path does wrong, set per path with CloudSim::SetFault. A path of "*"
// applies to every service path. Several switches can be combined.
struct CloudSimFault {
    bool refuse = false;         // drop the connection without a reply
    int delayMs = 0;             // wait before answering
    int status = 0;              // answer with this status (e.g. 500) and no JSON
    bool malformedJson = false;  // reply text that is not JSON
    bool wrongTypes = false;     // strings as numbers and numbers as strings
    int64_t cutAfter = -1;       // media: send the full length header, close after N bytes
    bool ignoreRange = false;    // media: answer 200 with the whole file to a range request
    bool noLength = false;       // no "Content-Length" (chunked reply), media and API
    int64_t bytesPerSecond = 0;  // body paced to about this rate
    int64_t stallAfter = -1;     // send N body bytes, then nothing until the client leaves
    int64_t stallMs = 0;         // ... or this long (0: the simulator's 10 minutes)
    int64_t resetAfter = -1;     // send N body bytes, then reset the connection
    int rangeStatus = 0;         // media: a range request gets this status (416, 200, ...)
    int64_t padTo = 0;           // API: the reply grown to N bytes of valid JSON
    int nestDepth = 0;           // API: "data" nested in N arrays
    std::string bodyHex;         // API: these bytes (hex) instead of the reply
    int times = -1;              // how many requests it hits before clearing; -1 = until cleared

    Json::Value ToJson() const;
};

struct LoggedRequest {
    std::string method;
    std::string path;  // as requested, query cut off
    std::string query;
    std::string body;   // raw body
    Json::Value form;   // form fields (percent-decoded), name -> text; repeated names keep the last
    std::string range;  // "Range" header as sent, empty when none
    std::string contentType;
    std::string userAgent;
    std::string cacheControl;
    int64_t timeMs = 0;     // milliseconds since the simulator started
    int status = 0;         // status answered
    int64_t playTime = -1;  // a play report's "playTime" as the log shows it; -1: none
};

class CloudSim {
  public:
    explicit CloudSim(CloudSimOptions options = {});
    ~CloudSim();
    CloudSim(const CloudSim&) = delete;
    CloudSim& operator=(const CloudSim&) = delete;

    // True once the simulator answers; false when it could not be started.
    bool running() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    uint16_t controlPort() const { return m_controlPort; }
    std::string host() const { return "127.0.0.1"; }
    // "http://127.0.0.1:PORT" ("https://" in TLS mode), no trailing slash.
    std::string baseUrl() const;
    // URL of a media file below the media folder.
    std::string MediaUrl(const std::string& name) const;
    // TLS mode: PEM file of the CA that signed the server certificate.
    std::string caFile() const { return m_caFile; }

    // The whole current world.
    Json::Value World() const;
    // Replaces the whole world.
    bool SetWorld(const Json::Value& world);
    // Sets one member by a "/"-separated path below the world root, creating
    // objects on the way, e.g. Set("terminal/planId", 42),
    // Set("terminal/shopname", "Shop&restart").
    bool Set(const std::string& path, const Json::Value& value);
    // Removes one member; true when it was there.
    bool Remove(const std::string& path);
    // Makes /api/terminal/lastversion offer this version (and sets the
    // terminal's softUpdateFlag to "1").
    bool PublishVersion(int versionNum, const std::string& url, const std::string& version = "");
    // Signs the package name of the media folder for versionNum with the
    // update test key (scripts/sign-update.sh) and offers it as PublishVersion
    // does. The terminal's folder trusts it with UpdateTestPublicKey().
    bool PublishSignedVersion(int versionNum, const std::string& name);
    // The update test key made at build time: its public half in PEM form,
    // for a program folder's "update-keys/", and the private one.
    static std::string UpdateTestPublicKey();
    static std::string UpdateTestPrivateKey();

    // Requests to service paths in arrival order; path filters on one path
    // ("/api/terminal/statusex"); empty = all.
    std::vector<LoggedRequest> Requests(const std::string& path = "") const;
    bool ClearRequests();
    // Waits up to timeoutMs for at least count requests to path.
    bool WaitForRequests(const std::string& path, size_t count, int timeoutMs) const;

    bool SetFault(const std::string& path, const CloudSimFault& fault);
    bool ClearFaults();

    // Raw control call (GET when body is empty): the JSON reply, null on failure.
    Json::Value Control(const std::string& path, const Json::Value& body = Json::Value()) const;

  private:
    void Stop();

    CloudSimOptions m_options;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    uint16_t m_controlPort = 0;
    std::string m_workDir;
    std::string m_caFile;
};

}  // namespace kova::test
