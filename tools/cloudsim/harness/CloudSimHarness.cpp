/*
 * Starts the cloud-service simulator as a child process in its own temporary directory, optionally
 * with freshly made TLS test certificates, and drives it over its HTTP control port. The
 * constructor waits until the simulator writes its port file and answers a ping; only then is the
 * service port set, so a zero port means the simulator is not usable. Every other method is a thin
 * request to a "/_sim/..." control path, whose JSON reply is checked for "ok". The destructor
 * stops the child and deletes the work directory with everything in it.
 */
#include "CloudSimHarness.h"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "base/Json.h"

// The harness's own environment, handed unchanged to every spawned child.
extern char** environ;

namespace kova::test {

namespace fs = std::filesystem;

namespace {

// Runs a program with arguments (no shell) and waits; true when it exits 0.
bool RunQuiet(const std::vector<std::string>& args) {
    // posix_spawn wants mutable char pointers, but it does not write through them, so pointing at
    // the strings of args is enough while args outlives the call.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error of the tool go to /dev/null so its chatter stays out of the test
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // The p variant searches PATH, so a bare "openssl" works; a nonzero rc means the process could
    // not be started at all.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    // A wait interrupted by a signal is simply retried.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh CA and a server certificate for 127.0.0.1/localhost signed by it.
bool MakeTestCertificates(const fs::path& dir, std::string& caFile) {
    const std::string ca = (dir / "ca.pem").string();
    const std::string caKey = (dir / "ca.key").string();
    const std::string key = (dir / "server.key").string();
    const std::string csr = (dir / "server.csr").string();
    const std::string cert = (dir / "server.pem").string();
    const std::string ext = (dir / "server.ext").string();
    {
        std::ofstream out(ext);
        out << "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n";
    }
    // Both keys are unencrypted P-256 EC keys; -nodes keeps the private keys without a passphrase.
    const std::vector<std::string> curve = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> mkCa = {"openssl", "req", "-x509"};
    mkCa.insert(mkCa.end(), curve.begin(), curve.end());
    mkCa.insert(mkCa.end(),
                {"-keyout", caKey, "-out", ca, "-days", "2", "-subj", "/CN=Kova Test CA"});
    std::vector<std::string> mkCsr = {"openssl", "req"};
    mkCsr.insert(mkCsr.end(), curve.begin(), curve.end());
    mkCsr.insert(mkCsr.end(), {"-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"});
    const std::vector<std::string> sign = {
        "openssl",         "x509", "-req", "-in",   csr, "-CA",      ca, "-CAkey", caKey,
        "-CAcreateserial", "-out", cert,   "-days", "2", "-extfile", ext};
    // The steps must run in this order: the CA, then the server key and request, then signing,
    // which needs both; the first failure stops the rest and leaves caFile untouched.
    if (!RunQuiet(mkCa) || !RunQuiet(mkCsr) || !RunQuiet(sign)) {
        return false;
    }
    caFile = ca;
    return true;
}

// Members missing from a log entry read as empty text or 0, except playTime, which becomes -1 to
// match the simulator's "absent" convention.
LoggedRequest ToRequest(const Json::Value& e) {
    LoggedRequest r;
    r.method = e["method"].asString();
    r.path = e["path"].asString();
    r.query = e["query"].asString();
    r.body = e["body"].asString();
    r.form = e["form"];
    r.range = e["range"].asString();
    r.contentType = e["contentType"].asString();
    r.userAgent = e["userAgent"].asString();
    r.cacheControl = e["cacheControl"].asString();
    r.timeMs = e["timeMs"].asInt64();
    r.status = e["status"].asInt();
    r.playTime = e.isMember("playTime") ? e["playTime"].asInt64() : -1;
    return r;
}

}  // namespace

// Only switches that are set are written; an unset switch (false, 0 or -1) leaves no key, so the
// simulator sees no such fault.
Json::Value CloudSimFault::ToJson() const {
    Json::Value f(Json::objectValue);
    if (refuse) {
        f["refuse"] = true;
    }
    if (delayMs > 0) {
        f["delayMs"] = delayMs;
    }
    if (status > 0) {
        f["status"] = status;
    }
    if (malformedJson) {
        f["malformedJson"] = true;
    }
    if (wrongTypes) {
        f["wrongTypes"] = true;
    }
    if (cutAfter >= 0) {
        f["cutAfter"] = static_cast<Json::Int64>(cutAfter);
    }
    if (ignoreRange) {
        f["ignoreRange"] = true;
    }
    if (noLength) {
        f["noLength"] = true;
    }
    if (bytesPerSecond > 0) {
        f["bytesPerSecond"] = static_cast<Json::Int64>(bytesPerSecond);
    }
    if (stallAfter >= 0) {
        f["stallAfter"] = static_cast<Json::Int64>(stallAfter);
        if (stallMs > 0) {
            f["stallMs"] = static_cast<Json::Int64>(stallMs);
        }
    }
    if (resetAfter >= 0) {
        f["resetAfter"] = static_cast<Json::Int64>(resetAfter);
    }
    if (rangeStatus > 0) {
        f["rangeStatus"] = rangeStatus;
    }
    if (padTo > 0) {
        f["padTo"] = static_cast<Json::Int64>(padTo);
    }
    if (nestDepth > 0) {
        f["nestDepth"] = nestDepth;
    }
    if (!bodyHex.empty()) {
        f["bodyHex"] = bodyHex;
    }
    // "times" is kept only when some other switch is present: a fault with only times = 3 yields
    // an empty object.
    if (times > 0 && !f.empty()) {
        f["times"] = times;
    }
    return f;
}

CloudSim::CloudSim(CloudSimOptions options) : m_options(std::move(options)) {
    std::random_device rd;
    // The process id plus a random number keeps the work directories of parallel harnesses apart.
    const fs::path dir = fs::temp_directory_path() /
                         ("cloudsim-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir);
    m_workDir = dir.string();
    const std::string portFile = (dir / "ports.json").string();
    // With no program given, the path fixed at build time is used.
    std::string program = m_options.program.empty() ? KOVA_CLOUDSIM_PROGRAM : m_options.program;

    // The speech directory lies inside the work directory, so the destructor removes generated
    // audio too.
    std::vector<std::string> args = {program,
                                     "--port-file",
                                     portFile,
                                     "--parent-pid",
                                     std::to_string(::getpid()),
                                     "--speech-dir",
                                     (dir / "speech").string()};
    if (!m_options.worldFile.empty()) {
        args.insert(args.end(), {"--world", m_options.worldFile});
    }
    if (!m_options.mediaDir.empty()) {
        args.insert(args.end(), {"--media", m_options.mediaDir});
    }
    if (m_options.tls) {
        // When the certificates cannot be made, the constructor returns before spawning anything.
        if (!MakeTestCertificates(dir, m_caFile)) {
            return;
        }
        args.insert(args.end(), {"--cert", (dir / "server.pem").string(), "--key",
                                 (dir / "server.key").string()});
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The simulator's standard output is kept in cloudsim.out in the work directory; its standard
    // error is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, (dir / "cloudsim.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Unlike RunQuiet, this spawn does not search PATH, so the program must be a path.
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid <= 0) {
        return;
    }
    // The port file appears (atomically) once both ports listen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to 10 seconds; m_port is set only after the control port answers
    // the ping with ok.
    while (std::chrono::steady_clock::now() < deadline) {
        Json::Value ports;
        if (ReadJsonFile(portFile, ports) && ports.isObject()) {
            m_controlPort = static_cast<uint16_t>(ports["controlPort"].asUInt());
            const Json::Value ping = Control("/_sim/ping");
            if (ping.isObject() && ping["ok"].asBool()) {
                m_port = static_cast<uint16_t>(ports["port"].asUInt());
                return;
            }
        }
        int status = 0;
        // A child that has already exited is reaped here so the loop does not wait out the full
        // deadline.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;  // it ended: bad arguments or world
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

CloudSim::~CloudSim() {
    Stop();
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing, also when the directory is
    // already gone.
    fs::remove_all(m_workDir, ec);
}

// Sends SIGTERM, waits up to 5 seconds, then sends SIGKILL and waits without a limit; a second
// call does nothing because m_pid is reset.
void CloudSim::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // waitpid returns 0 while the child still runs; its pid or an error ends the loop.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
    // m_controlPort keeps its value, so later control calls still try the old port and fail with a
    // null reply.
    m_port = 0;
}

// The scheme follows the tls option; the port is 0 when the simulator never became ready or was
// stopped.
std::string CloudSim::baseUrl() const {
    return std::string(m_options.tls ? "https://" : "http://") + host() + ":" +
           std::to_string(m_port);
}

std::string CloudSim::MediaUrl(const std::string& name) const {
    return baseUrl() + "/media/" + name;
}

// A null body sends a GET, anything else a POST of compact JSON, which is why the clear calls pass
// an empty object; any failure, including an unparsable reply, gives a null value.
Json::Value CloudSim::Control(const std::string& path, const Json::Value& body) const {
    if (m_controlPort == 0) {
        return Json::Value();
    }
    httplib::Client client(host(), m_controlPort);
    // Connecting may take 2 seconds and reading 10 seconds.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(10, 0);
    const auto res =
        body.isNull() ? client.Get(path) : client.Post(path, CompactJson(body), "application/json");
    Json::Value out;
    if (!res || !ParseJson(res->body, out)) {
        return Json::Value();
    }
    return out;
}

static bool Ok(const Json::Value& v) {
    return v.isObject() && v["ok"].asBool();
}

Json::Value CloudSim::World() const {
    return Control("/_sim/world");
}

bool CloudSim::SetWorld(const Json::Value& world) {
    return Ok(Control("/_sim/world", world));
}

bool CloudSim::Set(const std::string& path, const Json::Value& value) {
    Json::Value body(Json::objectValue);
    body["path"] = path;
    body["value"] = value;
    return Ok(Control("/_sim/set", body));
}

bool CloudSim::Remove(const std::string& path) {
    Json::Value body(Json::objectValue);
    body["path"] = path;
    return Ok(Control("/_sim/remove", body));
}

// An empty version text defaults to the number, e.g. 7 becomes "7".
bool CloudSim::PublishVersion(int versionNum, const std::string& url, const std::string& version) {
    Json::Value body(Json::objectValue);
    body["versionNum"] = versionNum;
    body["url"] = url;
    body["version"] = version.empty() ? std::to_string(versionNum) : version;
    return Ok(Control("/_sim/version", body));
}

std::string CloudSim::UpdateTestPublicKey() {
    return KOVA_UPDATE_TEST_PUBKEY;
}

std::string CloudSim::UpdateTestPrivateKey() {
    return KOVA_UPDATE_TEST_KEY;
}

// The package is signed with the test private key, then its media URL is published; an empty media
// directory or a failed signature publishes nothing.
bool CloudSim::PublishSignedVersion(int versionNum, const std::string& name) {
    const fs::path package = fs::path(m_options.mediaDir) / name;
    return !m_options.mediaDir.empty() &&
           RunQuiet({KOVA_SIGN_UPDATE_SCRIPT, "--version", std::to_string(versionNum),
                     package.string(), UpdateTestPrivateKey()}) &&
           PublishVersion(versionNum, MediaUrl(name));
}

std::vector<LoggedRequest> CloudSim::Requests(const std::string& path) const {
    std::vector<LoggedRequest> out;
    // The path goes into the query as it is, without encoding.
    const Json::Value log = Control(path.empty() ? "/_sim/log" : "/_sim/log?path=" + path);
    // A failed control call yields a null value, which iterates as empty, so the result is an
    // empty vector.
    for (const auto& e : log) {
        out.push_back(ToRequest(e));
    }
    return out;
}

bool CloudSim::ClearRequests() {
    return Ok(Control("/_sim/log/clear", Json::objectValue));
}

// Polls every 20 ms; the count is checked before the deadline, so even a zero timeout makes one
// check.
bool CloudSim::WaitForRequests(const std::string& path, size_t count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (Requests(path).size() >= count) {
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool CloudSim::SetFault(const std::string& path, const CloudSimFault& fault) {
    Json::Value body(Json::objectValue);
    body["path"] = path;
    body["fault"] = fault.ToJson();
    return Ok(Control("/_sim/fault", body));
}

bool CloudSim::ClearFaults() {
    return Ok(Control("/_sim/faults/clear", Json::objectValue));
}

}  // namespace kova::test
