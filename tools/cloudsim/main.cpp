// cloudsim: the cloud service as the terminal sees it, for tests and the demo.
// Usage: cloudsim [--world FILE] [--media DIR] [--speech-dir DIR] [--host H] [--port N]
//                 [--control-port N] [--port-file FILE] [--cert PEM --key PEM] [--parent-pid P]
// Port 0 (the default) picks a free port; the ports chosen are printed and,
// with --port-file, written there as {"port":N,"controlPort":M}.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>

#include "CloudSim.h"
#include "base/Json.h"
#include "platform/Files.h"

namespace fs = std::filesystem;

namespace {

// Set when stopping, so that delayed replies end at once instead of holding
// up the shutdown.
std::atomic<bool> g_stopping{false};

struct Options {
    std::string world;
    std::string media;
    std::string speechDir;
    std::string host = "127.0.0.1";
    int port = 0;
    int controlPort = 0;
    std::string portFile;
    std::string cert;
    std::string key;
    int parentPid = 0;
};

// Every flag takes exactly one value. A flag in last position without its value, or any unknown
// flag, fails the whole parse, and main then prints the usage and exits with 2. Numbers go through
// atoi, so a non-numeric port reads as 0, which is the free-port choice.
bool ParseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string v = argv[++i];
        if (a == "--world") {
            o.world = v;
        } else if (a == "--media") {
            o.media = v;
        } else if (a == "--speech-dir") {
            o.speechDir = v;
        } else if (a == "--host") {
            o.host = v;
        } else if (a == "--port") {
            o.port = std::atoi(v.c_str());
        } else if (a == "--control-port") {
            o.controlPort = std::atoi(v.c_str());
        } else if (a == "--port-file") {
            o.portFile = v;
        } else if (a == "--cert") {
            o.cert = v;
        } else if (a == "--key") {
            o.key = v;
        } else if (a == "--parent-pid") {
            o.parentPid = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    return true;
}

std::string ContentType(const std::string& name) {
    // Tests serve WAV tones under plan names such as "song1.mp3": named by the
    // extension, a player streaming them would take them for MPEG audio and
    // play nothing, so the content decides for WAV.
    std::ifstream in(name, std::ios::binary);
    // Twelve bytes cover "RIFF" at offset 0 and "WAVE" at offset 8. A shorter file, or one that
    // cannot be opened, leaves gcount below 12 and falls through to the extension.
    std::string head(12, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.gcount() == 12 && head.starts_with("RIFF") && head.substr(8) == "WAVE") {
        return "audio/wav";
    }
    // The extension match is case-sensitive, so "SONG.MP3" falls through to
    // application/octet-stream.
    const std::string ext = fs::path(name).extension().string();
    if (ext == ".mp3") {
        return "audio/mpeg";
    }
    if (ext == ".mp4") {
        return "video/mp4";
    }
    if (ext == ".jpg" || ext == ".jpeg") {
        return "image/jpeg";
    }
    if (ext == ".png") {
        return "image/png";
    }
    if (ext == ".zip") {
        return "application/zip";
    }
    return "application/octet-stream";
}

// "bytes=N-" or "bytes=N-M": false when absent or not of that form.
bool ParseRange(const std::string& header, int64_t& first, int64_t& last) {
    // Only the single-range forms pass. "bytes=100-" gives first 100 and last -1; "bytes=100-199"
    // gives 100 and 199. A suffix range "bytes=-500" (dash at 0) and a list "bytes=0-1,5-6" (the
    // comma) both return false, and the file then goes out whole with 200.
    const auto eq = header.find('=');
    if (eq == std::string::npos || header.substr(0, eq) != "bytes") {
        return false;
    }
    const std::string spec = header.substr(eq + 1);
    const auto dash = spec.find('-');
    if (dash == std::string::npos || dash == 0 ||
        spec.find_first_not_of("0123456789-") != std::string::npos) {
        return false;
    }
    first = std::stoll(spec.substr(0, dash));
    // -1 marks an open end, which ServeMedia turns into the file's last byte.
    last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : -1;
    return true;
}

// Used for the refuse switch; the request log records status 0 for such a request.
void Drop(httplib::Response& res) {
    // A head that promises a body which never comes: the client sees the
    // connection go away without a reply.
    res.set_content_provider(1, "text/plain",
                             [](size_t, size_t, httplib::DataSink&) { return false; });
}

// The server's socket of a request, found by its two ports: the library does
// not hand it to the handler. -1 when not found.
int ConnectionFd(const httplib::Request& req) {
    // Scans every open descriptor of the process. Entries whose name is not a plain number are
    // skipped, and anything that is not a connected socket fails getsockname or getpeername and is
    // skipped too. Shaping calls this only when a stall or reset needs the socket.
    for (const auto& entry :
         fs::directory_iterator("/proc/self/fd", fs::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename().string();  // end points into it
        char* end = nullptr;
        const long fd = std::strtol(name.c_str(), &end, 10);
        if (*end != '\0') {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLen = sizeof(local);
        socklen_t peerLen = sizeof(peer);
        if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) !=
                0 ||
            ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) !=
                0) {
            continue;
        }
        const auto port = [](const sockaddr_storage& a) {
            if (a.ss_family == AF_INET) {
                return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port));
            }
            if (a.ss_family == AF_INET6) {
                return static_cast<int>(ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port));
            }
            return -1;
        };
        // The local port is shared by every client of a listener, so the client's own port tells
        // the connections apart.
        if (port(local) == req.local_port && port(peer) == req.remote_port) {
            return static_cast<int>(fd);
        }
    }
    return -1;
}

// How a body goes out: paced, stalled or reset part way (fault switches).
struct Shaping {
    int64_t bytesPerSecond = 0;
    int64_t stallAfter = -1;
    int64_t stallMs = 600000;
    int64_t resetAfter = -1;
    int fd = -1;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // A member missing from the fault keeps its default. fd is looked up only for a stall or a
    // reset, the two uses of the socket; otherwise it stays -1, and Stall then merely sleeps.
    static Shaping From(const Json::Value& fault, const httplib::Request& req) {
        Shaping s;
        s.bytesPerSecond = fault.get("bytesPerSecond", 0).asInt64();
        s.stallAfter = fault.get("stallAfter", -1).asInt64();
        s.stallMs = fault.get("stallMs", s.stallMs).asInt64();
        s.resetAfter = fault.get("resetAfter", -1).asInt64();
        if (s.stallAfter >= 0 || s.resetAfter >= 0) {
            s.fd = ConnectionFd(req);
        }
        return s;
    }
};

// Waits while nothing is sent: until the client hangs up, the time is over
// or the simulator stops.
void Stall(const Shaping& s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.stallMs);
    while (std::chrono::steady_clock::now() < until && !g_stopping) {
        // With the socket known, poll waits up to 50 ms per round for the client to shut its side
        // (POLLRDHUP), a hang-up or an error. Any of these ends the stall at once, so a client
        // that gives up is noticed promptly.
        if (s.fd >= 0) {
            pollfd p{s.fd, POLLRDHUP, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                return;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Disconnecting a TCP socket with AF_UNSPEC aborts it: the peer gets a reset,
// not the orderly end the library's own close would send.
void Reset(int fd) {
    // Nothing to do when ConnectionFd found no socket; the caller still returns false, so the
    // client gets the library's ordinary close instead of a reset.
    if (fd < 0) {
        return;
    }
    // Linger on with a zero timeout makes the abort discard any unsent data rather than wait for
    // it to drain.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    sockaddr unspec{};
    unspec.sa_family = AF_UNSPEC;
    (void)::connect(fd, &unspec, sizeof(unspec));
}

// Bytes of a body from offset into buf (at most cap); 0 = nothing more.
using BodySource = std::function<size_t(size_t offset, char* buf, size_t cap)>;

// One step of a content provider with the shaping applied; false ends the
// connection.
bool WriteShaped(const BodySource& source, const Shaping& s, size_t offset, int64_t end,
                 httplib::DataSink& sink) {
    // The reset check comes first, so when a stall and a reset sit at the same byte count the
    // connection is reset.
    const auto at = static_cast<int64_t>(offset);
    if (s.resetAfter >= 0 && at >= s.resetAfter) {
        Reset(s.fd);
        return false;
    }
    if (s.stallAfter >= 0 && at >= s.stallAfter) {
        Stall(s);
        return false;
    }
    // Steps are at most 64 KiB and stop short of the next edge. Example: at 0, end 100000,
    // resetAfter 1000 gives cap min(65536, 100000) = 65536, which the edge lowers to 1000. The
    // first write ends exactly at byte 1000, and the next call resets.
    int64_t cap = std::min(int64_t{64} * 1024, end - at);
    for (const int64_t edge : {s.resetAfter, s.stallAfter}) {
        if (edge > at) {
            cap = std::min(cap, edge - at);
        }
    }
    if (s.bytesPerSecond > 0) {
        // Each paced step carries about 50 ms of data (a twentieth of the rate, at least 1 byte)
        // and waits until the offset's due time, offset*1e6/rate µs after start. Example: 2000 B/s
        // gives 100-byte steps, and the step at offset 500 waits until 250 ms after start.
        cap = std::min(cap, std::max<int64_t>(1, s.bytesPerSecond / 20));
        const auto due = s.start + std::chrono::microseconds(at * 1000000 / s.bytesPerSecond);
        while (std::chrono::steady_clock::now() < due && !g_stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::vector<char> buf(static_cast<size_t>(cap));
    // Returns false when the source yields nothing at this offset (end of file, read error) or
    // when the sink refuses the write; either one ends the connection.
    const size_t n = source(offset, buf.data(), buf.size());
    return n > 0 && sink.write(buf.data(), n);
}

// Sends length bytes of source: with a length header, or chunked (noLength);
// sendable < length cuts the body there.
void SendBody(httplib::Response& res, const std::string& type, int64_t length, int64_t sendable,
              const BodySource& source, const Shaping& shaping, bool chunked) {
    // Chunked mode: reaching length ends the body properly with done(). Reaching sendable first
    // returns false with no final chunk, so the client sees an incomplete chunked body.
    if (chunked) {
        res.set_chunked_content_provider(
            type, [source, shaping, length, sendable](size_t offset, httplib::DataSink& sink) {
                if (static_cast<int64_t>(offset) >= length) {
                    sink.done();
                    return true;
                }
                if (static_cast<int64_t>(offset) >= sendable) {
                    return false;
                }
                return WriteShaped(source, shaping, offset, sendable, sink);
            });
        return;
    }
    // The header announces length bytes; once sendable bytes are out, false closes the connection
    // short of that. Example: length 100 and sendable 30 give Content-Length 100, 30 bytes, then a
    // close.
    res.set_content_provider(
        static_cast<size_t>(length), type,
        [source, shaping, sendable](size_t offset, size_t, httplib::DataSink& sink) {
            if (static_cast<int64_t>(offset) >= sendable) {
                return false;  // cut here
            }
            return WriteShaped(source, shaping, offset, sendable, sink);
        });
}

BodySource PaddedSource(cloudsim::PaddedBody body) {
    // Held in a shared_ptr so the returned function and all its copies share one body instead of
    // each holding its own.
    auto b = std::make_shared<cloudsim::PaddedBody>(std::move(body));
    return [b](size_t offset, char* buf, size_t cap) {
        size_t n = 0;
        const uint64_t padEnd = b->head.size() + b->pad;
        // The body is read by offset from three regions in turn: head bytes, then pad spaces, then
        // tail bytes. Example: head 10 and pad 5 make offset 12 yield spaces up to 15, where tail
        // byte 0 starts. A read that spans regions loops once per region.
        while (n < cap && offset + n < b->Size()) {
            const uint64_t at = offset + n;
            if (at < b->head.size()) {
                const size_t k = std::min<size_t>(cap - n, b->head.size() - at);
                std::copy_n(b->head.data() + at, k, buf + n);
                n += k;
            } else if (at < padEnd) {
                const size_t k = std::min<size_t>(cap - n, padEnd - at);
                std::memset(buf + n, ' ', k);
                n += k;
            } else {
                const size_t k = std::min<size_t>(cap - n, b->Size() - at);
                std::copy_n(b->tail.data() + (at - padEnd), k, buf + n);
                n += k;
            }
        }
        return n;
    };
}

// Files below mediaDir, served under prefix ("/media/", "/speech/").
void ServeMedia(const std::string& mediaDir, const char* prefix, const httplib::Request& req,
                httplib::Response& res, const Json::Value& fault) {
    // The ranges are answered here, not by the library, so that the faults
    // (ignore Range, cut) can be made; the request is not const in the server.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The part after the prefix: "/media/clips/a.mp4" gives "clips/a.mp4".
    const std::string rel = req.path.substr(std::strlen(prefix));
    const fs::path relPath(rel);
    // Empty names, absolute paths, any ".." component and an unset folder are all answered 404,
    // like a missing file.
    bool safe = !rel.empty() && !relPath.is_absolute() && !mediaDir.empty();
    for (const auto& part : relPath) {
        safe = safe && part != "..";
    }
    std::error_code ec;
    const fs::path full = fs::path(mediaDir) / relPath;
    if (!safe || !fs::is_regular_file(full, ec)) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    // first and last default to the whole file, and 200 stays unless a parsed Range header is
    // honoured.
    const auto size = static_cast<int64_t>(fs::file_size(full, ec));
    int64_t first = 0;
    int64_t last = size - 1;
    int64_t rFirst = 0;
    int64_t rLast = -1;
    res.status = 200;
    if (!fault["ignoreRange"].asBool() &&
        ParseRange(req.get_header_value("Range"), rFirst, rLast)) {
        if (const int forced = fault.get("rangeStatus", 0).asInt(); forced > 0) {
            res.status = forced;
            if (forced == 416) {
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
            }
            res.set_content(forced == 416 ? "" : "simulated failure", "text/plain");
            return;
        }
        if (rFirst >= size) {
            res.status = 416;
            res.set_header("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        first = rFirst;
        // Example, size 1000: "bytes=900-" gives 900-999, and "bytes=900-5000" is clipped to the
        // same. Both answer 206 with "bytes 900-999/1000" and 100 bytes.
        last = rLast >= 0 ? std::min(rLast, size - 1) : size - 1;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(last) + "/" + std::to_string(size));
    }
    res.set_header("Accept-Ranges", "bytes");
    const int64_t length = last - first + 1;
    // cutAfter counts bytes of this reply's body, not file offsets. With the range above and
    // cutAfter 30, bytes 900-929 go out and then the connection closes.
    const int64_t cut = fault.get("cutAfter", -1).asInt64();
    const int64_t sendable = cut >= 0 ? std::min(cut, length) : length;
    auto file = std::make_shared<std::ifstream>(full, std::ios::binary);
    // The provider gets an offset on each call, so the shared stream is repositioned every time.
    // clear() first resets the end-of-file state that an earlier short read leaves, which would
    // otherwise make seekg fail.
    const BodySource source = [file, first, length](size_t offset, char* buf, size_t cap) {
        const auto at = static_cast<int64_t>(offset);
        if (at >= length) {
            return size_t{0};
        }
        file->clear();
        file->seekg(first + at);
        file->read(buf, static_cast<std::streamsize>(
                            std::min<int64_t>(static_cast<int64_t>(cap), length - at)));
        return static_cast<size_t>(std::max<std::streamsize>(file->gcount(), 0));
    };
    SendBody(res, ContentType(full.string()), length, sendable, source, Shaping::From(fault, req),
             fault["noLength"].asBool());
}

// The result of ParseJson is not checked here; callers test the value's type instead.
Json::Value ParseBody(const std::string& text) {
    Json::Value v;
    kova::ParseJson(text, v);
    return v;
}

void ReplyJson(httplib::Response& res, const Json::Value& v) {
    res.set_content(kova::CompactJson(v), "application/json");
}

void AddControlRoutes(httplib::Server& ctl, cloudsim::Service& service) {
    ctl.Get("/_sim/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true}", "application/json");
    });
    ctl.Get("/_sim/world", [&service](const httplib::Request&, httplib::Response& res) {
        ReplyJson(res, service.World());
    });
    // Only an object replaces the world. Anything else, unparseable text included, answers 400 and
    // leaves the world unchanged.
    ctl.Post("/_sim/world", [&service](const httplib::Request& req, httplib::Response& res) {
        Json::Value v = ParseBody(req.body);
        const bool ok = v.isObject();
        if (ok) {
            service.SetWorld(v);
        }
        res.status = ok ? 200 : 400;
        res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
    });
    ctl.Post("/_sim/set", [&service](const httplib::Request& req, httplib::Response& res) {
        const Json::Value v = ParseBody(req.body);
        const bool ok = v["path"].isString() && service.Set(v["path"].asString(), v["value"]);
        res.status = ok ? 200 : 400;
        res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
    });
    // Unlike the other routes, this one answers 200 even when nothing was removed; the outcome is
    // only in "ok".
    ctl.Post("/_sim/remove", [&service](const httplib::Request& req, httplib::Response& res) {
        const Json::Value v = ParseBody(req.body);
        const bool ok = v["path"].isString() && service.Remove(v["path"].asString());
        res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
    });
    ctl.Post("/_sim/version", [&service](const httplib::Request& req, httplib::Response& res) {
        const Json::Value v = ParseBody(req.body);
        Json::Value version(Json::objectValue);
        // Missing members get defaults: id 1, versionNum 0, url "", and version as the versionNum
        // in text, e.g. {"versionNum":7} gives version "7". The object replaces any earlier
        // "version" whole.
        version["id"] = v.get("id", 1);
        version["softCode"] = "TesvanoVideoPC";
        version["versionNum"] = v.get("versionNum", 0);
        version["version"] = v.get("version", v.get("versionNum", 0).asString());
        version["url"] = v.get("url", "");
        service.Set("version", version);
        service.Set("terminal/softUpdateFlag", "1");
        res.set_content("{\"ok\":true}", "application/json");
    });
    ctl.Get("/_sim/log", [&service](const httplib::Request& req, httplib::Response& res) {
        // Without a "path" query parameter, "" is passed as the filter.
        ReplyJson(res, service.LogEntries(req.get_param_value("path")));
    });
    ctl.Post("/_sim/log/clear", [&service](const httplib::Request&, httplib::Response& res) {
        service.ClearLog();
        res.set_content("{\"ok\":true}", "application/json");
    });
    ctl.Post("/_sim/fault", [&service](const httplib::Request& req, httplib::Response& res) {
        const Json::Value v = ParseBody(req.body);
        // Only a missing path string is refused; a missing or non-object "fault" is still passed
        // on.
        const bool ok = v["path"].isString();
        if (ok) {
            service.SetFault(v["path"].asString(), v["fault"]);
        }
        res.status = ok ? 200 : 400;
        res.set_content(ok ? "{\"ok\":true}" : "{\"ok\":false}", "application/json");
    });
    ctl.Post("/_sim/faults/clear", [&service](const httplib::Request&, httplib::Response& res) {
        service.ClearFaults();
        res.set_content("{\"ok\":true}", "application/json");
    });
    // SIGTERM is blocked in every thread, so kill only queues it for main's sigwait. The handler
    // still returns, and its reply can go out before the servers stop.
    ctl.Post("/_sim/quit", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"ok\":true}", "application/json");
        ::kill(::getpid(), SIGTERM);  // the signal thread stops both servers
    });
}

// A tone of about the time the text takes to say, as MP3 made by sox; a WAV
// tone under the same name when sox is missing (players look at the content).
bool MakeTone(const fs::path& file, double seconds) {
    // A 660 Hz sine of secs seconds, mono at 22050 Hz, with 0.05 s fades; to_string writes six
    // decimals, e.g. 1.25 gives "1.250000".
    const std::string secs = std::to_string(seconds);
    const std::vector<std::string> args = {"sox",  "-q",  "-n",   "-r",          "22050", "-c",
                                           "1",    "-C",  "64",   file.string(), "synth", secs,
                                           "sine", "660", "fade", "0.05",        secs,    "0.05"};
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // sox's output and errors go to /dev/null, so they do not mix with the simulator's own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);  // our stop signals are blocked; sox's must not be
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "sox", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    std::error_code ec;
    // Success needs sox to start and exit with 0, and to leave a non-empty file. Anything else,
    // including posix_spawnp failing because sox is absent, falls back to the WAV written here.
    if (rc == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0 && fs::file_size(file, ec) > 0) {
        return true;
    }
    // The fallback is 16-bit mono PCM at 8000 Hz. Example: 1.25 s gives 10000 samples, a data size
    // of 20000, a RIFF size of 20036, a byte rate of 16000 and a block align of 2.
    const int rate = 8000;
    const auto samples = static_cast<uint32_t>(seconds * rate);
    std::string wav = "RIFF";
    const auto put32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto put16 = [&wav](uint16_t v) {
        wav += static_cast<char>(v & 0xFF);
        wav += static_cast<char>(v >> 8);
    };
    // Header fields are little endian in RIFF order: the chunk size is 36 + data size, then the
    // "fmt " length 16, format 1 (PCM), 1 channel, the rate, byte rate, block align and bits per
    // sample.
    put32(36 + samples * 2);
    wav += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav += "data";
    put32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        // An amplitude of 8000 is about a quarter of 16-bit full scale.
        put16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 660 * i / rate))));
    }
    // The WAV bytes are stored under the requested ".mp3" name; ContentType recognises RIFF/WAVE
    // and serves them as audio/wav.
    return kova::WriteFileAtomic(file, wav);
}

cloudsim::Service::SpeechMaker SpeechMaker(const std::string& speechDir) {
    // The counter is shared by all copies of the maker and is incremented atomically, so each text
    // gets a new name (tts1.mp3, tts2.mp3, ...), even across concurrent requests.
    auto serial = std::make_shared<std::atomic<int>>(0);
    return [speechDir, serial](const std::string& text) -> std::string {
        // Characters, not bytes: a UTF-8 lead byte starts each one.
        const auto chars = std::count_if(text.begin(), text.end(), [](char c) {
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        // Example: "Hello" has 5 characters, giving 0.5 + 0.75 = 1.25 s. 50 or more characters
        // reach the 8 s cap, and empty text gets the 0.5 s floor.
        const double seconds = std::clamp(0.5 + 0.15 * static_cast<double>(chars), 0.5, 8.0);
        const std::string name = "tts" + std::to_string(++*serial) + ".mp3";
        // The path is served by the "/speech/" route; "" tells the caller that no tone could be
        // written.
        return MakeTone(fs::path(speechDir) / name, seconds) ? "/speech/" + name : "";
    };
}

void AddServiceRoutes(httplib::Server& srv, cloudsim::Service& service, const std::string& mediaDir,
                      const std::string& speechDir) {
    // One handler serves every GET and POST on the service port: it takes the fault, waits out any
    // delay, builds the reply, then logs.
    const auto handler = [&service, mediaDir, speechDir](const httplib::Request& req,
                                                         httplib::Response& res) {
        // Taken once, before anything else, so a single fault governs both the delay and the reply
        // of this request.
        const Json::Value fault = service.TakeFault(req.path);
        const int delayMs = fault.get("delayMs", 0).asInt();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
        // The delay runs in 5 ms steps and ends early once stopping begins.
        while (std::chrono::steady_clock::now() < until && !g_stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Json::Value form(Json::objectValue);
        const auto q = req.target.find('?');
        // The query is logged raw, as sent, while the form below holds the parsed parameters.
        const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
        // Query parameters come first, then body fields, so a name present in both keeps the
        // body's value.
        for (const auto& [k, v] : req.params) {
            form[k] = v;
        }
        const Json::Value bodyForm = cloudsim::ParseForm(req.body);
        for (const auto& name : bodyForm.getMemberNames()) {
            form[name] = bodyForm[name];
        }
        // Precedence: refuse beats a forced status, and a status beats everything else, so the
        // media and API switches apply only when neither is set.
        if (fault["refuse"].asBool()) {
            Drop(res);
        } else if (fault.get("status", 0).asInt() > 0) {
            res.status = fault["status"].asInt();
            res.set_content("simulated failure", "text/plain");
        } else if (req.path.rfind("/media/", 0) == 0) {
            ServeMedia(mediaDir, "/media/", req, res, fault);
        } else if (req.path.rfind("/speech/", 0) == 0) {
            ServeMedia(speechDir, "/speech/", req, res, fault);
        } else {
            cloudsim::Reply reply = service.Answer(req.path, form);
            // malformedJson wins over wrongTypes. bodyHex then replaces the body, or keeps it when
            // the hex does not decode (value_or). Nesting comes last and also applies to a hex
            // body.
            if (fault["malformedJson"].asBool()) {
                reply.body = cloudsim::MalformedJson(reply.body);
            } else if (fault["wrongTypes"].asBool()) {
                reply.body = cloudsim::WrongTypes(reply.body);
            }
            if (fault.isMember("bodyHex")) {
                reply.body = cloudsim::FromHex(fault["bodyHex"].asString()).value_or(reply.body);
            }
            if (const int depth = fault.get("nestDepth", 0).asInt(); depth > 0) {
                reply.body = cloudsim::NestData(reply.body, depth);
            }
            res.status = reply.status;
            // Only a 200 reply is labelled JSON; any other status from Answer goes out as
            // text/plain.
            const char* type = reply.status == 200 ? "application/json" : "text/plain";
            const Shaping shaping = Shaping::From(fault, req);
            const auto padTo = fault.get("padTo", 0).asUInt64();
            // Pacing, a stall, a reset, padding or noLength routes the body through a content
            // provider; otherwise it goes out whole with set_content.
            const bool shaped = shaping.bytesPerSecond > 0 || shaping.stallAfter >= 0 ||
                                shaping.resetAfter >= 0 || padTo > 0;
            if (shaped || fault["noLength"].asBool()) {
                const cloudsim::PaddedBody padded = cloudsim::PadTo(reply.body, padTo);
                const auto length = static_cast<int64_t>(padded.Size());
                // length is also passed as sendable, so cutAfter never shortens an API reply; only
                // a stall or reset ends one early.
                SendBody(res, type, length, length, PaddedSource(padded), shaping,
                         fault["noLength"].asBool());
            } else {
                res.set_content(reply.body, type);
            }
        }
        // The entry is written as the handler ends, while a content-provider body is still to be
        // sent, so a paced or stalled reply shows in the log before its body is done.
        Json::Value entry(Json::objectValue);
        entry["method"] = req.method;
        entry["path"] = req.path;
        entry["query"] = query;
        entry["body"] = req.body;
        entry["form"] = form;
        entry["range"] = req.get_header_value("Range");
        entry["contentType"] = req.get_header_value("Content-Type");
        entry["userAgent"] = req.get_header_value("User-Agent");
        entry["cacheControl"] = req.get_header_value("Cache-Control");
        entry["timeMs"] = static_cast<Json::Int64>(service.NowMs());
        // A refused request logs status 0, since no reply was made.
        entry["status"] = fault["refuse"].asBool() ? 0 : res.status;
        if (const int64_t playTime = cloudsim::PlayTimeOf(form); playTime >= 0) {
            entry["playTime"] = static_cast<Json::Int64>(playTime);
        }
        service.Log(entry);
    };
    srv.Get(".*", handler);
    srv.Post(".*", handler);
}

void Configure(httplib::Server& s) {
    // Short keep-alive so a stop does not wait on idle client connections.
    s.set_keep_alive_timeout(1);
    // Five-second read and write timeouts bound how long one socket operation may wait on a
    // client.
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::cerr << "usage: cloudsim [--world FILE] [--media DIR] [--speech-dir DIR] [--host H] "
                     "[--port N] "
                     "[--control-port N] [--port-file FILE] [--cert PEM --key PEM] "
                     "[--parent-pid P]\n";
        return 2;
    }
    // The build supplies the default world path. The world must parse as a JSON object, or the
    // simulator exits with 1.
    if (opt.world.empty()) {
        opt.world = KOVA_CLOUDSIM_DEFAULT_WORLD;
    }
    Json::Value world;
    if (!kova::ReadJsonFile(opt.world, world) || !world.isObject()) {
        std::cerr << "cloudsim: cannot read world " << opt.world << "\n";
        return 1;
    }

    // Signals go to one waiting thread only, so stopping never races a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before any thread starts, so every server thread inherits the mask and only the
    // sigwait below takes SIGTERM or SIGINT.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    (void)signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply must not end the simulator

    cloudsim::Service service(world);
    std::unique_ptr<httplib::Server> srv;
    // --cert alone selects TLS; the key path is passed on as given.
    const bool tls = !opt.cert.empty();
    if (tls) {
        srv = std::make_unique<httplib::SSLServer>(opt.cert.c_str(), opt.key.c_str());
        if (!srv->is_valid()) {
            std::cerr << "cloudsim: cannot load certificate " << opt.cert << "\n";
            return 1;
        }
    } else {
        srv = std::make_unique<httplib::Server>();
    }
    httplib::Server ctl;
    Configure(*srv);
    Configure(ctl);
    // Speech files are made per request; without a folder given, in one of
    // our own that goes with us.
    std::string ownSpeechDir;
    if (opt.speechDir.empty()) {
        // mkdtemp replaces XXXXXX with a unique suffix in place. If it fails, no speech maker is
        // set.
        std::string pattern = (fs::temp_directory_path() / "cloudsim-speech-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            ownSpeechDir = opt.speechDir = pattern;
        }
    } else {
        std::error_code ec;
        // A folder that was given is created when missing; errors are ignored, and the folder is
        // kept at exit.
        fs::create_directories(opt.speechDir, ec);
    }
    if (!opt.speechDir.empty()) {
        service.SetSpeechMaker(SpeechMaker(opt.speechDir));
    }
    AddServiceRoutes(*srv, service, opt.media, opt.speechDir);
    AddControlRoutes(ctl, service);

    // bind_to_any_port returns the port it picked. A fixed port that fails to bind becomes -1, and
    // either failure exits with 1 before anything is served.
    const int port = opt.port == 0 ? srv->bind_to_any_port(opt.host)
                                   : (srv->bind_to_port(opt.host, opt.port) ? opt.port : -1);
    const int controlPort =
        opt.controlPort == 0 ? ctl.bind_to_any_port(opt.host)
                             : (ctl.bind_to_port(opt.host, opt.controlPort) ? opt.controlPort : -1);
    if (port <= 0 || controlPort <= 0) {
        std::cerr << "cloudsim: cannot bind " << opt.host << "\n";
        return 1;
    }
    const std::string host =
        opt.host.find(':') != std::string::npos ? "[" + opt.host + "]" : opt.host;
    service.SetBase(std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(port),
                    opt.host, port);

    // listen_after_bind blocks until stop(), so each server gets its own thread while main waits
    // for a signal.
    std::thread serviceThread([&] { srv->listen_after_bind(); });
    std::thread controlThread([&] { ctl.listen_after_bind(); });
    // Both sockets already listen (bind does that), so clients may connect now.

    if (!opt.portFile.empty()) {
        Json::Value ports(Json::objectValue);
        ports["port"] = port;
        ports["controlPort"] = controlPort;
        // The port file also carries the simulator's pid.
        ports["pid"] = static_cast<int>(::getpid());
        kova::WriteFileAtomic(opt.portFile, kova::CompactJson(ports));
    }
    std::cout << "cloudsim listening on " << opt.host << " port " << port << " control port "
              << controlPort << (tls ? " (TLS)" : "") << std::endl;

    // A test that dies (crash, ctest time-out) must not leave its simulator
    // behind: stop when the process that started us is gone.
    std::thread parentWatch;
    if (opt.parentPid > 0) {
        parentWatch = std::thread([&opt] {
            while (!g_stopping) {
                // When the starting process dies, the simulator gets a new parent, so getppid no
                // longer matches. The check runs every 100 ms and stops everything through the
                // same SIGTERM path as /_sim/quit.
                if (::getppid() != opt.parentPid) {
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    int sig = 0;
    sigwait(&stopSignals, &sig);
    // Set before the servers stop, so that running delays, stalls and pacing loops end and their
    // handlers free the worker threads that stop() waits for.
    g_stopping = true;
    srv->stop();
    ctl.stop();
    serviceThread.join();
    controlThread.join();
    // The watch loop sees g_stopping within 100 ms and returns, so this join does not hang.
    if (parentWatch.joinable()) {
        parentWatch.join();
    }
    // Only a folder this process made is removed; a --speech-dir folder keeps its tones.
    if (!ownSpeechDir.empty()) {
        std::error_code ec;
        fs::remove_all(ownSpeechDir, ec);
    }
    std::cout << "cloudsim stopped" << std::endl;
    return 0;
}
