/*
 * Tests for the hub's calls to the cloud service, made against a local CloudSim whose replies,
 * refusals and faults each test sets. They cover form encoding and result-code reading, then
 * enrolment (a distribution request, then registration), the classification of Init's outcome, how
 * server addresses are split, group calls, which plan is fetched or loaded for each Init result,
 * and what a status record from the service changes. CloudTest points each hub at the simulator's
 * port, or at port 1 for an unreachable service. Enrol writes enrolled state into the folder
 * before a hub is made.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CloudSimHarness.h"
#include "RecordingPlan.h"
#include "SimHub.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/CloudApi.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

class CloudTest : public ::testing::Test {
  protected:
    // Every test needs the simulator listening; without it, every request would fail for reasons
    // that have nothing to do with the test.
    void SetUp() override { ASSERT_TRUE(sim.running()); }

    std::unique_ptr<CKOVAData> MakeHub(bool reachable = true) {
        // Port 1 stands for an unreachable service, since nothing listens there.
        return test::MakeSimHub(dir, reachable ? sim.port() : 1, &target);
    }
    void Enrol() { test::WriteEnrolled(dir); }
    Json::Value SavedJson() const {
        Json::Value v;
        ReadJsonFile(dir.path() / "SaveData.ini", v);
        return v;
    }
    // Reads the whole world, adds one refusal message for the path and writes it back, so the
    // other world settings stay as they were.
    void Refuse(const std::string& path, const std::string& message) {
        Json::Value w = sim.World();
        w["refusals"][path] = message;
        ASSERT_TRUE(sim.SetWorld(w));
    }

    test::CloudSim sim;
    test::TempDir dir;
    test::RecordingTarget target;
};

TEST(FormBody, ValuesArePercentEncoded) {
    // Reserved characters and the space are percent-encoded, and é goes out as its two UTF-8
    // bytes. The integer is written in decimal, and pairs are joined with "&".
    EXPECT_EQ(FormBody().Add("shopName", "A&b=c d/é").Add("id", int64_t{7}).Text(),
              "shopName=A%26b%3Dc%20d%2F%C3%A9&id=7");
}

// A string result code is returned as it stands and an integer as its decimal text. A bool, an
// array or a document that is not an object gives the empty string.
TEST(ResultCode, NumbersReadAsTheirDecimalText) {
    Json::Value v;
    for (const auto& [text, code] :
         std::vector<std::pair<std::string, std::string>>{{R"({"resultcode":"1"})", "1"},
                                                          {R"({"resultcode":1})", "1"},
                                                          {R"({"resultcode":0})", "0"},
                                                          {R"({"resultcode":true})", ""},
                                                          {R"({"resultcode":[1]})", ""},
                                                          {R"([1])", ""}}) {
        ASSERT_TRUE(ParseJson(text, v));
        EXPECT_EQ(ResultCode(v), code) << text;
    }
}

TEST_F(CloudTest, EnrolmentDistributesThenRegistersAndSavesTheIdentity) {
    auto hub = MakeHub();
    std::string message;
    // The shop name holds "&" and "=" so that any unencoded form would show up as an extra field.
    ASSERT_TRUE(hub->Regedit("Shop&x=1", message));
    const auto reqs = sim.Requests();
    ASSERT_GE(reqs.size(), 2U);
    EXPECT_EQ(reqs[0].path, "/api/terminal/init");
    // The first request is the distribution call, made before an id exists; the second registers
    // using the code the distribution returned.
    EXPECT_FALSE(reqs[0].form.isMember("id")) << "the distribution request carries no id";
    EXPECT_EQ(reqs[1].path, "/api/terminal/register");
    EXPECT_EQ(reqs[1].form["shopName"].asString(), "Shop&x=1") << "no injected field";
    EXPECT_FALSE(reqs[1].form.isMember("x"));
    EXPECT_EQ(reqs[1].form["code"].asString(), "100001ABCDEF");
    EXPECT_EQ(reqs[1].form["softCode"].asString(), "TesvanoVideoPC");

    EXPECT_TRUE(hub->IsEnrolled());
    const Json::Value saved = SavedJson();
    EXPECT_EQ(saved["shopcode"].asString(), "SC100001");
    EXPECT_EQ(saved["terminalId"].asInt64(), 100001);
    // Registration also applies the service settings that come back beside the data, which is
    // where the group name comes from.
    EXPECT_EQ(hub->GroupName(), "Demo Group") << "service settings beside data";
}

TEST_F(CloudTest, RefusedRegistrationKeepsTheDeviceCodeButNotEnrolled) {
    Refuse("/api/terminal/register", "name taken");
    auto hub = MakeHub();
    std::string message;
    EXPECT_FALSE(hub->Regedit("Shop", message));
    EXPECT_EQ(message, "name taken");
    EXPECT_FALSE(hub->IsEnrolled());
    // The device code from the distribution step is saved even though registration was refused.
    EXPECT_EQ(SavedJson()["Code"].asString(), "100001ABCDEF");
}

TEST_F(CloudTest, FailedDistributionSendsNoRegister) {
    // The simulator refuses the connection to init, so Regedit stops there with no service message
    // and never sends register.
    test::CloudSimFault refuse;
    refuse.refuse = true;
    ASSERT_TRUE(sim.SetFault("/api/terminal/init", refuse));
    auto hub = MakeHub();
    std::string message;
    EXPECT_FALSE(hub->Regedit("Shop", message));
    EXPECT_TRUE(message.empty());
    EXPECT_TRUE(sim.Requests("/api/terminal/register").empty());
}

TEST_F(CloudTest, InitResultFollowsThePlanComparison) {
    auto hub = MakeHub();
    // A hub that is not enrolled returns NotEnrolled without sending any request.
    EXPECT_EQ(hub->Init(), InitResult::NotEnrolled);
    EXPECT_TRUE(sim.Requests().empty()) << "not enrolled: nothing is sent";

    Enrol();
    test::RecordingPlan plan;
    test::RecordingPlan ad;
    // RecordingPlan objects replace the real plans; their changed flag decides whether Init wants
    // the plan, the ad plan, both or neither.
    hub->SetPlanObjects(&plan, &ad);
    struct Case {
        bool plan, ad;
        InitResult result;
    } cases[] = {{true, true, InitResult::WantBoth},
                 {true, false, InitResult::WantPlan},
                 {false, true, InitResult::WantAdPlan},
                 {false, false, InitResult::NothingToFetch}};
    for (const auto& c : cases) {
        plan.changed = c.plan;
        ad.changed = c.ad;
        EXPECT_EQ(hub->Init(), c.result);
    }
    // The id sent in the last init is the enrolled terminal id, and the reply's data is applied to
    // the status record and the fade seconds.
    const auto init = sim.Requests("/api/terminal/init").back();
    EXPECT_EQ(init.form["id"].asString(), "100001");
    EXPECT_EQ(init.form["hardVersion"].asString(), "1.0.0.0");
    EXPECT_EQ(hub->GetStatus().shopname, "Demo Shop") << "trs applied";
    EXPECT_EQ(hub->GetStatus().planId, 1001);
    EXPECT_EQ(hub->Settings()->seamless.seconds, 3);
    EXPECT_EQ(hub->Settings()->gradient.seconds, 2);
    EXPECT_GT(hub->ServiceTimeMs(), 0);
}

TEST_F(CloudTest, InitWithRealPlanObjectsComparesHeldIds) {
    Enrol();
    auto hub = MakeHub();
    EXPECT_EQ(hub->Init(), InitResult::WantBoth) << "nothing held yet";
    // Recording the ids the simulator serves marks both plans as held, so the next Init finds
    // nothing to fetch; raising the service's planId to 1002 then asks only for the plan.
    hub->Plan().WriteRegedit(1001, 1700000000);
    hub->AdPlan().WriteRegedit(2001, 1700000000);
    EXPECT_EQ(hub->Init(), InitResult::NothingToFetch);
    ASSERT_TRUE(sim.Set("terminal/planId", 1002));
    EXPECT_EQ(hub->Init(), InitResult::WantPlan);
}

TEST_F(CloudTest, UnreachableOrBrokenService) {
    Enrol();
    EXPECT_EQ(MakeHub(false)->Init(), InitResult::Unreachable);

    auto hub = MakeHub();
    test::CloudSimFault broken;
    broken.malformedJson = true;
    ASSERT_TRUE(sim.SetFault("*", broken));
    // A malformed reply counts as reachable with nothing to fetch, not as Unreachable, while a
    // Login that gets the same reply fails.
    EXPECT_EQ(hub->Init(), InitResult::NothingToFetch);
    std::string message;
    EXPECT_FALSE(hub->Login("x", message));
    ASSERT_TRUE(sim.ClearFaults());
    test::CloudSimFault wrong;
    wrong.wrongTypes = true;
    ASSERT_TRUE(sim.SetFault("*", wrong));
    // With wrong-typed members every call must simply return; the test only checks that none of
    // them crashes.
    hub->Init();  // wrong-typed members count as absent: must not crash
    std::vector<GroupRecord> groups;
    hub->GetlistByTerminalId(groups);
}

TEST_F(CloudTest, ServerAddressesFromInit) {
    Enrol();
    Json::Value w = sim.World();
    w["init"]["serverIp"] = "10.0.0.1:81";
    w["init"]["realtimeserverIp"] = "10.0.0.2:82";
    // businessserverIp points back at the simulator so that calls after Init still reach it.
    w["init"]["businessserverIp"] = "127.0.0.1:" + std::to_string(sim.port());
    ASSERT_TRUE(sim.SetWorld(w));
    auto hub = MakeHub();
    hub->Init();
    // With RealTimeCommunication off, the status server comes from serverIp. The second hub turns
    // it on in Config.ini and takes realtimeserverIp instead.
    EXPECT_EQ(hub->GetServers().status.host, "10.0.0.1") << "real-time off: serverIp";
    EXPECT_EQ(hub->GetServers().status.port, 81);

    dir.Write("Config.ini", R"({"RealTimeCommunication":true})");
    auto hub2 = MakeHub();
    hub2->Init();
    EXPECT_EQ(hub2->GetServers().status.host, "10.0.0.2");
    EXPECT_EQ(hub2->GetServers().status.port, 82);
}

TEST(SplitHostPort, OnlyHostColonPortChangesTheAddress) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    // The second argument is the member of ServerAddresses to fill. Only text with exactly one
    // colon changes it, so after "h:80" the bad inputs (no colon, two colons, empty) leave host h
    // and port 80 as they were.
    hub.SplitHostPort("h:80", &ServerAddresses::status);
    for (const char* bad : {"h", "h:1:2", ""}) {
        hub.SplitHostPort(bad, &ServerAddresses::status);
    }
    EXPECT_EQ(hub.GetServers().status.host, "h");
    EXPECT_EQ(hub.GetServers().status.port, 80);
}

TEST_F(CloudTest, GroupsListAndJoin) {
    Enrol();
    auto hub = MakeHub();
    hub->Init();
    std::vector<GroupRecord> groups;
    hub->GetlistByTerminalId(groups);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups[0].id, 501);
    EXPECT_EQ(groups[0].groupName, "Demo Group");
    std::string message;
    // Joining the listed group 501 succeeds; an unknown group fails and brings back a message from
    // the service.
    EXPECT_TRUE(hub->AddTerminal(501, message));
    EXPECT_FALSE(hub->AddTerminal(999, message));
    EXPECT_FALSE(message.empty());
}

TEST_F(CloudTest, NumericResultCodeCountsAsSuccess) {
    Json::Value w = sim.World();
    // The reply's resultcode is the number 1 rather than the text "1", and it must still count as
    // success so that the data is applied.
    w["replies"]["/api/terminal/login"] = R"({"resultcode":1,"data":{"shopcode":"N1"}})";
    ASSERT_TRUE(sim.SetWorld(w));
    auto hub = MakeHub();
    std::string message;
    EXPECT_TRUE(hub->Login("Shop", message));
    EXPECT_EQ(hub->GetStatus().shopcode, "N1");
}

TEST(GetPlan, DispatchTable) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    // The status ids decide what the recorded calls carry: 11 for the plan and 22 for the ad plan.
    hub.UpdateStatus([](TerminalStatus& st) {
        st.planId = 11;
        st.adplanId = 22;
    });
    // Each plan is fetched when the result wants it, else loaded from its file.
    struct Case {
        InitResult result;
        std::vector<std::string> ad, plan;
    } cases[] = {
        {InitResult::WantBoth, {"fetch changed 22"}, {"fetch changed 11"}},
        {InitResult::WantPlan, {"load"}, {"fetch changed 11"}},
        {InitResult::WantAdPlan, {"fetch changed 22"}, {"load"}},
        {InitResult::NothingToFetch, {"load"}, {"load"}},
        {InitResult::Unreachable, {}, {}},
    };
    // Fresh recording plans for each case keep the calls of one result from leaking into the next;
    // Unreachable touches neither plan.
    for (const auto& c : cases) {
        test::RecordingPlan plan;
        test::RecordingPlan ad;
        hub.SetPlanObjects(&plan, &ad);
        hub.GetPlan(c.result);
        EXPECT_EQ(ad.calls, c.ad) << ToInt(c.result);
        EXPECT_EQ(plan.calls, c.plan) << ToInt(c.result);
    }
    // After enrolment both are fetched again without being recorded as held.
    {
        test::RecordingPlan plan;
        test::RecordingPlan ad;
        hub.SetPlanObjects(&plan, &ad);
        // RefreshPlans fetches both plans by the status ids, recorded as refresh calls instead of
        // fetch or load.
        hub.RefreshPlans();
        EXPECT_EQ(ad.calls, (std::vector<std::string>{"refresh 22"}));
        EXPECT_EQ(plan.calls, (std::vector<std::string>{"refresh 11"}));
    }
    test::RecordingPlan plan;
    test::RecordingPlan ad;
    hub.SetPlanObjects(&plan, &ad);
    std::vector<std::string> urls;
    // The URLs come from both plan objects, two in total from these recording plans.
    hub.GetAllPlayListMusicUrl(urls);
    EXPECT_EQ(urls.size(), 2U);
}

TEST(StatusRecord, EffectsOfTheServiceKeys) {
    test::TempDir dir;
    // hideplaymode is on, so the mode in the record is passed on as a message instead of being
    // written into the status.
    dir.Write("Config.ini", R"({"hideplaymode":true,"controlvolume":{"open":true,"value":3},
                                "videoWhirl":"0"})");
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    test::RecordingTarget target;
    hub.SetMessageTarget(&target);
    Json::Value data;
    ASSERT_TRUE(ParseJson(R"({"terminalId":5,"playModel":"2","volume":7,"videoWhirl":"90",
        "shopname":"New","playCmd":"3","planId":"not a number"})",
                          data));
    // The record's playModel "2" goes out as kSetPlayMode with 2 while the status keeps mode 1.
    // Volume 7 is sent as 46 and also stored as controlvolume's value. A change in videoWhirl asks
    // for a restart, a new shop name posts kUpdateName, and the planId text reads as absent.
    hub.ApplyStatusRecord(data, CKOVAData::RecordOrigin::Status);
    const TerminalStatus st = hub.GetStatus();
    EXPECT_EQ(st.terminalId, 5);
    EXPECT_EQ(st.playMode, 1) << "the play panel changes the mode";
    EXPECT_EQ(st.planId, 0) << "wrong type: absent";
    EXPECT_EQ(st.playCmd, "3");
    ASSERT_EQ(target.WithId(msg::kSetPlayMode).size(), 1U);
    EXPECT_EQ(target.WithId(msg::kSetPlayMode)[0].lParam, 2);
    ASSERT_EQ(target.WithId(msg::kSetVolume).size(), 1U);
    EXPECT_EQ(target.WithId(msg::kSetVolume)[0].lParam, 46);
    EXPECT_EQ(target.WithId(msg::kRestart).size(), 1U) << "video rotation changed";
    EXPECT_EQ(target.WithId(msg::kUpdateName).size(), 1U);
    EXPECT_EQ(hub.GetConfig()["controlvolume"]["value"].asInt(), 7);
    EXPECT_EQ(hub.GetConfig()["videoWhirl"].asString(), "90");

    target.Clear();
    // Applying the same record again finds nothing changed, so no restart, volume or name message
    // is posted.
    hub.ApplyStatusRecord(
        data, CKOVAData::RecordOrigin::Status);  // the same record again changes nothing
    EXPECT_TRUE(target.WithId(msg::kRestart).empty());
    EXPECT_TRUE(target.WithId(msg::kSetVolume).empty());
    EXPECT_TRUE(target.WithId(msg::kUpdateName).empty());
}

}  // namespace
}  // namespace kova
