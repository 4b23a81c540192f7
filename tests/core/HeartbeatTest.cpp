/*
 * Drives a Heartbeat round by round against the cloud simulator and checks what each round sends
 * and triggers: statuses, net info, plan fetches, remote actions and shop-name commands, plus the
 * version check and play-report delivery. The fixture builds a hub from an enrolled temp directory
 * and attaches recording plan, ad and action doubles before creating the Heartbeat on that hub, so
 * the first round already reaches them. Requests are cleared after setup, so counts start from the
 * first round. Report tests skip the rounds and call ReportPass, which files queued reports and
 * then delivers them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "RecordingPlan.h"
#include "SimHub.h"
#include "terminal/core/Heartbeat.h"
#include "terminal/core/MediaCache.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// Records each remote action as a line of text so a test can compare the exact sequence of actions
// a round triggered.
class RecordingActions final : public IRemoteActions {
  public:
    std::vector<std::string> calls;
    void FetchPushList(int64_t id) override { calls.push_back("push " + std::to_string(id)); }
    void StartFarhand(const std::string& command) override {
        calls.push_back("farhand on " + command);
    }
    void StopFarhand() override { calls.push_back("farhand off"); }
    void OpenVoxlink() override { calls.push_back("voxlink on"); }
    void CloseVoxlink() override { calls.push_back("voxlink off"); }
};

// Bytes as the simulator's fault takes a reply body.
std::string HexOf(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        // Each byte becomes two lowercase digits, high nibble first: '{' is 0x7B, so it adds "7"
        // then "b".
        hex += kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// The rounds from one status to the next.
constexpr int kOneStatus = static_cast<int>(Heartbeat::kStatusInterval / Heartbeat::kRoundPause);

class HeartbeatTest : public ::testing::Test {
  protected:
    // Init must report WantBoth for the enrolled files, and Ver.ini "105" is the installed version
    // the version-check test compares against. Requests are cleared last so Init's own traffic is
    // not counted by any test.
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        test::WriteEnrolled(dir);
        dir.Write("Ver.ini", "105");
        hub = test::MakeSimHub(dir, sim.port(), &target);
        ASSERT_EQ(hub->Init(), InitResult::WantBoth);
        hub->SetPlanObjects(&plan, &ad);
        hub->SetRemoteActions(&actions);
        hub->SendReportsAsFiled();
        beat = std::make_unique<Heartbeat>(*hub);
        sim.ClearRequests();
    }
    // Calls Round n times on the test thread, so the simulator's counts can be read straight
    // afterwards.
    void Rounds(int n) {
        for (int i = 0; i < n; ++i) {
            beat->Round();
        }
    }
    // What the report workers do in about a second.
    void ReportPass() {
        // Filing comes first so a report made just before the pass is already queued when Deliver
        // runs.
        hub->Reports().FileQueued();
        hub->Reports().Deliver();
    }
    // Counts status posts since the last ClearRequests.
    size_t Statuses() const { return sim.Requests("/api/terminal/statusex").size(); }

    test::CloudSim sim;
    test::TempDir dir;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
    test::RecordingPlan plan;
    test::RecordingPlan ad;
    RecordingActions actions;
    std::unique_ptr<Heartbeat> beat;
};

TEST_F(HeartbeatTest, StatusEveryNinthRoundOrEverySecondInRealTime) {
    // Three statuses' worth of rounds gives exactly three statuses.
    Rounds(3 * kOneStatus);
    EXPECT_EQ(Statuses(), 3U);
    // The service switches real-time communication on: the next round follows.
    Json::Value config;
    config["RealTimeCommunication"] = true;
    ASSERT_TRUE(hub->WriteConfig(config));
    sim.ClearRequests();
    // With real-time communication on, ten rounds give five statuses: one every second round.
    Rounds(10);
    EXPECT_EQ(Statuses(), 5U);
}

TEST_F(HeartbeatTest, NetInfoWithTheFirstStatusThenAboutEveryTenMinutes) {
    hub->PublishPlayingSong([](PlayingSongRecord& s) {
        s.title = "Song";
        s.positionText = "00:01:02";
        s.online = true;
    });
    // The song is published before any round, so even the first of the 70 statuses carries it.
    Rounds(70 * kOneStatus);
    const auto statuses = sim.Requests("/api/terminal/statusex");
    ASSERT_EQ(statuses.size(), 70U);
    // Position, then "O->" for an online song, then the title.
    EXPECT_EQ(statuses[0].form["playingSong"].asString(), "00:01:02 O->Song");
    std::vector<size_t> withNetInfo;
    for (size_t i = 0; i < statuses.size(); ++i) {
        if (statuses[i].form.isMember("netInfo")) {
            withNetInfo.push_back(i);
        }
    }
    // Exactly two of the 70 statuses carry netInfo: the first one, and no other until 600 rounds
    // have passed.
    ASSERT_EQ(withNetInfo.size(), 2U);
    EXPECT_EQ(withNetInfo[0], 0U);
    EXPECT_EQ(withNetInfo[1], 67U) << "the first status after 600 rounds";
    EXPECT_NE(statuses[0].form["netInfo"].asString().find("PlayMode:1(1-ORDER,2-RAND,3-SINGLE)"),
              std::string::npos);
}

TEST_F(HeartbeatTest, ChangedPlansAreFetchedWithTheStatusResult) {
    // Only the plan flagged as changed is fetched after a status; the flags are swapped for the
    // second status to show the ad plan is handled on its own.
    plan.changed = true;
    Rounds(kOneStatus);
    EXPECT_EQ(plan.calls, (std::vector<std::string>{"fetch changed 1001"}));
    EXPECT_TRUE(ad.calls.empty());
    plan.calls.clear();
    plan.changed = false;
    ad.changed = true;
    Rounds(kOneStatus);
    EXPECT_TRUE(plan.calls.empty());
    EXPECT_EQ(ad.calls, (std::vector<std::string>{"fetch changed 2001"}));
}

TEST_F(HeartbeatTest, PlayCommandThreeFetchesThePushedListEveryRoundItStays) {
    // While playCmd stays "3", each status result fetches the push list again: three statuses,
    // three identical fetches for the terminal id.
    ASSERT_TRUE(sim.Set("terminal/playCmd", "3"));
    Rounds(3 * kOneStatus);
    EXPECT_EQ(actions.calls,
              (std::vector<std::string>{"push 100001", "push 100001", "push 100001"}));
    actions.calls.clear();
    // "109FH:7 x" starts Farhand with the whole command text, space included; "114" then closes
    // Voxlink.
    ASSERT_TRUE(sim.Set("terminal/playCmd", "109FH:7 x"));
    Rounds(kOneStatus);
    ASSERT_TRUE(sim.Set("terminal/playCmd", "114"));
    Rounds(kOneStatus);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"farhand on 109FH:7 x", "voxlink off"}));
}

TEST_F(HeartbeatTest, PlanRefreshAskedForDuringAFetchGetsItsOwnFetch) {
    hub->RequestPlanRefresh();
    // asks-- > 0 holds only on the first fetch, so exactly one extra request arrives mid-fetch.
    int asks = 1;  // one more request while the first fetch runs
    plan.duringFetch = [&] {
        if (asks-- > 0) {
            hub->RequestPlanRefresh();
        }
    };
    Rounds(3);
    // Two fetches of each plan: the request made during the first fetch is not lost, and
    // TakePlanRefresh finds nothing left afterwards.
    EXPECT_EQ(plan.calls.size(), 2U);
    EXPECT_EQ(ad.calls.size(), 2U);
    EXPECT_FALSE(hub->TakePlanRefresh());
}

TEST_F(HeartbeatTest, ShopNameCommandsRunOncePerRunRestartEveryTime) {
    // Both cases use "&restart" to show it acts on every status that carries it, one restart
    // message each pass, unlike "&plan" below.
    struct Case {
        std::string command;
        int restarts;  // message 1036 sent per round with the command
    } cases[] = {{"&restart", 1}, {"&restart", 1}};
    for (const auto& c : cases) {
        target.Clear();
        ASSERT_TRUE(sim.Set("terminal/shopname", "Shop" + c.command));
        Rounds(kOneStatus);
        EXPECT_EQ(target.WithId(msg::kRestart).size(), static_cast<size_t>(c.restarts));
        // Each command leads to a login carrying the shop name stripped of its command.
        const auto logins = sim.Requests("/api/terminal/login");
        ASSERT_FALSE(logins.empty());
        EXPECT_EQ(logins.back().form["shopName"].asString(), "Shop")
            << "re-login with the bare name";
    }
    EXPECT_EQ(hub->GetStatus().shopname, "Shop");

    // "&plan" twice: the second is ignored.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sim.Set("terminal/shopname", "Shop&plan"));
        Rounds(kOneStatus);
    }
    // One "forget" for the plan and none for the ad plan across both passes.
    EXPECT_EQ(std::count(plan.calls.begin(), plan.calls.end(), "forget"), 1);
    EXPECT_TRUE(ad.calls.empty());
}

TEST_F(HeartbeatTest, FailedReloginStopsTheCommand) {
    Json::Value w = sim.World();
    // Every login is refused, so the re-login that a shop-name command needs fails and the restart
    // never goes out.
    w["refusals"]["/api/terminal/login"] = "no";
    ASSERT_TRUE(sim.SetWorld(w));
    ASSERT_TRUE(sim.Set("terminal/shopname", "Shop&restart"));
    Rounds(kOneStatus);
    EXPECT_TRUE(target.WithId(msg::kRestart).empty());
}

TEST_F(HeartbeatTest, ALoginReplyThatEchoesTheCommandDoesNotLogInAgain) {
    // The service echoes the name with its command in the login reply: the
    // command must not run from there, or the terminal logs in until its
    // stack overflows.
    Json::Value w = sim.World();
    w["replies"]["/api/terminal/login"]["resultcode"] = "1";
    w["replies"]["/api/terminal/login"]["data"]["shopname"] = "Shop&plan";
    ASSERT_TRUE(sim.SetWorld(w));
    ASSERT_TRUE(sim.Set("terminal/shopname", "Shop&plan"));
    Rounds(kOneStatus);
    // The single login is the command's re-login; the echoed "Shop&plan" in its reply runs
    // nothing, so "forget" is recorded once and the stored name stays bare.
    EXPECT_EQ(sim.Requests("/api/terminal/login").size(), 1U);
    EXPECT_EQ(std::count(plan.calls.begin(), plan.calls.end(), "forget"), 1);
    EXPECT_EQ(hub->GetStatus().shopname, "Shop");
}

TEST_F(HeartbeatTest, StorageCommandMapsTheLetterAndRefetchesBothPlans) {
    test::TempDir media;
    // The config maps drive letter D to a temp directory; the command moves the save folder to its
    // KOVAVideo subfolder and both plans forget their state.
    dir.Write("Config.ini", R"({"storagedrives":{"D":")" + media.path().string() + R"("}})");
    hub->ReadConfig();
    ASSERT_TRUE(sim.Set("terminal/shopname", "Shop&storage:D"));
    Rounds(kOneStatus);
    EXPECT_EQ(hub->GetSaveFolder(), media.path().string() + "/KOVAVideo");
    EXPECT_EQ(plan.calls, (std::vector<std::string>{"forget"}));
    EXPECT_EQ(ad.calls, (std::vector<std::string>{"forget"}));
    // One more round: the status after the command's own goes out at once instead of after
    // kOneStatus rounds.
    Rounds(1);
    EXPECT_EQ(Statuses(), 2U) << "a status goes out at once";
}

TEST_F(HeartbeatTest, PopupCommands) {
    // Free text, cut at a character boundary to what the message box holds.
    std::string text = std::string(510, 'a') + "\xE6\xAD\x8C";
    ASSERT_TRUE(sim.Set("terminal/shopname", "Shop&popup:" + text));
    Rounds(kOneStatus);
    auto shown = target.WithId(msg::kDoModal);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].wParam, 7);
    // The trailing multi-byte character would not fit, so it is dropped whole rather than cut
    // mid-character, and only the 510 'a's are shown.
    EXPECT_EQ(shown[0].text, std::string(510, 'a'));
}

TEST(PopupCommand, ClearCommandsTouchOnlyTheirFiles) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    test::TempDir dir;
    test::TempDir outside;
    test::RecordingTarget target;
    test::WriteEnrolled(dir);
    // a.mp3 is recorded as downloaded; jingle.mp3 is not, the sub folder holds keep.mp3, and
    // link.mp3 below points to a file outside the media folder.
    dir.Write("KOVAVideo/a.mp3", "a");
    dir.Write("KOVAVideo/a.mp3_qx", "a partial");
    dir.Write("KOVAVideo/jingle.mp3", "the shop's own");
    dir.Write("KOVAVideo/sub/keep.mp3", "k");
    RecordDownload(dir.str() + "KOVAVideo", "a.mp3");
    outside.Write("precious.mp3", "p");
    std::filesystem::create_symlink(outside.path() / "precious.mp3",
                                    dir.path() / "KOVAVideo/link.mp3");
    dir.Write("PlanStatus.ini", "{}");
    dir.Write("AdPlanStatus.ini", "{}");

    // A popup acts once per run: one run per command.
    for (const char* cmd : {"ClearMusic", "ClearTakeoff", "ReRegister"}) {
        auto hub = test::MakeSimHub(dir, sim.port(), &target);
        hub->Init();
        ASSERT_EQ(hub->ShopNameCMD(std::string("Shop&popup:") + cmd), "Shop");
    }
    // Together the three commands remove the recorded download, its "_qx" partial and both plan
    // status files, keep the unrecorded file, the subfolder and the link's target, and send one
    // restart.
    EXPECT_FALSE(dir.Exists("KOVAVideo/a.mp3"));
    EXPECT_FALSE(dir.Exists("KOVAVideo/a.mp3_qx"));
    EXPECT_TRUE(dir.Exists("KOVAVideo/jingle.mp3")) << "not downloaded: the shop's";
    EXPECT_TRUE(dir.Exists("KOVAVideo/sub/keep.mp3"));
    EXPECT_TRUE(outside.Exists("precious.mp3"));
    EXPECT_FALSE(dir.Exists("PlanStatus.ini"));
    EXPECT_FALSE(dir.Exists("AdPlanStatus.ini"));
    EXPECT_FALSE(dir.Exists("SaveData.ini"));
    EXPECT_EQ(target.WithId(msg::kRestart).size(), 1U);
}

TEST_F(HeartbeatTest, VersionCheckWritesUpdateIniOnlyForANewerVersion) {
    // The URL holds quotes, a backslash and spaces, so reading it back checks it survives the JSON
    // in Update.ini unchanged.
    const std::string url = R"(http://h/pkg "q" \ .zip)";
    ASSERT_TRUE(sim.PublishVersion(105, url));
    Rounds(kOneStatus);  // status brings softUpdateFlag "1"
    // Version 105 equals the installed Ver.ini, so LastVersion finds nothing newer and writes no
    // Update.ini.
    EXPECT_FALSE(hub->LastVersion(false));
    EXPECT_FALSE(dir.Exists("Update.ini"));

    ASSERT_TRUE(sim.PublishVersion(106, url));
    EXPECT_TRUE(hub->LastVersion(false));
    Json::Value update;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "Update.ini", update));
    EXPECT_EQ(update["url"].asString(), url);
    EXPECT_EQ(update["versionNum"].asInt(), 106);
    EXPECT_EQ(update["terminalId"].asInt64(), 100001);
    EXPECT_EQ(hub->GetLatestVersion().versionNum, 106);

    target.Clear();
    // Past kVersionCheckRounds the heartbeat runs its own check; 106 is still newer, so one dialog
    // is raised.
    Rounds(Heartbeat::kVersionCheckRounds + 1);
    ASSERT_EQ(target.WithId(msg::kDoModal).size(), 1U) << "the heartbeat's own check";
    EXPECT_EQ(target.WithId(msg::kDoModal)[0].wParam, 6);
}

TEST_F(HeartbeatTest, AReportDeliveredAtOnceGoesInTheDescribedForm) {
    const int64_t now = SystemClock().NowSeconds();
    hub->Plan().PlayReports().Report(now, 7001, 100001, 1, 1, true, false);
    ReportPass();
    const auto plays = sim.Requests("/api/terminal/play");
    ASSERT_EQ(plays.size(), 1U);
    // A report sent at once has no playTime field, and playOnline=1 comes from the online flag.
    EXPECT_EQ(plays[0].body, "dataId=7001&terminalId=100001&playType=1&dataType=1&playOnline=1");
    EXPECT_EQ(hub->Outbox().Count(), 0);
}

// Every way a report can fail to arrive keeps it; once the service answers
// again it goes out with the time it was played.
TEST_F(HeartbeatTest, UndeliveredReportsWaitAndArriveWithTheirPlayTime) {
    struct Case {
        const char* kind;
        std::function<void()> breakIt;
    };
    // The original addresses are kept so each case can restore them after breaking the connection.
    const ServerAddresses servers = hub->GetServers();
    const auto fault = [this](auto set) {
        return [this, set] {
            test::CloudSimFault f;
            set(f);
            ASSERT_TRUE(sim.SetFault("/api/terminal/play", f));
        };
    };
    const Case cases[] = {
        {"no connection", [this] { hub->UpdateServers([](auto& s) { s.business.port = 1; }); }},
        {"time-out", fault([](auto& f) { f.delayMs = 5000; })},  // past the 3 s stall guard
        {"HTTP error", fault([](auto& f) { f.status = 500; })},
        {"unparsable reply", fault([](auto& f) { f.malformedJson = true; })},
        {"refused", fault([](auto& f) { f.bodyHex = HexOf(R"({"resultcode":"0"})"); })},
    };
    int64_t dataId = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.breakIt();
        // Played 30 s earlier, so a delivered playTime that matches can only have come from the
        // report itself.
        const int64_t played = SystemClock().NowSeconds() - 30;
        hub->AdPlan().PlayReports().Report(played, ++dataId, 100001, 0, 2, false, false);
        ReportPass();
        EXPECT_EQ(hub->Outbox().Count(), 1);
        ASSERT_TRUE(sim.ClearFaults());
        hub->UpdateServers([&](auto& s) { s = servers; });
        sim.ClearRequests();
        ReportPass();
        EXPECT_EQ(hub->Outbox().Count(), 0);
        const auto plays = sim.Requests("/api/terminal/play");
        ASSERT_EQ(plays.size(), 1U);
        EXPECT_EQ(std::stoll(plays[0].form["dataId"].asString()), dataId);
        EXPECT_EQ(plays[0].playTime, played) << "the simulator's log shows it";
        // playTime follows straight after playOnline, so the described fields keep their order and
        // the time is appended at the end.
        EXPECT_EQ(plays[0].body.find("playOnline=0&playTime="), plays[0].body.find("playOnline"))
            << "after the described fields: " << plays[0].body;
    }
}

// A service that keeps refusing one report does not block the others for
// ever: after a few refusals it is dropped, with a line that says so.
TEST_F(HeartbeatTest, AReportRefusedAgainAndAgainIsDroppedOnlyAfterSeveralTries) {
    test::CloudSimFault refuse;
    refuse.bodyHex = HexOf(R"({"resultcode":"0","message":"unknown item"})");
    ASSERT_TRUE(sim.SetFault("/api/terminal/play", refuse));
    hub->AdPlan().PlayReports().Report(SystemClock().NowSeconds(), 77, 100001, 0, 2, false, false);
    // These kRefusalsBeforeDrop - 1 refusals keep the report; the next one drops it, so the
    // simulator sees exactly kRefusalsBeforeDrop posts.
    for (int i = 1; i < PlayReports::kRefusalsBeforeDrop; ++i) {
        ReportPass();
        EXPECT_EQ(hub->Outbox().Count(), 1) << "after refusal " << i;
    }
    ReportPass();
    EXPECT_EQ(hub->Outbox().Count(), 0);
    EXPECT_EQ(sim.Requests("/api/terminal/play").size(),
              static_cast<size_t>(PlayReports::kRefusalsBeforeDrop));
}

TEST_F(HeartbeatTest, QueuedReportsDrainOldestFirstABoundedNumberPerPass) {
    test::CloudSimFault refuse;
    refuse.status = 503;
    ASSERT_TRUE(sim.SetFault("/api/terminal/play", refuse));
    const int64_t t0 = SystemClock().NowSeconds() - 100;
    // Three more reports than one pass sends, played one second apart and each filed under a 503,
    // so all stay queued.
    const int count = static_cast<int>(PlayReports::kPerPass) + 3;
    for (int i = 0; i < count; ++i) {
        hub->AdPlan().PlayReports().Report(t0 + i, 9000 + i, 100001, 0, 2, false, false);
        ReportPass();
    }
    ASSERT_EQ(hub->Outbox().Count(), count);
    ASSERT_TRUE(sim.ClearFaults());
    sim.ClearRequests();
    ReportPass();
    // The first pass after recovery sends exactly kPerPass; the second sends the last three, in
    // dataId order from 9000 upward.
    EXPECT_EQ(sim.Requests("/api/terminal/play").size(), PlayReports::kPerPass);
    ReportPass();
    const auto plays = sim.Requests("/api/terminal/play");
    ASSERT_EQ(plays.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(std::stoi(plays[static_cast<size_t>(i)].form["dataId"].asString()), 9000 + i);
    }
    // The one tried before carries its play time; the others were filed a
    // moment ago and go in the described form.
    EXPECT_EQ(plays[0].playTime, t0);
    EXPECT_EQ(plays[1].playTime, -1);
    EXPECT_EQ(hub->Outbox().Count(), 0);
}

// RetryAfter(n) is kFirstRetry doubled n - 1 times until kLongestRetry caps it: three failures
// give four times the first wait, forty give the cap.
TEST(PlayReports, TheRetryWaitDoublesUpToItsLongest) {
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {1, PlayReports::kFirstRetry},
        {2, 2 * PlayReports::kFirstRetry},
        {3, 4 * PlayReports::kFirstRetry},
        {40, PlayReports::kLongestRetry},
    };
    for (const auto& [failures, wait] : cases) {
        EXPECT_EQ(PlayReports::RetryAfter(failures), wait) << failures;
    }
}

TEST(PlayReportSlot, TenSecondRule) {
    PlayReportSlot slot;
    // Arguments as in the delivered body above: play time, dataId, terminalId, playType, dataType,
    // online, then a force flag.
    slot.Report(100, 1, 5, 1, 1, false, false);
    ASSERT_TRUE(slot.Take());
    EXPECT_FALSE(slot.Take()) << "taken once";
    slot.Report(105, 2, 5, 1, 1, false, false);
    EXPECT_FALSE(slot.Take()) << "within 10 s of the last report";
    slot.Report(105, 3, 5, 1, 1, false, true);
    EXPECT_EQ(slot.Take()->dataId, 3) << "forced";
    slot.Report(106, 4, 5, 3, 2, false, false);
    EXPECT_EQ(slot.Take()->dataId, 4) << "data type 2 reports every start";
    // 111 - 100 = 11 s passes the rule, so neither the forced report at 105 nor the type-2 one at
    // 106 moved the stamp from 100.
    slot.Report(111, 5, 5, 1, 1, false, false);
    EXPECT_EQ(slot.Take()->dataId, 5) << "11 s after the last stamped report";
}

}  // namespace
}  // namespace kova
