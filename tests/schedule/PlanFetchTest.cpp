/*
 * Integration tests for fetching a plan from the cloud simulator. Each test builds a hub over a
 * temporary folder whose Server.ini sends every server to the simulator. It then calls FetchPlan
 * and checks the simulator's recorded requests, the installed schedule lists, Plan.ini, the saved
 * state and the download queue. A second hub built over the same folder models a restart and shows
 * what reloads from disk. Faults, edited replies and edited simulator data drive the failure
 * cases: refused, malformed or oversized plans, concurrent fetches, and plans whose file cannot be
 * written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "CloudSimHarness.h"
#include "LogCapture.h"
#include "PlanTestSupport.h"
#include "base/Json.h"
#include "terminal/model/Messages.h"

namespace kova::test {
namespace {

// Uses a 500 ms connect timeout and a single attempt, so refused or failing requests end quickly.
// The 3000 ms stall timeout sits above the 1500 ms delay the concurrency test injects.
HttpSettings FastHttp() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    s.connectAttempts = 1;
    s.stallTimeout = std::chrono::milliseconds(3000);
    return s;
}

// The music-update stamp passed to FetchPlan. A receipt for a changed plan carries it back as
// lastMusicUpdate.
constexpr int64_t kStamp = 1700000000;

// A hub enrolled as terminal 100001 whose servers are the simulator.
class PlanFetch : public ::testing::Test {
  protected:
    // Sets TZ and calls tzset once per suite, so local-time conversions in the hub do not depend
    // on the machine's zone.
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
        tzset();
    }
    // Server.ini and SaveData.ini are written before the first MakeHub, so every hub later built
    // over dir sees the same settings.
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        Json::Value server;
        for (const char* key : {"ip", "statusserverip", "businessserverip"}) {
            server[key] = "127.0.0.1";
        }
        for (const char* key : {"port", "statusserverport", "businessserverport"}) {
            server[key] = sim.port();
        }
        WriteJsonFile(dir.path() / "Server.ini", server);
        dir.Write("SaveData.ini",
                  R"({"Code":"100001ABCDEF","terminalId":100001,"shopcode":"SC1"})");
        hub = MakeHub();
    }
    // Each call builds a new hub over the same folder, clock and message target. This is how tests
    // model a restart without touching the files.
    std::unique_ptr<CKOVAData> MakeHub() {
        HubEnvironment env;
        env.appDir = dir.str();
        env.http = FastHttp();
        env.clock = &clock;
        auto h = std::make_unique<CKOVAData>(env);
        h->SetMessageTarget(&target);
        h->ReadRegedit();
        return h;
    }
    CPlan& plan() { return hub->Plan(); }
    // Collects the item ids of the installed model's schedule lists, one list after another.
    std::vector<uint64_t> AllIds(const CPlan& p) const {
        std::vector<uint64_t> ids;
        for (const auto& [key, list] : p.Model()->scheduleLists) {
            for (const auto& m : list) {
                ids.push_back(m.id);
            }
        }
        return ids;
    }

    CloudSim sim;
    TempDir dir;
    // At gives seconds, scaled here to the clock's milliseconds.
    FakeClock clock{At(kMonday, 10, 0) * 1000};
    RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
};

TEST_F(PlanFetch, InstallsSavesReceiptsQueuesAndReloadsAfterRestart) {
    // song2 already exists in the media folder before the fetch, so only song1 and song3 reach the
    // download queue.
    dir.Write("KOVAVideo/song2.mp3", "cached");
    ASSERT_TRUE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));

    const auto asked = sim.Requests("/api/terminal/planwhole");
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].form["planId"].asString(), "1001");
    const auto receipts = sim.Requests("/api/terminal/reportplan");
    ASSERT_EQ(receipts.size(), 1U);
    EXPECT_EQ(receipts[0].form["id"].asString(), "100001");
    EXPECT_EQ(receipts[0].form["planId"].asString(), "1001");
    EXPECT_EQ(receipts[0].form["lastMusicUpdate"].asString(), std::to_string(kStamp));

    EXPECT_EQ(AllIds(plan()), (std::vector<uint64_t>{7001, 7002, 7003}));
    EXPECT_EQ(plan().PlanId(), 1001);
    EXPECT_EQ(hub->GetSavedState().lastMusicUpdate, kStamp);
    const auto queue = hub->QueueSnapshot();
    ASSERT_EQ(queue.size(), 2U) << "the cached song is not queued";
    EXPECT_EQ(queue[0].url, sim.baseUrl() + "/media/song1.mp3");
    EXPECT_EQ(queue[1].url, sim.baseUrl() + "/media/song3.mp3");
    EXPECT_FALSE(queue[0].priority);
    EXPECT_FALSE(target.WithId(msg::kUpdatePlan).empty());

    Json::Value saved;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "Plan.ini", saved));
    // The saved plan keeps fileSize as text and stores each schedule under its own scheId key;
    // schedule 5011 holds two items.
    EXPECT_EQ(saved["plan"]["fileSize"].asString(), "3000000");
    ASSERT_TRUE(saved["scheId=5011"].isArray());
    EXPECT_EQ(saved["scheId=5011"][0]["data"].size(), 2U);

    // The restarted hub reads Plan.ini, so the same id and stamp count as unchanged and planwhole
    // is asked only once.
    auto restarted = MakeHub();
    restarted->GetPlan(InitResult::NothingToFetch);
    EXPECT_EQ(AllIds(restarted->Plan()), AllIds(plan()));
    EXPECT_EQ(restarted->Plan().PlanId(), 1001);
    EXPECT_FALSE(restarted->Plan().IsPlanChanged(1001, kStamp));
    EXPECT_EQ(sim.Requests("/api/terminal/planwhole").size(), 1U) << "nothing fetched again";

    // The plan plays: 10:00 on a Monday is in the morning schedule.
    PlanTick tick{100001, ItemSource::Plan, PlayState::Ended, PlayMode::Order, clock.NowSeconds()};
    const PlanPick pick = restarted->Plan().GetPlayItem(tick);
    EXPECT_EQ(pick.id, 7001U);
    EXPECT_EQ(pick.url, sim.baseUrl() + "/media/song1.mp3");
}

TEST_F(PlanFetch, ReceiptOnlyForChangedPlansAndStampsAboveOne) {
    struct Case {
        kova::PlanFetch fetch;
        int64_t stamp;
        bool receipt;
    };
    for (const Case& c : std::vector<Case>{{kova::PlanFetch::Changed, kStamp, true},
                                           {kova::PlanFetch::Changed, 1, false},
                                           {kova::PlanFetch::Refresh, kStamp, false}}) {
        // Requests are cleared per case, so each receipt count belongs to that case alone.
        ASSERT_TRUE(sim.ClearRequests());
        ASSERT_TRUE(plan().FetchPlan(c.fetch, 1001, c.stamp));
        EXPECT_EQ(sim.Requests("/api/terminal/reportplan").size(), c.receipt ? 1U : 0U)
            << "changed " << (c.fetch == kova::PlanFetch::Changed) << " stamp " << c.stamp;
        plan().UpdateRegedit(0, 0);
    }
}

TEST_F(PlanFetch, PlanTooLargeForTheDiskIsRefused) {
    ASSERT_TRUE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
    const std::string before = dir.Read("Plan.ini");
    // The reply now claims a file size far beyond any disk and empties schedule 5011, so an
    // install would show in the item count.
    ASSERT_TRUE(sim.Set("plans/1001/plan/fileSize", "1000000000000000000"));
    ASSERT_TRUE(sim.Set("plans/1001/scheId=5011/data", Json::Value(Json::arrayValue)));
    hub->RemoveDownLoad(sim.baseUrl() + "/media/song1.mp3");
    target.Clear();

    EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp + 1));
    const auto dialogs = target.WithId(msg::kDoModal);
    ASSERT_EQ(dialogs.size(), 1U);
    EXPECT_EQ(dialogs[0].wParam, 10);
    EXPECT_EQ(dialogs[0].text, hub->GetSaveFolder());
    EXPECT_EQ(dir.Read("Plan.ini"), before) << "nothing saved";
    EXPECT_EQ(AllIds(plan()).size(), 3U) << "the old plan keeps playing";
    EXPECT_EQ(plan().LastMusicUpdate(), kStamp);
}

// Each fault applies only to planwhole and is cleared before the next case, so every case starts
// from the same installed plan of three items.
TEST_F(PlanFetch, FailuresKeepTheInstalledPlan) {
    ASSERT_TRUE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
    struct Case {
        const char* what;
        CloudSimFault fault;
        int64_t planId;
    };
    CloudSimFault malformed;
    malformed.malformedJson = true;
    CloudSimFault wrongTypes;
    wrongTypes.wrongTypes = true;
    CloudSimFault status500;
    status500.status = 500;
    CloudSimFault refused;
    refused.refuse = true;
    for (const Case& c : std::vector<Case>{{"malformed", malformed, 1001},
                                           {"wrong types", wrongTypes, 1001},
                                           {"500", status500, 1001},
                                           {"refused", refused, 1001},
                                           {"unknown plan", CloudSimFault{}, 999},
                                           {"all ones", CloudSimFault{}, -1}}) {
        // The last two cases inject no fault; they fail on plan ids 999 and -1 alone.
        ASSERT_TRUE(sim.ClearFaults());
        ASSERT_TRUE(sim.SetFault("/api/terminal/planwhole", c.fault));
        EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, c.planId, kStamp + 5)) << c.what;
        EXPECT_EQ(AllIds(plan()).size(), 3U) << c.what;
        // A false IsBusy after each case shows the busy state is released on every failure path
        // tried here.
        EXPECT_FALSE(plan().IsBusy());
    }
    ASSERT_TRUE(sim.ClearFaults());
    // A text member holding a number: not installed.
    ASSERT_TRUE(sim.Set("plans/1001/scheId=5012/data/0/musicName", 5));
    EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp + 6));
    EXPECT_EQ(AllIds(plan()).size(), 3U);
}

// Success is the number 1 as much as the text "1", in the reply and in each
// schedule object kept in Plan.ini (a restart must load the items again).
TEST_F(PlanFetch, ResultCodeOneAsTextOrNumberInstalls) {
    struct Case {
        const char* code;  // JSON text; nullptr = member absent
        bool installs;
    };
    for (const Case& c : std::vector<Case>{{R"("1")", true},
                                           {"1", true},
                                           {"1.0", true},
                                           {R"("0")", false},
                                           {"0", false},
                                           {nullptr, false},
                                           {"true", false},
                                           {"[1]", false},
                                           {R"(" 1")", false}}) {
        // resultcode is first set to a placeholder and the serialized text is then patched. This
        // way each case's JSON lands in the reply exactly as written, e.g. 1.0 stays 1.0 and " 1"
        // keeps its space.
        const std::string label = c.code != nullptr ? c.code : "absent";
        Json::Value reply = sim.World()["plans"]["1001"];
        for (const char* key : {"scheId=5011", "scheId=5012"}) {
            reply[key]["resultcode"] = "@code@";
        }
        if (c.code != nullptr) {
            reply["resultcode"] = "@code@";
        }
        std::string text = CompactJson(reply);
        const std::string from = R"("@code@")";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) {
            // When the top-level code is absent, the schedule objects still get "1", so only the
            // reply's own code decides the case.
            text.replace(at, from.size(), c.code != nullptr ? c.code : R"("1")");
        }
        Json::Value w = sim.World();
        w["replies"]["/api/terminal/planwhole"] = text;
        ASSERT_TRUE(sim.SetWorld(w));
        // Each case starts without Plan.ini, so an install seen after the restart comes from this
        // case's reply.
        std::filesystem::remove(dir.path() / "Plan.ini");
        plan().UpdateRegedit(0, 0);

        EXPECT_EQ(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp), c.installs) << label;
        if (c.installs) {
            auto restarted = MakeHub();
            restarted->GetPlan(InitResult::NothingToFetch);
            EXPECT_EQ(AllIds(restarted->Plan()), (std::vector<uint64_t>{7001, 7002, 7003}))
                << label;
        }
    }
}

// A refused reply is logged as a bounded excerpt, not as a whole.
TEST_F(PlanFetch, MalformedPlanLogsAnExcerptOfTheReply) {
    // A 100000-character padding member makes the reply far longer than the 1024-character bound
    // on the logged line, and the numeric musicName makes the plan refused.
    ASSERT_TRUE(sim.Set("plans/1001/padding", std::string(100000, 'x')));
    ASSERT_TRUE(sim.Set("plans/1001/scheId=5012/data/0/musicName", 5));
    LogCapture log;
    EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
    const auto lines = log.Take("CPlan::Plan malformed plan");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_LT(lines[0].size(), 1024U);
    EXPECT_NE(lines[0].find("bytes)"), std::string::npos) << "the whole length is given";
}

// The simulator holds the first fetch for 1500 ms. The loop spins until IsBusy shows that fetch
// has started; then a second call must return true with no request of its own.
TEST_F(PlanFetch, SecondFetchWhileOneRunsReturnsAtOnce) {
    CloudSimFault slow;
    slow.delayMs = 1500;
    ASSERT_TRUE(sim.SetFault("/api/terminal/planwhole", slow));
    bool first = false;
    // The worker writes first, and the test reads it only after join.
    std::thread worker([&] { first = plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp); });
    while (!plan().IsBusy()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
    worker.join();
    EXPECT_TRUE(first);
    EXPECT_EQ(sim.Requests("/api/terminal/planwhole").size(), 1U);
}

// A plan whose file cannot be written is not recorded: it plays from memory
// (without starting over at each fetch), the status keeps asking for it, and
// once the file can be written it is recorded and reloads after a restart.
TEST_F(PlanFetch, APlanWhoseFileCannotBeWrittenIsNotRecordedAndIsFetchedAgain) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::function<void()> mend;
    };
    // Two ways to make saving fail: a folder occupying the Plan.ini path, or a save-size cap
    // lowered to 100. Each mend undoes its own fault.
    const std::vector<Case> cases = {
        {"a folder in place of Plan.ini", [&] { dir.Write("Plan.ini/held", "x"); },
         [&] { std::filesystem::remove_all(dir.path() / "Plan.ini"); }},
        {"a plan over the size cap", [&] { plan().SetSaveFileCap(100); },
         [&] { plan().SetSaveFileCap(kova::kMaxSaveFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new hub, no Plan.ini and no recorded requests, so the first case
        // does not carry over into the second.
        std::filesystem::remove_all(dir.path() / "Plan.ini");
        hub = MakeHub();
        ASSERT_TRUE(sim.ClearRequests());
        c.fault();
        LogCapture log;
        EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
        EXPECT_EQ(log.Take("CPlan::Plan plan 1001 plays from memory only").size(), 1U);
        EXPECT_EQ(AllIds(plan()).size(), 3U) << "the new plan plays meanwhile";
        EXPECT_EQ(plan().PlanId(), 0);
        EXPECT_EQ(hub->GetSavedState().planId, 0);
        EXPECT_TRUE(plan().IsPlanChanged(1001, kStamp)) << "the next status fetches it again";
        EXPECT_TRUE(sim.Requests("/api/terminal/reportplan").empty()) << "no receipt";

        // An Ended state asks for the next item. 7002 after a second failing fetch shows the
        // chooser's position survived that fetch.
        PlanTick tick{100001, ItemSource::Plan, PlayState::Ended, PlayMode::Order,
                      clock.NowSeconds()};
        EXPECT_EQ(plan().GetPlayItem(tick).id, 7001U);
        EXPECT_FALSE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
        EXPECT_EQ(plan().GetPlayItem(tick).id, 7002U) << "fetching again does not start over";

        // After the mend, the same id and stamp install and are recorded: PlanId, the saved state
        // and a single receipt all show 1001.
        c.mend();
        EXPECT_TRUE(plan().FetchPlan(kova::PlanFetch::Changed, 1001, kStamp));
        EXPECT_EQ(plan().PlanId(), 1001);
        EXPECT_EQ(hub->GetSavedState().planId, 1001);
        EXPECT_EQ(sim.Requests("/api/terminal/reportplan").size(), 1U);
        auto restarted = MakeHub();
        restarted->GetPlan(InitResult::NothingToFetch);
        EXPECT_EQ(AllIds(restarted->Plan()), (std::vector<uint64_t>{7001, 7002, 7003}));
        EXPECT_FALSE(restarted->Plan().IsPlanChanged(1001, kStamp));
    }
}

}  // namespace
}  // namespace kova::test
