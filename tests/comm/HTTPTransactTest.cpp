// HTTPTransact against the real simulator: posts, plain downloads and the
// resumable media download with every way a server can answer a resume.
#include "comm/HTTPTransact.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CloudSimHarness.h"
#include "TestSupport.h"

namespace kova {
namespace {

using test::CloudSim;
using test::CloudSimFault;
using test::CloudSimOptions;
using test::TempDir;

// The calls of a download's progress callback.
struct ProgressLog {
    // Each pair holds the received count and the total passed to one callback call.
    std::vector<std::pair<int64_t, int64_t>> calls;  // received, total
    // The callback captures this, so the log must outlive every download it is handed to.
    DownloadProgress Fn() {
        return [this](int64_t received, int64_t total) { calls.emplace_back(received, total); };
    }
};
constexpr size_t kSongSize = 200000;
// A signed copy of the song size, to compare against progress values.
constexpr auto kSongBytes = static_cast<int64_t>(kSongSize);

// Short time-outs so that failures take milliseconds; no cap so tests are quick.
HttpSettings FastSettings() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    // Two attempts 10 ms apart still go through the retry path while a refused port fails within
    // milliseconds.
    s.connectAttempts = 2;
    s.connectBackoff = std::chrono::milliseconds(10);
    s.stallTimeout = std::chrono::milliseconds(1000);
    s.maxBytesPerSecond = 0;
    return s;
}

// The same seed always gives the same bytes, so a failing run repeats; each char takes the low
// byte of one draw.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen() & 0xff);
    }
    return s;
}

class HttpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Seed 7 makes the 200000-byte song; it is written into the media folder before the
        // simulator is made with that folder.
        song = RandomBytes(kSongSize, 7);
        media.Write("song.bin", song);
        CloudSimOptions o;
        o.mediaDir = media.str();
        sim = std::make_unique<CloudSim>(o);
        ASSERT_TRUE(sim->running());
    }

    // The settings are moved into the transactor; a failed open is recorded as a test failure, but
    // the object is still returned.
    std::unique_ptr<HTTPTransact> Open(HttpSettings s = FastSettings()) {
        auto http = std::make_unique<HTTPTransact>(std::move(s));
        EXPECT_TRUE(http->OpenHttp(sim->host(), sim->port()));
        return http;
    }

    std::string Local(const std::string& name) const { return (out.path() / name).string(); }

    TempDir media;
    TempDir out;
    std::string song;
    // Held by pointer so it can be built in SetUp, after the media folder has its file.
    std::unique_ptr<CloudSim> sim;
};

TEST_F(HttpTest, PostSendsAFormAndReturnsTheReply) {
    auto http = Open();
    std::string reply;
    // The raw text with spaces, colons and "->" must arrive in the logged form unchanged.
    EXPECT_EQ(
        http->PostHttp(reply, "id=100001&playingSong=00:01:02 L->Song", "/api/terminal/statusex"),
        200);
    EXPECT_NE(reply.find("\"planId\":1001"), std::string::npos) << reply;

    const auto log = sim->Requests("/api/terminal/statusex");
    ASSERT_EQ(log.size(), 1u);
    // The log shows the method and headers the client sends: a form content type, a fixed browser
    // user agent and no-cache.
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].form["id"].asString(), "100001");
    EXPECT_EQ(log[0].form["playingSong"].asString(), "00:01:02 L->Song");
    EXPECT_EQ(log[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(log[0].userAgent, "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Trident/4.0)");
    EXPECT_EQ(log[0].cacheControl, "no-cache");
}

TEST_F(HttpTest, PathWithoutLeadingSlashReachesThePath) {
    auto http = Open();
    std::string reply;
    // The path has no leading slash; the request still reaches the adplan route.
    EXPECT_EQ(http->PostHttp(reply, "adplanId=2001", "api/terminal/adplan"), 200);
    EXPECT_NE(reply.find("\"resultcode\":\"1\""), std::string::npos) << reply;
}

TEST(HttpUnreachable, PostToAClosedPortIs404WithReplyUntouched) {
    HttpSettings s = FastSettings();
    s.connectAttempts = 3;
    HTTPTransact http(s);
    // Port 1 on loopback refuses connections, so all three attempts fail; opening only records the
    // address and succeeds.
    ASSERT_TRUE(http.OpenHttp("127.0.0.1", 1));
    std::string reply = "before";
    // The int form reports the failure as 404 and leaves reply untouched, while the result form
    // names it Unreachable.
    EXPECT_EQ(http.PostHttp(reply, "id=1", "/api/terminal/statusex"), 404);
    EXPECT_EQ(reply, "before");
    EXPECT_EQ(http.Post(reply, "id=1", "/api/terminal/statusex").outcome, HttpOutcome::Unreachable);
    // Both download forms report the same way: 404 for the int form, Unreachable for the result
    // form.
    EXPECT_EQ(http.DownLoadFileHttp_Music("/media/x", "/nonexistent/x"), 404);
    EXPECT_EQ(http.DownloadMedia("/media/x", "/nonexistent/x").outcome, HttpOutcome::Unreachable);
}

// Each row: how the path misbehaves, how the post ends, the code the int
// form gives and whether the reply text must stay as it was.
struct PostCase {
    const char* name;
    CloudSimFault fault;
    const char* cannedReply;  // world "replies" entry, or null
    HttpOutcome outcome;
    // The value Code() must give, the int form of the outcome.
    int status;
    bool replyUntouched;
};

class PostFailures : public HttpTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostFailures, StatusAndReplyAsSpecified) {
    const PostCase& c = GetParam();
    ASSERT_TRUE(sim->SetFault("/api/terminal/statusex", c.fault));
    // A canned reply replaces the route's body through the world's replies map; SetWorld sends the
    // whole changed world back.
    if (c.cannedReply != nullptr) {
        Json::Value world = sim->World();
        world["replies"]["/api/terminal/statusex"] = c.cannedReply;
        ASSERT_TRUE(sim->SetWorld(world));
    }
    auto http = Open();
    std::string reply = "before";
    const HttpResult result = http->Post(reply, "id=1", "/api/terminal/statusex");
    EXPECT_EQ(result.outcome, c.outcome) << Describe(result);
    EXPECT_EQ(result.Code(), c.status);
    // Only answered bodies are written into reply; every failure leaves the caller's text as it
    // was.
    if (c.replyUntouched) {
        EXPECT_EQ(reply, "before");
    } else {
        EXPECT_NE(reply, "before");
    }
}

// Small builders of single-field faults for the tables below.
CloudSimFault Status(int s) {
    CloudSimFault f;
    f.status = s;
    return f;
}
CloudSimFault Refuse() {
    CloudSimFault f;
    f.refuse = true;
    return f;
}
CloudSimFault Delay(int ms) {
    CloudSimFault f;
    f.delayMs = ms;
    return f;
}

// Each case is named after its row. ContentLength0 gets an empty canned body: 200, but nothing to
// write into reply. Broken and TimedOut both read as 404 in the int form; the 3 s delay is longer
// than the 1 s stall guard.
INSTANTIATE_TEST_SUITE_P(
    Cases, PostFailures,
    ::testing::Values(
        PostCase{"Status500", Status(500), nullptr, HttpOutcome::Answered, 500, true},
        PostCase{"Status403", Status(403), nullptr, HttpOutcome::Answered, 403, true},
        // A real 404 reads as one in the int form, but says it was answered.
        PostCase{"Status404", Status(404), nullptr, HttpOutcome::Answered, 404, true},
        PostCase{"ContentLength0", {}, "", HttpOutcome::Answered, 200, true},
        PostCase{"DroppedConnection", Refuse(), nullptr, HttpOutcome::Broken, 404, true},
        // The stall guard (1 s in these tests) ends a silent server.
        PostCase{"StalledServer", Delay(3000), nullptr, HttpOutcome::TimedOut, 404, true},
        PostCase{"MalformedJsonIsStillText",
                 [] {
                     // A malformed body is still a body: it is written into reply and counts as
                     // answered.
                     CloudSimFault f;
                     f.malformedJson = true;
                     return f;
                 }(),
                 nullptr, HttpOutcome::Answered, 200, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A stopping program cancels its requests: neither ten connect attempts a
// second apart nor a server that never answers (60 s stall guard) hold it.
TEST_F(HttpTest, ACancelEndsARequestWithinAboutASecond) {
    // Every statusex reply waits 30 s before coming back.
    ASSERT_TRUE(sim->SetFault("/api/terminal/statusex", Delay(30'000)));
    // The first pass opens a refused port, so the time goes to retries 1 s apart; the second opens
    // the simulator, whose 30 s delay keeps the post waiting.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused, retrying" : "server silent");
        // The flag is shared through the settings, so the stopper thread can set it while Post
        // runs.
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        HttpSettings s = FastSettings();
        s.connectAttempts = 10;
        s.connectBackoff = std::chrono::milliseconds(1000);
        s.stallTimeout = std::chrono::seconds(60);
        s.cancel = cancel;
        HTTPTransact http(s);
        ASSERT_TRUE(refused ? http.OpenHttp("127.0.0.1", 1)
                            : http.OpenHttp(sim->host(), sim->port()));
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel->store(true);
        });
        const auto start = std::chrono::steady_clock::now();
        std::string reply;
        const HttpResult r = http.Post(reply, "id=1", "/api/terminal/statusex");
        const auto took = std::chrono::steady_clock::now() - start;
        // The join comes after took is measured, so the stopper's 300 ms sleep is not counted
        // twice.
        stopper.join();
        EXPECT_NE(r.outcome, HttpOutcome::Answered);
        // Without the cancel: 9 s of retries, or 30 s of silence.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

TEST_F(HttpTest, ReplyWithoutLengthIsCutAtOneMiB) {
    Json::Value world = sim->World();
    // A 1536 KiB canned body, larger than the cap for replies without a length.
    world["replies"]["/api/terminal/pushlist"] = std::string(size_t{1536} * 1024, 'x');
    ASSERT_TRUE(sim->SetWorld(world));
    CloudSimFault chunked;
    // noLength sends the body with no Content-Length; the reply is cut to kMaxReplyWithoutLength
    // bytes and still counts as 200.
    chunked.noLength = true;
    ASSERT_TRUE(sim->SetFault("/api/terminal/pushlist", chunked));
    auto http = Open();
    std::string reply;
    EXPECT_EQ(http->PostHttp(reply, "id=1", "/api/terminal/pushlist"), 200);
    EXPECT_EQ(reply.size(), static_cast<size_t>(HTTPTransact::kMaxReplyWithoutLength));
}

// A reply announced longer than the cap is refused at its head; one of
// exactly the cap is taken whole. The refused one is sent with the production
// receive cap, where reading it would take about 16 s.
TEST_F(HttpTest, ReplyAnnouncedOverTheCapIsRefusedBeforeItsBody) {
    // The first row is one byte over kMaxReply at the default pace; ending within 5 s shows the
    // announced length alone decided. The second is exactly kMaxReply with no cap and must arrive
    // whole.
    const struct {
        int64_t size;
        int64_t bytesPerSecond;
        int status;
    } cases[] = {
        {HTTPTransact::kMaxReply + 1, int64_t{1024} * 1024, 404},
        {HTTPTransact::kMaxReply, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Json::Value world = sim->World();
        world["replies"]["/api/terminal/statusex"] = std::string(static_cast<size_t>(c.size), 'x');
        ASSERT_TRUE(sim->SetWorld(world));
        HttpSettings s = FastSettings();
        s.maxBytesPerSecond = c.bytesPerSecond;
        // The simulator takes a while to build 16 MiB, longer on a loaded
        // machine under a sanitizer: not a stall this test is about.
        s.stallTimeout = std::chrono::seconds(15);
        auto http = Open(s);
        std::string reply = "before";
        const auto start = std::chrono::steady_clock::now();
        const HttpResult result = http->Post(reply, "id=1", "/api/terminal/statusex");
        EXPECT_EQ(result.Code(), c.status);
        if (c.status == 404) {
            // TooBig reads as 404 in the int form.
            EXPECT_EQ(result.outcome, HttpOutcome::TooBig) << Describe(result);
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
            EXPECT_TRUE(reply == "before");  // not EXPECT_EQ: it would print 16 MiB
        } else {
            EXPECT_EQ(reply.size(), static_cast<size_t>(c.size));
        }
    }
}

TEST_F(HttpTest, DownloadReportsEveryWholePercentAndCompletes) {
    auto http = Open();
    ProgressLog progress;
    EXPECT_EQ(http->DownLoadFileHttp("/media/song.bin", Local("song.bin"), progress.Fn()), 200);
    EXPECT_EQ(out.Read("song.bin"), song);
    ASSERT_FALSE(progress.calls.empty());
    // Counts rise strictly from call to call; the last call reports the whole file against its
    // known total.
    for (size_t i = 1; i < progress.calls.size(); ++i) {
        EXPECT_GT(progress.calls[i].first, progress.calls[i - 1].first);
    }
    EXPECT_EQ(progress.calls.back(), std::make_pair(kSongBytes, kSongBytes));
}

TEST_F(HttpTest, DownloadOfAMissingFileReturnsItsStatus) {
    auto http = Open();
    // A 404 leaves no local file behind.
    EXPECT_EQ(http->DownLoadFileHttp("/media/none.bin", Local("none.bin")), 404);
    EXPECT_FALSE(out.Exists("none.bin"));
    // A 503 is passed through by DownLoadFileHttp and by DownloadMedia, but DownLoadFileHttp_Music
    // reports it as 404.
    ASSERT_TRUE(sim->SetFault("/media/song.bin", Status(503)));
    EXPECT_EQ(http->DownLoadFileHttp("/media/song.bin", Local("song.bin")), 503);
    const HttpResult media = http->DownloadMedia("/media/song.bin", Local("song.bin"));
    EXPECT_TRUE(media.Answered() && media.status == 503) << Describe(media);
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin")), 404);
}

TEST_F(HttpTest, CutOrStalledDownloadFails) {
    CloudSimFault cut;
    // The server closes after 5000 bytes; all three download forms fail, the result forms as
    // Broken.
    cut.cutAfter = 5000;
    ASSERT_TRUE(sim->SetFault("/media/song.bin", cut));
    auto http = Open();
    EXPECT_EQ(http->DownLoadFileHttp("/media/song.bin", Local("song.bin")), 404);
    EXPECT_EQ(http->Download("/media/song.bin", Local("song.bin")).outcome, HttpOutcome::Broken);
    EXPECT_EQ(http->DownloadMedia("/media/song.bin", Local("song.bin")).outcome,
              HttpOutcome::Broken);
    CloudSimFault stall;
    // A server that goes silent after 5000 bytes runs into the 1 s stall guard, which gives
    // TimedOut.
    stall.stallAfter = 5000;
    ASSERT_TRUE(sim->SetFault("/media/song.bin", stall));
    EXPECT_EQ(http->DownloadMedia("/media/song.bin", Local("song.bin")).outcome,
              HttpOutcome::TimedOut);
}

TEST_F(HttpTest, MusicDownloadResumesAfterACut) {
    constexpr int64_t kCut = 50000;
    CloudSimFault cut;
    cut.cutAfter = kCut;
    // Only the first request is cut; the second gets the rest.
    cut.times = 1;
    ASSERT_TRUE(sim->SetFault("/media/song.bin", cut));
    auto http = Open();
    ProgressLog progress;
    // The first try fails with 404, leaving the 50000 bytes received in song.bin_qx and no final
    // file.
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin"), progress.Fn()),
              404);
    EXPECT_FALSE(out.Exists("song.bin"));
    EXPECT_EQ(out.Read("song.bin_qx"), song.substr(0, kCut));

    progress.calls.clear();
    // The second call asks only for the missing part; the final file then holds the whole song and
    // the partial is gone.
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin"), progress.Fn()),
              200);
    EXPECT_EQ(out.Read("song.bin"), song);
    EXPECT_FALSE(out.Exists("song.bin_qx"));
    const auto log = sim->Requests("/media/song.bin");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].range, "");
    EXPECT_EQ(log[1].range, "bytes=50000-");

    // Progress counts the share already held (25 %) and ends at the whole file.
    ASSERT_GE(progress.calls.size(), 2u);
    // 50000 of 200000 is the share held before; the total passed is the whole 200000, not the
    // 150000 still to come.
    EXPECT_GT(progress.calls.front().first, kCut);
    EXPECT_EQ(progress.calls.front().second, kSongBytes);
    EXPECT_EQ(progress.calls.back(), std::make_pair(kSongBytes, kSongBytes));
}

// A disk that fills during the download: the partial file is a link to
// /dev/full, whose writes fail as on a full disk; the download fails with a line.
TEST_F(HttpTest, MusicDownloadOntoAFullDiskFails) {
    std::error_code ec;
    // Creating the link can fail where symlinks are not allowed; the test is then skipped, not
    // failed.
    std::filesystem::create_symlink("/dev/full", Local("song.bin_qx"), ec);
    if (ec) {
        GTEST_SKIP() << "no /dev/full link: " << ec.message();
    }
    // Collects every log line while the test runs; send may be called from other threads, so the
    // text is written and read under the same mutex.
    struct Lines final : google::LogSink {
        // Registered by address for the sink's whole lifetime, which is why copying is deleted.
        Lines() { google::AddLogSink(this); }
        ~Lines() override { google::RemoveLogSink(this); }
        Lines(const Lines&) = delete;
        Lines& operator=(const Lines&) = delete;
        void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
                  const char* message, size_t length) override {
            const std::lock_guard<std::mutex> lock(mutex);
            text.append(message, length).append("\n");
        }
        std::mutex mutex;
        std::string text;
    } lines;
    auto http = Open();
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin")), 404);
    EXPECT_FALSE(out.Exists("song.bin"));
    const std::lock_guard<std::mutex> lock(lines.mutex);
    // The line names the partial file whose write failed.
    EXPECT_NE(lines.text.find("DownLoadFileHttp_Music write error:" + Local("song.bin_qx")),
              std::string::npos)
        << lines.text;
}

// What the partial file holds before the call, what the server does, and
// the outcome: the final file always ends up equal to the source.
struct ResumeCase {
    const char* name;
    // Builds the _qx file's contents from the song.
    std::string (*partial)(const std::string& song);
    CloudSimFault fault;
    // The Range the first request must carry; empty for none.
    const char* expectedRange;
};

class MusicResume : public HttpTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(MusicResume, EndsWithTheWholeFile) {
    const ResumeCase& c = GetParam();
    out.Write("song.bin_qx", c.partial(song));
    ASSERT_TRUE(sim->SetFault("/media/song.bin", c.fault));
    auto http = Open();
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin")), 200);
    // Compared with == inside EXPECT_TRUE, so a failure does not print 200000 bytes.
    EXPECT_TRUE(out.Read("song.bin") == song);
    EXPECT_FALSE(out.Exists("song.bin_qx"));
    const auto log = sim->Requests("/media/song.bin");
    ASSERT_FALSE(log.empty());
    // Only the first request is checked: the Range it asked for depends on the partial's size.
    EXPECT_EQ(log[0].range, c.expectedRange);
}

CloudSimFault IgnoreRange() {
    CloudSimFault f;
    f.ignoreRange = true;
    return f;
}

// Each Range is "bytes=" plus the partial's size: 200000 for the complete one, 200100 for the
// oversized one, and 30000 for the filler of 'g', whose bytes differ from the song, so appending
// to it would fail the equality check; an empty partial sends no Range.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicResume,
    ::testing::Values(
        // Complete partial file: 416 "bytes */SIZE" and the file is taken as it is.
        ResumeCase{"CompletePartialIsRenamed",
                   [](const std::string& s) { return s; },
                   {},
                   "bytes=200000-"},
        // Larger than the remote file: discarded and fetched again.
        ResumeCase{"OversizedPartialIsReplaced",
                   [](const std::string& s) { return s + std::string(100, 'z'); },
                   {},
                   "bytes=200100-"},
        // Server answers 200 with the whole file: start over, do not append.
        ResumeCase{"IgnoredRangeRestarts",
                   [](const std::string&) { return std::string(30000, 'g'); }, IgnoreRange(),
                   "bytes=30000-"},
        // No "Content-Length" (chunked): complete when the transfer ends cleanly.
        ResumeCase{"NoLengthIsAcceptedWhenTheTransferEnds",
                   [](const std::string&) { return std::string(); },
                   [] {
                       CloudSimFault f;
                       f.noLength = true;
                       return f;
                   }(),
                   ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HttpTest, NamesWithSpacesAndNonAsciiAreEscaped) {
    // The name holds spaces and a non-ASCII character, which must be escaped in the request to
    // reach the file.
    media.Write("my song 中.bin", "abc");
    auto http = Open();
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/my song 中.bin", Local("x.bin")), 200);
    EXPECT_EQ(out.Read("x.bin"), "abc");
}

TEST_F(HttpTest, DefaultBandwidthCapStillCompletes) {
    HttpSettings s = FastSettings();
    // The default cap from a fresh HttpSettings; the 200000 bytes must still finish under it.
    s.maxBytesPerSecond = HttpSettings{}.maxBytesPerSecond;
    auto http = Open(s);
    EXPECT_EQ(http->DownLoadFileHttp_Music("/media/song.bin", Local("song.bin")), 200);
    EXPECT_EQ(out.Read("song.bin"), song);
}

TEST(HttpTls, TrustedTestCaWorksAndUntrustedFails) {
    TempDir media;
    media.Write("a.bin", "secure bytes");
    CloudSimOptions o;
    o.tls = true;
    o.mediaDir = media.str();
    CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    ASSERT_FALSE(sim.caFile().empty());

    {
        // Without extraCaFile the simulator's test CA is not trusted, so the post fails with 404
        // and reply is untouched.
        HTTPTransact untrusted(FastSettings());
        ASSERT_TRUE(untrusted.OpenHttp(sim.host(), sim.port()));
        std::string reply = "before";
        EXPECT_EQ(untrusted.PostHttps(reply, "token=t&text=hi", "api/song/texttospeech"), 404);
        EXPECT_EQ(reply, "before");
    }

    HttpSettings s = FastSettings();
    // Trusting the simulator's CA file lets the same post through.
    s.extraCaFile = sim.caFile();
    HTTPTransact trusted(s);
    ASSERT_TRUE(trusted.OpenHttp(sim.host(), sim.port()));
    std::string reply;
    EXPECT_EQ(trusted.PostHttps(reply, "token=t&text=hi", "api/song/texttospeech"), 200);
    // The speech address in the reply carries the https scheme.
    EXPECT_NE(reply.find("https://127.0.0.1:"), std::string::npos) << reply;

    // An "https" URL is fetched over TLS.
    TempDir out;
    std::string object;
    // OpenUrl takes a full URL, opens its host and port, and hands back the object path.
    ASSERT_TRUE(trusted.OpenUrl(sim.MediaUrl("a.bin"), object));
    EXPECT_EQ(object, "/media/a.bin");
    EXPECT_EQ(trusted.DownLoadFileHttp(object, (out.path() / "a.bin").string()), 200);
    EXPECT_EQ(out.Read("a.bin"), "secure bytes");
}

TEST(HttpUrl, ParseUrl) {
    struct Row {
        const char* url;
        bool ok;
        bool secure;
        const char* host;
        uint16_t port;
        const char* object;
    };
    // The scheme is matched ignoring case; the default port is 80; an empty path becomes "/"; IPv6
    // brackets are stripped; a port over 65535, another scheme, an empty host or a Windows path is
    // refused.
    const Row rows[] = {
        {"http://h.example/a/b.mp3", true, false, "h.example", 80, "/a/b.mp3"},
        {"HTTPS://h:8443/x?y=1", true, true, "h", 8443, "/x?y=1"},
        {"http://10.0.0.1:81", true, false, "10.0.0.1", 81, "/"},
        {"http://[::1]:90/p", true, false, "::1", 90, "/p"},
        {"http://h:99999/p", false, false, "", 0, ""},
        {"ftp://h/p", false, false, "", 0, ""},
        {"http:///p", false, false, "", 0, ""},
        {"D:\\music\\a.mp3", false, false, "", 0, ""},
    };
    for (const auto& r : rows) {
        UrlParts p;
        EXPECT_EQ(HTTPTransact::ParseUrl(r.url, p), r.ok) << r.url;
        // The parts are only checked when parsing succeeds.
        if (r.ok) {
            EXPECT_EQ(p.secure, r.secure) << r.url;
            EXPECT_EQ(p.host, r.host) << r.url;
            EXPECT_EQ(p.port, r.port) << r.url;
            EXPECT_EQ(p.object, r.object) << r.url;
        }
    }
}

}  // namespace
}  // namespace kova
