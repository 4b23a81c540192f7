/*
 * Checks the health snapshot of a running terminal from end to end. The HealthGather fixture
 * builds a hub and player host over a one-slot plan, drives play state through the host, and has
 * HealthPublisher::Gather collect HealthFacts. Pure tests cover the JSON round trip, JudgeHealth's
 * verdict table, the human text and the Prometheus textfile. The publisher test watches the
 * written files. The status command tests tie exit codes to the instance lock and the snapshot,
 * and a last test has a real node exporter parse the textfile.
 */
#include "terminal/core/Health.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "LogCapture.h"
#include "PlanTestSupport.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "base/WorkerGroup.h"
#include "comm/HTTPTransact.h"
#include "platform/InstanceLock.h"
#include "terminal/core/HubPlayerHost.h"

namespace kova::test {
namespace {

// The facts of a terminal that is fine: the base of the verdict table.
HealthFacts Healthy(int64_t now) {
    HealthFacts f;
    f.writtenAt = now;
    f.pid = 4242;
    f.version = "3.1.7";
    f.terminalId = 100001;
    f.shopCode = "SHOP-9";
    f.state = "playing";
    f.source = "plan";
    f.itemId = 10;
    // A quote and a line break in the title exercise escaping in every format that carries it.
    f.title = "Song \"10\"\nsecond line";
    f.since = now - 30;
    f.slotOpen = true;
    f.lastContact = now - 5;
    f.reachable = true;
    // 50 GiB free of 100 GiB is 50%, well clear of the low-disk verdict.
    f.diskFreeBytes = int64_t{50} << 30;
    f.diskTotalBytes = int64_t{100} << 30;
    // 99 of 100 seconds audible is the 99.0% that the text test expects.
    f.slotOpenSeconds = 100;
    f.audibleSeconds = 99;
    return f;
}

// --- the snapshot as the running terminal gathers it -------------------------------------

class HealthGather : public PlanFixture {
  protected:
    void SetUp() override {
        // The hub is built first, then the plan, then the host, which wraps the hub; rebuilding
        // the hub alone would leave the host pointing at the old one.
        PlanFixture::SetUp();
        hub = QuickHub();
        // 09:00 to 11:00 every day; the clock starts at 10:00.
        plan().SetstPlanPlay(
            MakePlan({{.id = "1", .start = "09:00:00", .end = "11:00:00", .items = Items({10})}}),
            true);
        MakeHost();
    }
    // A failed status call gives up at its first refused connect.
    std::unique_ptr<CKOVAData> QuickHub() {
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        // With a single connect attempt, a refused connect fails the status call at once instead
        // of retrying.
        env.http.connectAttempts = 1;
        auto h = std::make_unique<CKOVAData>(env);
        h->SetMessageTarget(&target);
        return h;
    }
    void MakeHost() { m_host = std::make_unique<HubPlayerHost>(*hub); }
    HubPlayerHost& host() { return *m_host; }
    std::unique_ptr<HubPlayerHost> m_host;
    FakeProcesses processes;
};

TEST_F(HealthGather, FactsOfEachStateAndTheirVerdict) {
    struct Case {
        const char* what;
        // Each case only drives the hub, host and clock; the shared loop below gathers the facts
        // and judges them.
        std::function<void(CKOVAData&, HubPlayerHost&, FakeClock&)> make;
        std::string state, source, reason;
        bool slotOpen;
        bool reachable;
        int failures;
        int64_t queued, bytesLeft, waitSeconds;
        // When this is empty, the facts must judge Healthy; otherwise DegradedWhy must contain
        // this text and the verdict must be Degraded.
        std::string degraded;  // a part of the reason, or empty for healthy
    };
    const auto play = [](HubPlayerHost& h) {
        // State, song and item together make a plan item 10 that is audibly playing.
        h.PublishPlayState(PlayState::Playing);
        h.SetPlayingSong("Song 10", "00:00:01", false);
        h.PublishItem(ItemSource::Plan, 10, 0, 0);
    };
    const std::vector<Case> cases = {
        {"playing", [&](CKOVAData&, HubPlayerHost& h, FakeClock&) { play(h); }, "playing", "plan",
         "", true, true, 0, 0, 0, 0, ""},
        {"offline",
         [&](CKOVAData& hub, HubPlayerHost& h, FakeClock&) {
             play(h);
             // Nothing listens on port 1 of loopback: the status call fails at once.
             hub.UpdateStatus([](TerminalStatus& s) { s.terminalId = 1; });
             hub.UpdateServers([](ServerAddresses& s) { s.status = {"127.0.0.1", 1}; });
             // Makes one status call against a port with no listener, so the gathered facts show
             // the service as not reachable.
             hub.Status(false);
         },
         "playing", "plan", "", true, false, 0, 0, 0, 0, "not reachable"},
        {"failing",
         [&](CKOVAData&, HubPlayerHost& h, FakeClock& c) {
             h.PublishPlayState(PlayState::Ended);
             // Four failures in a row and a retry 7500 ms ahead; the expected waitSeconds of 8
             // shows a partial second rounding up.
             h.PublishItem(ItemSource::Plan, 10, 4, c.NowMs() + 7500);
         },
         "ended", "none", "device", true, true, 4, 0, 0, 8, "4 items in a row failed"},
        {"waiting for a download",
         [&](CKOVAData& hub, HubPlayerHost& h, FakeClock&) {
             hub.AddDownLoadMusic("http://127.0.0.1:1/a.mp3", "a", false, 1000);
             // Two queued downloads of 1000 and 2500 bytes give downloadsQueued 2 and
             // downloadBytesLeft 3500.
             hub.AddDownLoadMusic("http://127.0.0.1:1/b.mp3", "b", false, 2500);
             h.PublishPlayState(PlayState::Ended);
             h.PublishItem(ItemSource::None, 0, 0, 0);
         },
         "ended", "none", "download", true, true, 0, 2, 3500, 0,
         "nothing plays while a plan slot is open"},
        {"nothing scheduled",
         [&](CKOVAData&, HubPlayerHost& h, FakeClock& c) {
             // At 12:00 the 09:00 to 11:00 slot is closed, so silence has reason "noplan" and is
             // not degraded.
             c.SetSeconds(At(kMonday, 12, 0));
             h.PublishPlayState(PlayState::Ended);
             h.PublishItem(ItemSource::None, 0, 0, 0);
         },
         "ended", "none", "noplan", false, true, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh hub, plan and clock at 10:00, so a failed status call or queued
        // download from one case cannot show in the next.
        hub = QuickHub();
        plan().SetstPlanPlay(
            MakePlan({{.id = "1", .start = "09:00:00", .end = "11:00:00", .items = Items({10})}}),
            true);
        clock.SetSeconds(At(kMonday, 10, 0));
        HubPlayerHost h(*hub);
        c.make(*hub, h, clock);
        HealthPublisher publisher(*hub, processes);
        HealthFacts f = publisher.Gather();
        // Gather stamps the snapshot with the clock's current second.
        EXPECT_EQ(f.writtenAt, clock.NowSeconds());
        EXPECT_EQ(f.state, c.state);
        EXPECT_EQ(f.source, c.source);
        EXPECT_EQ(f.reason, c.reason);
        EXPECT_EQ(f.slotOpen, c.slotOpen);
        EXPECT_EQ(f.reachable, c.reachable);
        EXPECT_EQ(f.failuresInARow, c.failures);
        EXPECT_EQ(f.waitSeconds, c.waitSeconds);
        EXPECT_EQ(f.downloadsQueued, c.queued);
        EXPECT_EQ(f.downloadBytesLeft, c.bytesLeft);
        EXPECT_EQ(f.pid, static_cast<int>(getpid()));
        EXPECT_FALSE(f.watchdogRunning);
        if (c.state == "playing") {
            EXPECT_EQ(f.itemId, 10);
            EXPECT_EQ(f.title, "Song 10");
        }
        // The machine's own disk is not what this table is about.
        f.diskFreeBytes = f.diskTotalBytes;
        const std::string why = DegradedWhy(f);
        if (c.degraded.empty()) {
            EXPECT_EQ(why, "");
            // Passing writtenAt as now makes the snapshot zero seconds old, so only the facts
            // decide the verdict.
            EXPECT_EQ(JudgeHealth(f, true, f.writtenAt), HealthVerdict::Healthy);
        } else {
            EXPECT_NE(why.find(c.degraded), std::string::npos) << why;
            EXPECT_EQ(JudgeHealth(f, true, f.writtenAt), HealthVerdict::Degraded);
        }
    }
}

// Identity, reports waiting, the cache and the counters: what the table's
// states leave alone.
TEST_F(HealthGather, CountsReportsCacheAndIdentityWithoutSecrets) {
    hub->UpdateStatus([](TerminalStatus& s) { s.terminalId = 100001; });
    hub->UpdateSavedState([](SavedState& s) {
        s.shopcode = "SHOP-9";
        // The saved code is set only to prove below that it never reaches the JSON.
        s.code = "secret-code";
    });
    PlayReport r;
    r.dataId = 10;
    r.playTime = clock.NowSeconds() - 3600;
    // Add returns a positive value once the report is queued.
    ASSERT_GT(hub->Reports().Outbox().Add(r, clock.NowSeconds()), 0);
    // The second report is newer, so reportsOldest stays at the first one, an hour back.
    r.playTime = clock.NowSeconds() - 60;
    ASSERT_GT(hub->Reports().Outbox().Add(r, clock.NowSeconds()), 0);
    hub->SetSaveMusicPath(dir.str() + "KOVAVideo");
    std::filesystem::create_directories(dir.path() / "KOVAVideo" / "sub");
    dir.Write("KOVAVideo/a.mp3", std::string(1000, 'a'));
    // 1000 bytes at the top plus 234 in a subfolder give a cacheBytes of 1234, so the cache size
    // counts nested files.
    dir.Write("KOVAVideo/sub/b.mp3", std::string(234, 'b'));
    // A process started at this path through the fake processes is what Gather reports as the
    // watchdog running.
    processes.Start(dir.str() + "Wakewatch", {}, dir.str());

    host().CountItem(ItemSource::Plan, true);
    host().CountItem(ItemSource::Plan, true);
    host().CountItem(ItemSource::Ad, true);
    // A plan item that did not play counts as an item failure, not as played.
    host().CountItem(ItemSource::Plan, false);
    // Once PlanLocal is set, the next plan item counts as local, which leaves playedPlan at 2 and
    // playedLocal at 1.
    SetConfigKeys(*hub, R"({"PlanLocal":true})");
    host().CountItem(ItemSource::Plan, true);

    HealthPublisher publisher(*hub, processes);
    const HealthFacts f = publisher.Gather();
    EXPECT_EQ(f.terminalId, 100001);
    EXPECT_EQ(f.shopCode, "SHOP-9");
    EXPECT_EQ(f.reportsQueued, 2);
    EXPECT_EQ(f.reportsOldest, clock.NowSeconds() - 3600);
    EXPECT_EQ(f.cacheBytes, 1234);
    EXPECT_GT(f.diskTotalBytes, 0);
    EXPECT_TRUE(f.watchdogRunning);
    EXPECT_EQ(f.playedPlan, 2);
    EXPECT_EQ(f.playedAd, 1);
    EXPECT_EQ(f.playedLocal, 1);
    EXPECT_EQ(f.itemFailures, 1);
    const std::string json = HealthJson(f);
    EXPECT_EQ(json.find("secret-code"), std::string::npos) << json;
}

// "Since" is when what is heard changed, not the last step.
TEST_F(HealthGather, SinceMovesOnlyWhenWhatIsHeardChanges) {
    const auto step = [&](PlayState state, int64_t item) {
        host().PublishPlayState(state);
        host().PublishItem(ItemSource::Plan, item, 0, 0);
        // Every step moves the clock 500 ms, so any reset of sinceMs shows as a larger value.
        clock.AdvanceMs(500);
    };
    step(PlayState::Playing, 10);
    const int64_t started = hub->PlayingSong().sinceMs;
    step(PlayState::Playing, 10);
    // Playing to paused on the same item keeps sinceMs.
    step(PlayState::Paused, 10);
    EXPECT_EQ(hub->PlayingSong().sinceMs, started) << "a pause is the same item";
    step(PlayState::Playing, 11);
    const int64_t next = hub->PlayingSong().sinceMs;
    EXPECT_GT(next, started);
    // Going silent is a change of what is heard, even with the same item number.
    step(PlayState::Ended, 11);
    const int64_t silent = hub->PlayingSong().sinceMs;
    EXPECT_GT(silent, next);
    // A second Ended step leaves sinceMs where silence began.
    step(PlayState::Ended, 11);
    EXPECT_EQ(hub->PlayingSong().sinceMs, silent);
}

// --- pure parts -------------------------------------------------------------------------------

TEST(HealthFormats, SnapshotRoundTripsAndGarbageIsNoSnapshot) {
    HealthFacts f = Healthy(1'700'000'000);
    // Every optional member is set so the round trip covers all of them, not only the defaults.
    f.reason = "idle";
    f.reportsQueued = 3;
    f.reportsOldest = 1'699'999'000;
    f.downloadsQueued = 4;
    f.downloadsHeld = 2;
    f.downloadBytesLeft = 12345;
    f.cacheBytes = 999;
    f.failuresInARow = 1;
    f.waitSeconds = 2;
    f.itemFailures = 5;
    f.playedPlan = 6;
    f.playedAd = 7;
    f.playedPush = 8;
    f.playedSheet = 9;
    f.playedLocal = 10;
    f.loudnessPending = 11;
    f.watchdogRunning = true;
    f.uptimeSeconds = 77;
    const auto back = ParseHealthJson(HealthJson(f));
    ASSERT_TRUE(back.has_value());
    // Comparing re-serialised text checks every member at once without a field-by-field equality.
    EXPECT_EQ(HealthJson(*back), HealthJson(f));

    // Empty text, broken or non-object JSON, a wrongly typed writtenAt and non-JSON bytes must all
    // yield no snapshot.
    for (const char* junk : {"", "{", "[]", "null", "{\"writtenAt\":\"x\"}", "\x01\x02garbage"}) {
        EXPECT_FALSE(ParseHealthJson(junk).has_value()) << junk;
    }
    // A snapshot missing its newer members still reads.
    EXPECT_TRUE(ParseHealthJson(R"({"writtenAt":5})").has_value());
}

TEST(HealthFormats, VerdictTable) {
    const int64_t now = 1'700'000'000;
    struct Case {
        const char* what;
        std::function<void(HealthFacts&)> change;
        bool running;
        // Seconds between writtenAt and now; a negative age puts the snapshot in the future.
        int64_t age;
        HealthVerdict verdict;
    };
    const auto none = [](HealthFacts&) {};
    const std::vector<Case> cases = {
        {"fine", none, true, 10, HealthVerdict::Healthy},
        {"opening counts as sound", [](HealthFacts& f) { f.state = "opening"; }, true, 0,
         HealthVerdict::Healthy},
        {"silent outside any slot",
         [](HealthFacts& f) {
             f.state = "ended";
             f.slotOpen = false;
         },
         true, 0, HealthVerdict::Healthy},
        {"offline", [](HealthFacts& f) { f.reachable = false; }, true, 0, HealthVerdict::Degraded},
        {"failing", [](HealthFacts& f) { f.failuresInARow = 2; }, true, 0, HealthVerdict::Degraded},
        {"silent in a slot", [](HealthFacts& f) { f.state = "ended"; }, true, 0,
         HealthVerdict::Degraded},
        {"paused in a slot", [](HealthFacts& f) { f.state = "paused"; }, true, 0,
         HealthVerdict::Degraded},
        {"disk at 4%", [](HealthFacts& f) { f.diskFreeBytes = f.diskTotalBytes / 25; }, true, 0,
         HealthVerdict::Degraded},
        {"disk at 6%", [](HealthFacts& f) { f.diskFreeBytes = f.diskTotalBytes * 6 / 100; }, true,
         0, HealthVerdict::Healthy},
        {"no lock holder", none, false, 0, HealthVerdict::NotRunning},
        {"60 s old", none, true, 60, HealthVerdict::Healthy},
        {"61 s old", none, true, 61, HealthVerdict::NotRunning},
        {"from the future", none, true, -120, HealthVerdict::NotRunning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HealthFacts f = Healthy(now - c.age);
        c.change(f);
        // The lock holder's presence is passed separately from the facts; without it the verdict
        // is NotRunning whatever the snapshot says.
        EXPECT_EQ(JudgeHealth(f, c.running, now), c.verdict);
    }
    // No snapshot at all is judged as not running.
    EXPECT_EQ(JudgeHealth(std::nullopt, true, now), HealthVerdict::NotRunning);
}

TEST(HealthFormats, TextSaysWhatPlaysOrWhyNot) {
    const int64_t now = 1'700'000'000;
    HealthFacts f = Healthy(now);
    std::string t = HealthText(f, now);
    EXPECT_NE(t.find("Playing: plan item 10"), std::string::npos) << t;
    // 99 of 100 seconds prints as 1m 39s of 1m 40s, with the share to one decimal.
    EXPECT_NE(t.find("Audible: 1m 39s of 1m 40s with a plan slot open (99.0%)"), std::string::npos)
        << t;
    f.state = "ended";
    f.reason = "noplan";
    f.reachable = false;
    // A lastContact of 0 prints as "none this run", not as a time.
    f.lastContact = 0;
    t = HealthText(f, now);
    EXPECT_NE(t.find("Silent: no plan slot now"), std::string::npos) << t;
    EXPECT_NE(t.find("Service: NOT reachable, last contact none this run"), std::string::npos) << t;
}

// Every metric of the contract, with its HELP and TYPE, each sample labelled
// with the terminal and the user, label values escaped.
TEST(HealthFormats, PrometheusTextCarriesTheContract) {
    HealthFacts f = Healthy(1'700'000'000);
    f.version = "3.1\"7";
    // The backslash in the user name checks that label values are escaped: it must come out
    // doubled.
    const std::string text = PrometheusText(f, "shop\\user");
    const std::vector<std::string> names = {"kova_up",
                                            "kova_info",
                                            "kova_playing",
                                            "kova_playing_source",
                                            "kova_service_reachable",
                                            "kova_last_contact_timestamp_seconds",
                                            "kova_play_reports_queued",
                                            "kova_play_reports_oldest_timestamp_seconds",
                                            "kova_downloads_queued",
                                            "kova_downloads_held",
                                            "kova_cache_bytes",
                                            "kova_disk_free_bytes",
                                            "kova_failures_in_a_row",
                                            "kova_items_played_total",
                                            "kova_item_failures_total",
                                            "kova_loudness_pending",
                                            "kova_slot_open_seconds_total",
                                            "kova_audible_seconds_total"};
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        EXPECT_NE(text.find("# HELP " + n + " "), std::string::npos);
        // Names ending in _total are typed as counters, all others as gauges.
        EXPECT_NE(text.find("# TYPE " + n + (n.ends_with("_total") ? " counter" : " gauge")),
                  std::string::npos);
        // The leading line break anchors the match on a sample line, not on a HELP or TYPE line.
        EXPECT_NE(text.find("\n" + n + "{terminal=\"100001\",user=\"shop\\\\user\""),
                  std::string::npos);
    }
    // The version's quote is escaped in the kova_info labels, next to the shop code.
    EXPECT_NE(text.find("kova_info{terminal=\"100001\",user=\"shop\\\\user\",version=\"3.1\\\"7\","
                        "shop=\"SHOP-9\"} 1"),
              std::string::npos)
        << text;
    // The source of the current item reports 1.
    EXPECT_NE(text.find(",source=\"plan\"} 1\n"), std::string::npos);
    // Sources not playing are still written, with 0.
    EXPECT_NE(text.find("kova_playing_source{terminal=\"100001\",user=\"shop\\\\user\",source="
                        "\"none\"} 0"),
              std::string::npos);
    EXPECT_NE(text.find("kova_audible_seconds_total{terminal=\"100001\",user=\"shop\\\\user\"} 99"),
              std::string::npos);
}

// --- the publisher ----------------------------------------------------------------------------

TEST_F(HealthGather, PublisherWritesSnapshotAndTextfileAndSkipsABadFolderOnce) {
    TempDir metrics;
    // metricsdir tells the publisher where to write the textfile for the collector.
    SetConfigKeys(*hub, R"({"metricsdir":")" + metrics.path().string() + R"("})");
    LogCapture log;
    WorkerGroup workers("health-test");
    HealthPublisher publisher(*hub, processes);
    // The publisher loops on a worker until StopAndJoin below ends it.
    workers.Start([&] { publisher.Run(workers); });
    // The textfile is named after the current user, so each user on a machine writes its own file.
    const std::string prom = "kova-" + CurrentUserName() + ".prom";
    // The snapshot goes to the app folder and the textfile to metricsdir; both must appear before
    // anything else is checked.
    ASSERT_TRUE(WaitUntil([&] { return dir.Exists(kHealthFile) && metrics.Exists(prom); }));
    EXPECT_TRUE(ParseHealthJson(dir.Read(kHealthFile)).has_value());
    EXPECT_NE(metrics.Read(prom).find("kova_up{"), std::string::npos);

    // A change of what plays is published within about a second, not 15.
    host().PublishPlayState(PlayState::Playing);
    host().PublishItem(ItemSource::Ad, 77, 0, 0);
    // The 5000 ms limit is well below the regular interval, so a pass shows a change triggers an
    // early publish.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const auto f = ParseHealthJson(dir.Read(kHealthFile));
            return f && f->itemId == 77 && f->source == "ad";
        },
        5000));

    // A folder that goes away: one line, and the snapshot goes on.
    SetConfigKeys(*hub, R"({"metricsdir":")" + metrics.str() + R"(gone"})");
    host().PublishItem(ItemSource::Ad, 78, 0, 0);
    // The snapshot still advances while the textfile cannot be written.
    ASSERT_TRUE(WaitUntil([&] { return ParseHealthJson(dir.Read(kHealthFile))->itemId == 78; }));
    host().PublishItem(ItemSource::Ad, 79, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return ParseHealthJson(dir.Read(kHealthFile))->itemId == 79; }));
    workers.StopAndJoin();
    // Two failed publishes to the same missing folder leave exactly one log line.
    EXPECT_EQ(log.Take("HealthPublisher::Publish metrics folder").size(), 1U);
    // No temporary file is left where the collector reads.
    for (const auto& e : std::filesystem::directory_iterator(metrics.path())) {
        EXPECT_EQ(e.path().filename().string(), prom);
    }
}

TEST(AudibleMeterTest, CountsOpenSlotsAndSoundInThemCappingGaps) {
    AudibleMeter m;
    using ms = std::chrono::milliseconds;
    // A second in an open slot with sound adds one to both totals.
    m.Sample(ms(1000), true, true);
    m.Sample(ms(1000), true, false);
    m.Sample(ms(1000), false, true);   // sound outside a slot is not counted
    // A 60-second gap counts at most 5 s, which brings the slot total to 7 and the audible total
    // to 6.
    m.Sample(ms(60'000), true, true);  // a suspended machine: at most 5 s
    // A negative step adds nothing to either total.
    m.Sample(ms(-3000), true, true);   // a clock that went back: nothing
    EXPECT_EQ(m.SlotOpenSeconds(), 7);
    EXPECT_EQ(m.AudibleSeconds(), 6);
}

// --- the status command ------------------------------------------------------------------------

class StatusCommand : public ::testing::Test {
  protected:
    // Points the named locks at a temporary folder so the tests neither see nor disturb a real
    // terminal's lock.
    void SetUp() override { setenv("KOVA_LOCK_DIR", locks.path().c_str(), 1); }
    void TearDown() override { unsetenv("KOVA_LOCK_DIR"); }
    int Run(bool json, std::string& out) {
        std::ostringstream s;
        const int rc = RunStatusCommand(app.str(), json, s);
        out = s.str();
        return rc;
    }
    TempDir app;
    TempDir locks;
};

TEST_F(StatusCommand, ExitCodesFollowTheLockAndTheSnapshot) {
    // Snapshots are stamped from the real clock because the status command judges their age
    // against real time.
    const int64_t now = SystemClock().NowSeconds();
    struct Case {
        const char* what;
        bool locked;
        std::string file;  // empty: none
        int rc;
        // Text the human-readable output must contain.
        std::string says;
    };
    HealthFacts degraded = Healthy(now);
    degraded.reachable = false;
    const std::vector<Case> cases = {
        {"never ran", false, "", 2, "NOT RUNNING (no terminal holds"},
        {"stopped, snapshot left", false, HealthJson(Healthy(now)), 2, "Last snapshot:"},
        {"running, healthy", true, HealthJson(Healthy(now)), 0, "Status: healthy\nKOVAVIDEO 3.1.7"},
        {"running, degraded", true, HealthJson(degraded), 1,
         "Status: DEGRADED: the service is not reachable"},
        {"running, stale", true, HealthJson(Healthy(now - 300)), 2, "its snapshot is 5m 0s old"},
        {"running, garbage", true, "\x7f\x45garbage", 2, "no readable"},
        {"running, no snapshot yet", true, "", 2, "no readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's snapshot so a case with no file really has none.
        std::filesystem::remove(app.path() / kHealthFile);
        if (!c.file.empty()) {
            app.Write(kHealthFile, c.file);
        }
        NamedLock lock("KOVAVIDEOEXE");
        if (c.locked) {
            ASSERT_TRUE(lock.TryLock());
        }
        std::string out;
        // Text and JSON output must both give the same exit code.
        EXPECT_EQ(Run(false, out), c.rc);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(Run(true, out), c.rc);
        Json::Value v;
        ASSERT_TRUE(ParseJson(out, v)) << out;
        // Exit code 0 is healthy, 1 degraded and 2 not running.
        EXPECT_EQ(v["status"].asString(), c.rc == 0   ? "healthy"
                                          : c.rc == 1 ? "degraded"
                                                      : "not running");
    }
}

// Looking never takes the lock: a terminal starting meanwhile is not refused.
TEST_F(StatusCommand, LookingLeavesTheLockFree) {
    NamedLock made("KOVAVIDEOEXE");
    ASSERT_TRUE(made.TryLock());
    // LockHolder gives the holder's pid while the lock is taken and 0 once it is free.
    EXPECT_EQ(LockHolder("KOVAVIDEOEXE"), std::optional<int>(getpid()));
    made.Unlock();
    EXPECT_EQ(LockHolder("KOVAVIDEOEXE"), std::optional<int>(0));
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    // Polls the holder as fast as it can while the main thread takes and drops the lock.
    std::thread looker([&] {
        while (!stop) {
            (void)LockHolder("KOVAVIDEOEXE");
        }
    });
    // Two hundred lock attempts while the looker polls; any refusal would mean looking had taken
    // the lock.
    for (int i = 0; i < 200; ++i) {
        NamedLock starter("KOVAVIDEOEXE");
        if (!starter.TryLock()) {
            ++refused;
        }
    }
    stop = true;
    looker.join();
    EXPECT_EQ(refused.load(), 0);
}

// --- the real collector ------------------------------------------------------------------------

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The value-initialised address has port 0, so bind lets the system pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // Returns 0 when no socket could be made, bound or named; callers treat 0 as no port.
        return 0;
    }
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

TEST(HealthNodeExporter, TextfileParsesWithoutScrapeError) {
    const std::string exporter = "/usr/bin/prometheus-node-exporter";
    // Without the exporter binary the test is skipped, not failed.
    if (::access(exporter.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "prometheus-node-exporter is not installed (scripts/install-deps.sh)";
    }
    TempDir metrics;
    TempDir scrape;
    HealthFacts f = Healthy(1'700'000'000);
    f.title = "Line \"one\"\nline two";
    // Quotes, a backslash and a line break in label values must still parse for a real collector.
    f.shopCode = "Shop \"A\"\\B";
    metrics.Write("kova-shop.prom", PrometheusText(f, "shop"));
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const pid_t pid =
        SystemProcesses().Start(exporter,
                                {"--collector.disable-defaults", "--collector.textfile",
                                 "--collector.textfile.directory=" + metrics.path().string(),
                                 "--web.listen-address=127.0.0.1:" + std::to_string(port)},
                                metrics.str());
    ASSERT_GT(pid, 0);
    HTTPTransact::GlobalInit();
    std::string body;
    // Retries the scrape until the exporter answers 200 or the wait ends.
    const bool got = WaitUntil(
        [&] {
            HTTPTransact http;
            http.OpenHttp("127.0.0.1", static_cast<uint16_t>(port));
            if (http.DownLoadFileHttp("/metrics", scrape.str() + "m.txt") != 200) {
                return false;
            }
            body = scrape.Read("m.txt");
            return true;
        },
        10000, 50);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(got) << "no answer from node_exporter on port " << port;
    // A scrape error of 0 means the collector parsed the textfile without complaint.
    EXPECT_NE(body.find("node_textfile_scrape_error 0"), std::string::npos) << body;
    EXPECT_NE(body.find("kova_up{terminal=\"100001\",user=\"shop\"} 1"), std::string::npos) << body;
    EXPECT_NE(body.find("kova_audible_seconds_total{terminal=\"100001\",user=\"shop\"} 99"),
              std::string::npos);
    // The exporter reports the file's modification time, which shows it found the file.
    EXPECT_NE(body.find("node_textfile_mtime_seconds{file="), std::string::npos);
}

}  // namespace
}  // namespace kova::test
