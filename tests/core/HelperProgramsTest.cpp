// The remote-control and voice-call clients against the simulator: every
// command is acknowledged, the clients start with what the service handed
// out, and the music pauses only for a call that can happen.
#include <gtest/gtest.h>

#include "CloudSimHarness.h"
#include "SimHub.h"
#include "TestSupport.h"
#include "terminal/core/HelperPrograms.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

class HelperProgramsTest : public ::testing::Test {
  protected:
    // Init must return WantBoth; requests are cleared so Acks counts only the commands the test
    // issues.
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        test::WriteEnrolled(dir);
        dir.Write("Voxlink/Voxlink", "");  // the client
        hub = test::MakeSimHub(dir, sim.port(), &window);
        ASSERT_EQ(hub->Init(), InitResult::WantBoth);
        sim.ClearRequests();
    }
    // Every Farhand and Voxlink command posts one playcmdreset, whether or not anything starts.
    size_t Acks() const { return sim.Requests("/api/terminal/playcmdreset").size(); }
    // The lParam of each voice-call message, in order: the tests expect 2 when a call opens and 1
    // when it closes.
    std::vector<int64_t> VoiceCallMessages() const {
        std::vector<int64_t> out;
        for (const Message& m : window.WithId(msg::kVoiceCall)) {
            out.push_back(m.lParam);
        }
        return out;
    }

    test::CloudSim sim;
    test::TempDir dir;
    test::RecordingTarget window;
    test::FakeProcesses processes;
    std::unique_ptr<CKOVAData> hub;
};

TEST_F(HelperProgramsTest, RemoteControlRunsOnceWithTheCommandAsOneArgument) {
    // The command holds shell characters; the expected args show it arrives as a single argument
    // with "-" and the terminal id appended.
    const std::string command = "109FH;touch /tmp/x $(id)";
    StartFarhand(*hub, processes, command);
    EXPECT_EQ(Acks(), 1U);
    EXPECT_TRUE(processes.StartedList().empty()) << "off in the configuration";

    Json::Value config;
    config["Farhand"] = true;
    ASSERT_TRUE(hub->WriteConfig(config));
    StartFarhand(*hub, processes, command);
    StartFarhand(*hub, processes, command);
    // Two starts and two launches, yet only one process running afterwards.
    EXPECT_EQ(processes.Running("Farhand"), 1);
    const auto started = processes.StartedList();
    ASSERT_EQ(started.size(), 2U);
    EXPECT_EQ(started[0].program, dir.str() + "FH/Farhand");
    EXPECT_EQ(started[0].workDir, dir.str() + "FH/");
    EXPECT_EQ(started[0].args, std::vector<std::string>{command + "-100001"});

    StopFarhand(*hub, processes);
    EXPECT_EQ(processes.Running("Farhand"), 0);
    // One acknowledgement per call: the disabled start, two starts and the stop.
    EXPECT_EQ(Acks(), 4U);
}

TEST_F(HelperProgramsTest, AVoiceCallPausesTheMusicAndClosingResumesIt) {
    CVoxlink call(*hub, processes);
    call.Close();  // nothing open: only acknowledged
    EXPECT_EQ(Acks(), 1U);
    EXPECT_FALSE(dir.Exists("Voxlink/Voxlink_close.ini"));
    EXPECT_TRUE(VoiceCallMessages().empty());

    call.Open();
    EXPECT_EQ(Acks(), 2U);
    // The channel is asked for with the terminal id; its channel and the shop name go into
    // Voxlink.ini before the client starts in Voxlink/.
    ASSERT_EQ(sim.Requests("/api/voxlink/channel").size(), 1U);
    EXPECT_EQ(sim.Requests("/api/voxlink/channel")[0].form["id"].asString(), "100001");
    Json::Value ini;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "Voxlink/Voxlink.ini", ini));
    EXPECT_EQ(ini["channel"].asString(), "demo-channel");
    EXPECT_EQ(ini["username"].asString(), "Demo Shop");
    EXPECT_EQ(processes.Running("Voxlink"), 1);
    EXPECT_EQ(processes.StartedList().back().workDir, dir.str() + "Voxlink/");
    EXPECT_TRUE(call.CallActive());
    EXPECT_EQ(VoiceCallMessages(), std::vector<int64_t>{2});

    call.Close();
    EXPECT_EQ(Acks(), 3U);
    // Closing writes "close" to Voxlink_close.ini and sends message value 1, which resumes the
    // music.
    EXPECT_EQ(dir.Read("Voxlink/Voxlink_close.ini"), "close");
    EXPECT_FALSE(call.CallActive());
    EXPECT_EQ(VoiceCallMessages(), (std::vector<int64_t>{2, 1}));
}

TEST_F(HelperProgramsTest, NoChannelNoCallAndTheMusicPlaysOn) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    // Each case breaks one step: the channel request, its data, or the client's start; any of them
    // leaves no call, no message and no process.
    const std::vector<Case> cases = {
        {"refused", [&] { sim.SetFault("/api/voxlink/channel", {.status = 404}); }},
        {"not JSON", [&] { sim.SetFault("/api/voxlink/channel", {.malformedJson = true}); }},
        {"no data", [&] { sim.Remove("voxlink"); }},
        {"data not an object", [&] { sim.Set("voxlink", "channel-7"); }},
        {"client cannot start", [&] { processes.failStart = true; }},
    };
    for (const Case& c : cases) {
        CVoxlink call(*hub, processes);
        c.arrange();
        call.Open();
        EXPECT_FALSE(call.CallActive()) << c.what;
        EXPECT_TRUE(VoiceCallMessages().empty()) << c.what;
        EXPECT_EQ(processes.Running("Voxlink"), 0) << c.what;
        sim.ClearFaults();
    }
}

}  // namespace
}  // namespace kova
