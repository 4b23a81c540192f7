// The simulator's routes as the later parts rely on them: reply shapes, world
// changes made by requests and by the control API, the log and the faults.
#include "CloudSim.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <functional>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "comm/HTTPTransact.h"

namespace kova {
namespace {

using test::CloudSim;
using test::CloudSimFault;

// One connect attempt with a half-second connect limit and a two-second stall limit, so a dead
// simulator fails a test quickly; 0 bytes per second is how these tests ask for no cap.
HttpSettings Fast() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    s.connectAttempts = 1;
    s.stallTimeout = std::chrono::milliseconds(2000);
    s.maxBytesPerSecond = 0;
    return s;
}

// Each test gets its own simulator built with no options; SetUp stops the test at once if that
// simulator did not start.
class CloudSimTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.running()); }

    // Posts and parses; a null value when the reply is not JSON.
    Json::Value Post(const std::string& path, const std::string& body, int* status = nullptr) {
        // Each post builds its own HTTPTransact on the simulator's host and port; a failed open is
        // recorded as a test failure, but the post is still tried.
        HTTPTransact http(Fast());
        EXPECT_TRUE(http.OpenHttp(sim.host(), sim.port()));
        std::string reply;
        // PostHttp fills the reply text and returns the HTTP status, which is handed back only
        // when the caller passed somewhere to put it.
        const int s = http.PostHttp(reply, body, path);
        if (status != nullptr) {
            *status = s;
        }
        Json::Value v;
        // The parse result is ignored on purpose: a reply that is not JSON leaves v null, which
        // the tests check with isNull or isObject.
        ParseJson(reply, v);
        return v;
    }

    CloudSim sim;
};

// One row per route: the path and form body to post, and a check run on the parsed reply together
// with the simulator's base URL.
struct RouteCase {
    const char* path;
    const char* body;
    std::function<void(const Json::Value& reply, const std::string& base)> check;
};

TEST_F(CloudSimTest, RoutesAnswerInTheShapesTheTerminalReads) {
    const std::string base = sim.baseUrl();
    const RouteCase cases[] = {
        {"/api/terminal/init", "softVersion=100&hardVersion=1.0.0.0",
         [](const Json::Value& r, const std::string& b) {
             // The distribution request: identity and addresses, no status record.
             EXPECT_EQ(r["data"]["code"].asString(), "100001ABCDEF");
             EXPECT_GT(r["data"]["systemTime"].asInt64(), 0);
             EXPECT_EQ("http://" + r["data"]["serverIp"].asString(), b);
             // Without an id, init carries no trs record; the next row sends id=100001 and gets
             // one.
             EXPECT_FALSE(r["data"].isMember("trs"));
         }},
        {"/api/terminal/init", "id=100001&softVersion=100&hardVersion=1.0.0.0",
         [](const Json::Value& r, const std::string&) {
             // Plan 1001 is the same plan that planwhole answers for further down and that
             // statusex reports before any change.
             EXPECT_EQ(r["data"]["trs"]["planId"].asInt64(), 1001);
             EXPECT_TRUE(r["data"]["seamlessaudioswitchtime"].isString());
         }},
        {"/api/terminal/statusex", "id=100001",
         [](const Json::Value& r, const std::string&) {
             EXPECT_TRUE(r["data"]["terminalId"].isIntegral());
             EXPECT_TRUE(r["data"]["playModel"].isString());
             EXPECT_TRUE(r["data"]["volume"].isIntegral());
         }},
        {"/api/terminal/planwhole", "planId=1001",
         [](const Json::Value& r, const std::string& b) {
             EXPECT_EQ(r["resultcode"].asString(), "1");
             EXPECT_EQ(r["plan"]["data"]["scheIds"].size(), 2u);
             EXPECT_TRUE(r["plan"]["fileSize"].isString());
             // The schedule's items sit under the literal key "scheId=5011", beside the plan, each
             // block with its own resultcode.
             const Json::Value& items = r["scheId=5011"]["data"];
             ASSERT_EQ(items.size(), 2u);
             EXPECT_EQ(r["scheId=5011"]["resultcode"].asString(), "1");
             // Media addresses come back absolute: the base, then /media/, then the file name.
             EXPECT_EQ(items[0]["musicUrl"].asString(), b + "/media/song1.mp3");
         }},
        {"/api/terminal/planwhole", "planId=999",
         [](const Json::Value& r, const std::string&) {
             // An unknown plan gets resultcode "0" inside a normal reply; the loop still expects
             // HTTP status 200.
             EXPECT_EQ(r["resultcode"].asString(), "0");
         }},
        {"api/terminal/adplan", "adplanId=2001",
         [](const Json::Value& r, const std::string&) {
             // This row's path has no leading slash and the route is still found; both ad ids come
             // back joined by a semicolon in one string.
             EXPECT_EQ(r["data"]["adinfoIds"][0].asString(), "8001;8002");
         }},
        {"/api/terminal/pushlist", "id=100001",
         [](const Json::Value& r, const std::string&) {
             ASSERT_TRUE(r["data"].isArray());
             EXPECT_EQ(r["data"][0]["type"].asString(), "1");
         }},
        {"/api/songshee/list", "terminalId=100001&type=5&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"][0]["id"].asInt64(), 301);
             // total is checked to be a string, not a number.
             EXPECT_TRUE(r["data"][0]["total"].isString());
         }},
        {"/api/songshee/songlist", "id=301&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) { EXPECT_EQ(r["data"].size(), 2u); }},
        {"api/song/texttospeech", "token=t&name=callstation&text=A12",
         [](const Json::Value& r, const std::string& b) {
             // With the world's tts entry in place, speech answers this one media address; a later
             // test removes the entry to get a file per request.
             EXPECT_EQ(r["data"].asString(), b + "/media/tts.mp3");
         }},
        {"/api/voxlink/channel", "id=100001",
         [](const Json::Value& r, const std::string&) { EXPECT_TRUE(r["data"].isObject()); }},
        {"/api/group/listByTerminalId", "terminalId=100001&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"][0]["groupName"].asString(), "Demo Group");
         }},
        {"/api/terminal/lastversion", "softCode=TesvanoVideoPC&id=100001",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["resultcode"].asString(), "0");  // nothing published yet
         }},
        {"/api/terminal/play", "dataId=7001&terminalId=100001&playType=0&dataType=1&playOnline=0",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["resultcode"].asString(), "1");
         }},
    };
    // Each row runs under a trace naming its path and body, so a failing check says which route
    // failed; a reply that is not an object stops the test before check indexes into it.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        int status = 0;
        const Json::Value reply = Post(c.path, c.body, &status);
        EXPECT_EQ(status, 200);
        ASSERT_TRUE(reply.isObject());
        c.check(reply, base);
    }
}

// The same report is sent three times: with a numeric playTime, with a malformed one, and with
// none.
TEST_F(CloudSimTest, APlayReportsPlayTimeIsTakenAndLoggedOrRefusedWhenNoNumber) {
    const std::string report = "dataId=7001&terminalId=100001&playType=0&dataType=2&playOnline=0";
    // An all-digit playTime is accepted and kept as a number.
    EXPECT_EQ(Post("/api/terminal/play", report + "&playTime=1765700000")["resultcode"].asString(),
              "1");
    // "12x" is refused with this message, yet the request still goes into the log, with playTime
    // -1.
    EXPECT_EQ(Post("/api/terminal/play", report + "&playTime=12x")["message"].asString(),
              "bad playTime");
    Post("/api/terminal/play", report);
    // The log keeps every play request in arrival order, refused ones included; -1 marks a request
    // where no number was taken.
    const auto plays = sim.Requests("/api/terminal/play");
    ASSERT_EQ(plays.size(), 3U);
    EXPECT_EQ(plays[0].playTime, 1765700000);
    EXPECT_EQ(plays[1].playTime, -1);
    EXPECT_EQ(plays[2].playTime, -1) << "the described report has none";
}

// Changes made through the control API (Set, PublishVersion) show in the very next replies, and
// some requests change the world themselves.
TEST_F(CloudSimTest, WorldChangesShowInTheNextReplies) {
    ASSERT_TRUE(sim.Set("terminal/planId", 1002));
    ASSERT_TRUE(sim.Set("terminal/playCmd", "3"));
    // Publishing version 106 with a media address turns softUpdateFlag to "1" in statusex and is
    // exactly what lastversion returns.
    ASSERT_TRUE(sim.PublishVersion(106, sim.MediaUrl("KOVA_Update.zip")));
    Json::Value status = Post("/api/terminal/statusex", "id=100001");
    EXPECT_EQ(status["data"]["planId"].asInt64(), 1002);
    EXPECT_EQ(status["data"]["playCmd"].asString(), "3");
    EXPECT_EQ(status["data"]["softUpdateFlag"].asString(), "1");
    // The id here is 1, not 100001, and the published version is still returned.
    const Json::Value version = Post("/api/terminal/lastversion", "softCode=TesvanoVideoPC&id=1");
    EXPECT_EQ(version["data"]["versionNum"].asInt(), 106);
    EXPECT_EQ(version["data"]["url"].asString(), sim.MediaUrl("KOVA_Update.zip"));

    // The helper links confirm a play command; the service then clears it.
    Post("/api/terminal/playcmdreset", "id=100001");
    EXPECT_EQ(Post("/api/terminal/statusex", "id=100001")["data"]["playCmd"].asString(), "");

    // A command appended to the shop name goes away when the terminal logs in
    // again with the bare name.
    ASSERT_TRUE(sim.Set("terminal/shopname", "Demo Shop&restart"));
    // statusex with id=1 still returns the shop name set for the terminal, command suffix
    // included.
    EXPECT_EQ(Post("/api/terminal/statusex", "id=1")["data"]["shopname"].asString(),
              "Demo Shop&restart");
    // Logging in with the bare name replaces the stored "Demo Shop&restart", which removes the
    // command.
    const Json::Value login = Post("/api/terminal/login", "id=100001&code=C&shopName=Demo Shop");
    EXPECT_EQ(login["resultcode"].asString(), "1");
    EXPECT_EQ(Post("/api/terminal/statusex", "id=1")["data"]["shopname"].asString(), "Demo Shop");

    // refusals maps a path to a message; a request to that path then gets resultcode "0" and that
    // message. The immediately called lambda builds the map in place.
    ASSERT_TRUE(sim.Set("refusals", [] {
        Json::Value r;
        r["/api/terminal/register"] = "name taken";
        return r;
    }()));
    const Json::Value reg = Post("/api/terminal/register", "code=C&shopName=X");
    EXPECT_EQ(reg["resultcode"].asString(), "0");
    EXPECT_EQ(reg["message"].asString(), "name taken");
}

TEST_F(CloudSimTest, LogRecordsFormFieldsInOrder) {
    // Clearing the log first makes these two posts its only entries.
    ASSERT_TRUE(sim.ClearRequests());
    // The body mixes escapes: a UTF-8 é, %20 for a space, %26 for an ampersand that is decoded
    // only after the body is split on &, a bad escape %zz, and a volume.
    Post("/api/terminal/register", "code=C1&shopName=Caf%C3%A9%20%26%20Bar&bad=%zz&volume=7");
    Post("/api/terminal/statusex", "id=5");
    // Requests with no path returns every logged request, oldest first.
    const auto all = sim.Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, "/api/terminal/register");
    EXPECT_EQ(all[0].form["shopName"].asString(), "Café & Bar");
    EXPECT_EQ(all[0].form["bad"].asString(), "%zz");  // not decodable: kept
    // Times are in milliseconds, and two quick posts can share one, hence less-or-equal.
    EXPECT_LE(all[0].timeMs, all[1].timeMs);
    EXPECT_EQ(sim.Requests("/api/terminal/statusex").size(), 1u);
    // Registering stores the name (decoded) and the volume sent.
    const Json::Value status = Post("/api/terminal/statusex", "id=5");
    EXPECT_EQ(status["data"]["shopname"].asString(), "Café & Bar");
    EXPECT_EQ(status["data"]["volume"].asInt(), 7);
}

TEST_F(CloudSimTest, FaultsHitTheirPathAndClear) {
    CloudSimFault wrong;
    // wrongTypes swaps value types: text fields come back as numbers and numbers as text, as the
    // checks below show.
    wrong.wrongTypes = true;
    wrong.times = 1;
    ASSERT_TRUE(sim.SetFault("/api/terminal/statusex", wrong));
    Json::Value r = Post("/api/terminal/statusex", "id=1");
    EXPECT_TRUE(r["resultcode"].isIntegral());
    EXPECT_TRUE(r["data"]["terminalId"].isString());
    EXPECT_TRUE(r["data"]["shopname"].isIntegral());
    // times = 1: the next reply is right again.
    EXPECT_TRUE(Post("/api/terminal/statusex", "id=1")["resultcode"].isString());

    CloudSimFault malformed;
    malformed.malformedJson = true;
    // "*" applies the fault to every path, pushlist included.
    ASSERT_TRUE(sim.SetFault("*", malformed));
    int status = 0;
    // A malformed body still arrives with status 200; it is Post's parse that fails and yields
    // null.
    EXPECT_TRUE(Post("/api/terminal/pushlist", "id=1", &status).isNull());
    EXPECT_EQ(status, 200);
    // ClearFaults removes the wildcard fault as well, so pushlist parses again.
    ASSERT_TRUE(sim.ClearFaults());
    EXPECT_TRUE(Post("/api/terminal/pushlist", "id=1").isObject());
}

TEST_F(CloudSimTest, SpeechWithoutAFixedAddressMakesAFilePerRequest) {
    // With the world's tts entry removed, each speech request makes a new file under /speech/.
    ASSERT_TRUE(sim.Remove("tts"));
    const std::string base = sim.baseUrl();
    std::vector<std::string> paths;
    // The first text is percent-encoded; the log below shows the decoded form the service
    // received.
    for (const char* text : {"text=%E8%AF%B7A1", "text=B2"}) {
        const Json::Value r = Post("api/song/texttospeech", std::string("token=t&") + text);
        const std::string url = r["data"].asString();
        // rfind with position 0 tests that the URL starts with base + "/speech/"; the kept path
        // drops the base so it can be fetched on an opened connection.
        ASSERT_EQ(url.rfind(base + "/speech/", 0), 0u) << url;
        paths.push_back(url.substr(base.size()));
    }
    // Two requests give two distinct files.
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(sim.Requests("/api/song/texttospeech")[0].form["text"].asString(), "请A1");
    test::TempDir out;
    HTTPTransact http(Fast());
    ASSERT_TRUE(http.OpenHttp(sim.host(), sim.port()));
    const std::string local = (out.path() / "speech.mp3").string();
    // The made file downloads like any media file; more than 100 bytes shows something real was
    // written.
    ASSERT_EQ(http.DownLoadFileHttp(paths[0], local), 200);
    EXPECT_GT(out.Read("speech.mp3").size(), 100u);

    // The maker failing (no folder for it) answers a refusal.
    cloudsim::Service service(Json::Value(Json::objectValue));
    std::string spoken;
    // Returning an empty string counts as the maker failing; the lambda also records the text it
    // was handed, which must be the form's text.
    service.SetSpeechMaker([&spoken](const std::string& text) {
        spoken = text;
        return std::string();
    });
    Json::Value form;
    form["text"] = "C3";
    Json::Value reply;
    ASSERT_TRUE(ParseJson(service.Answer("/api/song/texttospeech", form).body, reply));
    EXPECT_EQ(reply["resultcode"].asString(), "0");
    EXPECT_EQ(spoken, "C3");
}

TEST(CloudSimMedia, RangesAndUnsafeNames) {
    test::TempDir root;
    root.Write("pub/a.bin", "0123456789");
    root.Write("secret.txt", "secret");
    test::CloudSimOptions o;
    // Only the pub folder is served; secret.txt sits one level above it.
    o.mediaDir = (root.path() / "pub").string();
    CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    test::TempDir out;
    const std::string local = (out.path() / "a.bin").string();

    HTTPTransact http(Fast());
    ASSERT_TRUE(http.OpenHttp(sim.host(), sim.port()));
    // A partial file with the _qx suffix holding the first 4 bytes makes the music download ask
    // for the rest with a Range, which the server answers with 206.
    out.Write("a.bin_qx", "0123");
    EXPECT_EQ(http.DownLoadFileHttp_Music("/media/a.bin", local), 200);
    EXPECT_EQ(out.Read("a.bin"), "0123456789");
    auto log = sim.Requests("/media/a.bin");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 206);

    // A partial holding all 10 bytes asks for a range starting past the end; the server answers
    // 416 and the download still ends as 200.
    out.Write("b.bin_qx", "0123456789");
    EXPECT_EQ(http.DownLoadFileHttp_Music("/media/a.bin", (out.path() / "b.bin").string()), 200);
    log = sim.Requests("/media/a.bin");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].status, 416);

    // Both escaped forms of ".." are answered 404, so no name leaves the media folder to reach
    // secret.txt.
    EXPECT_EQ(http.DownLoadFileHttp("/media/..%2Fsecret.txt", (out.path() / "s").string()), 404);
    EXPECT_EQ(http.DownLoadFileHttp("/media/%2E%2E/secret.txt", (out.path() / "s").string()), 404);
}

// A bare HTTP/1.0 exchange, so that how the reply ends (orderly, reset) shows.
struct RawReply {
    std::string head;
    std::string body;
    int endErrno = 0;  // errno of the read that ended it; 0 for an orderly end
    std::chrono::milliseconds took{0};
};

// Opens a blocking loopback socket, sends the request and reads until the peer closes or a read
// fails; the 10-second receive limit keeps a silent server from hanging the test.
RawReply RawGet(int port, const std::string& request) {
    RawReply r;
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // A failed connect or send returns an empty reply carrying that errno; MSG_NOSIGNAL keeps a
    // closed peer from raising SIGPIPE.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        r.endErrno = errno;
        ::close(fd);
        return r;
    }
    std::string all;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        // A read error such as ECONNRESET, or EAGAIN once the 10 s limit passes, ends the read and
        // is kept in endErrno.
        if (n < 0) {
            r.endErrno = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    // Head and body are split at the first blank line; with no blank line, substr up to npos makes
    // the whole text the head and the body is empty.
    const size_t split = all.find("\r\n\r\n");
    r.head = all.substr(0, split);
    r.body = split == std::string::npos ? "" : all.substr(split + 4);
    // took counts from before the connect, so it covers the whole exchange.
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return r;
}

std::string Get(const std::string& path, const std::string& extra = "") {
    // An HTTP/1.0 request, so the reply ends with the connection closing and RawGet's read loop
    // finishes; extra holds further header lines, each ending in CRLF, placed before the closing
    // blank line.
    return "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

TEST(CloudSimShaping, BodiesArePacedStalledResetOrReplaced) {
    test::TempDir media;
    media.Write("big.bin", std::string(40000, 'x'));
    test::CloudSimOptions o;
    o.mediaDir = media.str();
    CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        const char* path;
        CloudSimFault fault;
        std::string extraHeaders;
        std::function<void(const RawReply&)> check;
    };
    CloudSimFault paced;
    // 40000 bytes at 40000 bytes per second should take about a second; the check allows anything
    // from 800 ms up.
    paced.bytesPerSecond = 40000;
    CloudSimFault stalled;
    // After 1000 bytes the server stays silent for 1500 ms and then closes; the check allows 1400
    // ms.
    stalled.stallAfter = 1000;
    stalled.stallMs = 1500;
    CloudSimFault reset;
    // The connection is reset after at most 5000 body bytes, which RawGet sees as ECONNRESET.
    reset.resetAfter = 5000;
    CloudSimFault range416;
    // A request that carries a Range gets 416, with the file size in Content-Range.
    range416.rangeStatus = 416;
    CloudSimFault padded;
    // The statusex body is padded to exactly 3000000 bytes and must still parse to the same data.
    padded.padTo = 3000000;
    CloudSimFault nested;
    // data is wrapped in 10000 arrays; pushlist's own list adds one more bracket, giving the 10001
    // counted.
    nested.nestDepth = 10000;
    CloudSimFault hex;
    // bodyHex replaces the whole body with the bytes written in hex, compared against the literal
    // below.
    hex.bodyHex = "7b22ff227d";
    const Case cases[] = {
        {"paced", "/media/big.bin", paced, "",
         [](const RawReply& r) {
             EXPECT_EQ(r.body.size(), 40000u);
             EXPECT_GE(r.took, milliseconds(800));
         }},
        {"stalled", "/media/big.bin", stalled, "",
         [](const RawReply& r) {
             EXPECT_EQ(r.body.size(), 1000u);  // then nothing, then closed
             EXPECT_GE(r.took, milliseconds(1400));
         }},
        {"reset", "/media/big.bin", reset, "",
         [](const RawReply& r) {
             EXPECT_LE(r.body.size(), 5000u);
             EXPECT_EQ(r.endErrno, ECONNRESET);
         }},
        {"416 to a range", "/media/big.bin", range416, "Range: bytes=0-\r\n",
         [](const RawReply& r) {
             EXPECT_NE(r.head.find(" 416 "), std::string::npos) << r.head;
             EXPECT_NE(r.head.find("Content-Range: bytes */40000"), std::string::npos);
         }},
        {"padded", "/api/terminal/statusex", padded, "",
         [](const RawReply& r) {
             ASSERT_EQ(r.body.size(), 3000000u);
             Json::Value v;
             ASSERT_TRUE(ParseJson(r.body, v));
             EXPECT_EQ(v["data"]["terminalId"].asInt64(), 100001);
         }},
        {"nested", "/api/terminal/pushlist", nested, "",
         [](const RawReply& r) {
             EXPECT_TRUE(r.body.starts_with(R"({"message":"","resultcode":"1","data":[[[)"))
                 << r.body.substr(0, 60);
             EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '['), 10001);  // + the list
         }},
        {"raw bytes", "/api/terminal/pushlist", hex, "",
         [](const RawReply& r) { EXPECT_EQ(r.body, "{\"\xff\"}"); }},
    };
    // Each row sets its fault, makes one raw request and clears all faults, so no fault carries
    // over into the next row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.SetFault(c.path, c.fault));
        c.check(RawGet(sim.port(), Get(c.path, c.extraHeaders)));
        ASSERT_TRUE(sim.ClearFaults());
    }
}

TEST(CloudSimShaping, NestAndPadKeepTheReplyReadable) {
    Json::Value v;
    // NestData wraps the value of data in the given number of arrays, here 3, and leaves the other
    // keys as they are.
    ASSERT_TRUE(ParseJson(cloudsim::NestData(R"({"resultcode":"1","data":{"a":1}})", 3), v));
    EXPECT_EQ(v["data"][0][0][0]["a"].asInt(), 1);
    EXPECT_EQ(v["resultcode"].asString(), "1");
    // Text that is not JSON is wrapped whole: 2 levels turn "oops" into "[[oops]]".
    EXPECT_EQ(cloudsim::NestData("oops", 2), "[[oops]]");

    // PadTo splits the text into head, a count of spaces and tail whose total Size is the target,
    // so head plus spaces plus tail still parses to the same value.
    const auto p = cloudsim::PadTo(R"({"a":1})", 100);
    EXPECT_EQ(p.Size(), 100u);
    ASSERT_TRUE(ParseJson(p.head + std::string(p.pad, ' ') + p.tail, v));
    EXPECT_EQ(v["a"].asInt(), 1);
    // For "[1]" and a target of 10, the three characters come first and seven spaces follow.
    EXPECT_EQ(cloudsim::PadTo("[1]", 10).head + std::string(cloudsim::PadTo("[1]", 10).pad, ' '),
              "[1]       ");
    EXPECT_EQ(cloudsim::PadTo(R"({"a":1})", 3).Size(), 7u);  // already longer: as it is

    // Each pair of hex digits becomes one byte, zero bytes included; a non-hex digit or an odd
    // digit count gives no value.
    EXPECT_EQ(cloudsim::FromHex("41ff00"), std::string("A\xff\0", 3));
    EXPECT_FALSE(cloudsim::FromHex("4g").has_value());
    EXPECT_FALSE(cloudsim::FromHex("414").has_value());
}

TEST(CloudSimForm, ParseFormTolerates) {
    const Json::Value f = cloudsim::ParseForm("a=1&b=%41%42&c=%4&d&=x&e=1+2&a=3");
    // A repeated key keeps its last value: a=3, not 1.
    EXPECT_EQ(f["a"].asString(), "3");
    EXPECT_EQ(f["b"].asString(), "AB");
    // The short escape "%4" is kept as written, while "d" with no "=" gets empty text.
    EXPECT_EQ(f["c"].asString(), "%4");
    EXPECT_EQ(f["d"].asString(), "");
    EXPECT_EQ(f["e"].asString(), "1+2");  // the terminal does not encode: "+" is itself
    EXPECT_TRUE(cloudsim::ParseForm("").empty());
}

TEST(CloudSimStart, BadWorldFileFailsToStart) {
    test::TempDir dir;
    test::CloudSimOptions o;
    // Write returns the written file's path; a world file that does not parse leaves running()
    // false.
    o.worldFile = dir.Write("world.json", "{ not json").string();
    CloudSim sim(o);
    EXPECT_FALSE(sim.running());
}

}  // namespace
}  // namespace kova
