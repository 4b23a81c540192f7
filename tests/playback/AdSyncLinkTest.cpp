// The ad-sync link with a real loopback peer in the helper's place, and the
// real controller over fake sources and engine: what the terminal sends,
// how the helper's messages duck the music and end the ad, and what happens
// when the helper is gone.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "LogCapture.h"
#include "PlayerFakes.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "platform/Process.h"
#include "platform/Socket.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/AdSyncLink.h"
#include "terminal/playback/PlayerController.h"

namespace kova {
namespace {

using test::FakeSources;
using test::Local;

constexpr int64_t kStart = 1'700'000'000;  // seconds
constexpr const char* kWanted = R"({"AdMusicSyncPlay":{"open":true,"scale":0.5}})";

Json::Value J(const char* text) {
    Json::Value doc;
    EXPECT_TRUE(ParseJson(text, doc)) << text;
    return doc;
}

// The objects in a stream of unframed JSON messages; TCP may deliver two
// sends in one read.
std::vector<std::string> SplitMessages(const std::string& bytes) {
    std::vector<std::string> out;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    size_t begin = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (escaped) {
            escaped = false;
        } else if (inString) {
            escaped = c == '\\';
            inString = c != '"';
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' && depth++ == 0) {
            begin = i;
        } else if (c == '}' && --depth == 0) {
            out.push_back(bytes.substr(begin, i + 1 - begin));
        }
    }
    return out;
}

class AdSyncLinkTest : public ::testing::Test {
  protected:
    // procs: who starts the helper; the fake by default, whose "helper" is
    // this test process.
    void Make(const std::string& config, uint16_t port = 0, IProcessControl* procs = nullptr) {
        processes.startPid = CurrentPid();
        ctl.reset();
        link.reset();
        dir.Write("Config.ini", config);
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        hub = std::make_unique<CKOVAData>(env);
        hub->SetVolume(100);
        host = std::make_unique<HubPlayerHost>(*hub);
        link = std::make_unique<AdSyncLink>(*host, procs != nullptr ? *procs : processes,
                                            dir.str() + "Adtandem", port);
        PlayerController::Parts parts{&engine, &sources, &view, &pictures, &browser, link.get()};
        ctl = std::make_unique<PlayerController>(*host, parts);
        ctl->SetPanelTarget(&panel);
        ctl->SetStepTimes({0, 0, 0, 0});
        link->Attach(ctl.get(), &panel);
    }
    // The panel starts the link; the test connects in the helper's place.
    void Connect() {
        ctl->Initialise();
        ASSERT_TRUE(test::WaitUntil([&] { return link->ListeningPort() != 0; }));
        helper = ConnectLoopback(link->ListeningPort());
        ASSERT_NE(helper, nullptr);
        helper->SetReceiveTimeout(5000);
        ASSERT_TRUE(test::WaitUntil([&] { return link->Connected(); }));
    }
    // The next message the helper got, parsed (null after 5 s without one).
    Json::Value Received() {
        while (inbox.empty()) {
            const std::string bytes = helper->Receive(4096);
            if (bytes.empty()) {
                return {};
            }
            for (const std::string& m : SplitMessages(bytes)) {
                inbox.push_back(J(m.c_str()));
            }
        }
        Json::Value next = inbox.front();
        inbox.pop_front();
        return next;
    }
    // What the GUI thread does with the 1040s the receiver sent: returns
    // their lParams.
    std::vector<int64_t> HandleDucking() {
        const std::vector<Message> ducking = panel.WithId(msg::kDuck);
        panel.Clear();  // before handling: the volume steps of a fade come next
        std::vector<int64_t> modes;
        for (const Message& m : ducking) {
            modes.push_back(m.lParam);
            ctl->HandleMessage(m);
        }
        return modes;
    }
    void Say(const std::string& text, size_t duckMessages) {
        ASSERT_TRUE(helper->Send(text));
        ASSERT_TRUE(
            test::WaitUntil([&] { return panel.WithId(msg::kDuck).size() >= duckMessages; }));
    }
    // A plan song plays; then the ad plan offers an ad.
    void SongThenAd(const std::string& adPath) {
        sources.plan = {Local("/m/song.mp3", 5)};
        ctl->PlayStep();
        ctl->HandleMessage(
            {msg::kEnginePlaying, 0, static_cast<int64_t>(engine.CurrentItem()), {}});
        engine.SetPosition(60'000, 180'000);
        sources.ads = {Local(adPath, 9)};
        ctl->PlayStep();
    }

    test::TempDir dir;
    test::FakeClock clock{kStart * 1000};
    test::RecordingTarget panel;
    test::FakeProcesses processes;
    FakeSources sources;
    test::FakeEngine engine;
    test::FakeView view;
    test::FakePictures pictures;
    test::FakeBrowser browser;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<HubPlayerHost> host;
    std::unique_ptr<AdSyncLink> link;
    std::unique_ptr<PlayerController> ctl;
    std::unique_ptr<TcpConnection> helper;
    std::deque<Json::Value> inbox;
};

TEST_F(AdSyncLinkTest, TheHelperPlaysTheAdWhileTheMusicIsDuckedAndGivenBack) {
    Make(kWanted);
    hub->SetAudioOutputDevice(R"(Speakers "Shop" \ 2)");
    sources.adModel = "3";
    Connect();
    const auto started = processes.StartedList();
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0].program, dir.str() + "Adtandem");

    const std::string path = R"(D:\Music\Ads\spring "sale".mp3)";
    SongThenAd(path);
    EXPECT_EQ(Received(), J(R"({"cmd":6,"data":100})")) << "the first song applies the volume";
    Json::Value ad = Received();
    EXPECT_EQ(ad["cmd"].asInt(), 1);
    EXPECT_EQ(ad["data"].asString(), path) << "backslashes and quotes arrive as they were";
    EXPECT_EQ(ad["audiodev"].asString(), R"(Speakers "Shop" \ 2)");
    EXPECT_EQ(link->GetDuckMode(), DuckMode::HelperPlays);
    EXPECT_EQ(engine.Opened(), std::vector<std::string>{"/m/song.mp3"}) << "the music plays on";
    EXPECT_EQ(ctl->Current().adDelegated, 2);

    ASSERT_TRUE(helper->Send(R"({"cmd":1,"data":true})"));
    ASSERT_TRUE(test::WaitUntil([&] { return ctl->Current().adDelegated == 0; }));

    // Ducked: the volume is applied scaled, and the helper hears the volume.
    engine.ClearRecords();
    Say(R"({"cmd":5,"data":1})", 1);
    EXPECT_EQ(link->GetDuckMode(), DuckMode::StaysDucked);
    EXPECT_EQ(HandleDucking(), std::vector<int64_t>{1});
    // Applied once the helper has settled, from a worker's step.
    ASSERT_TRUE(test::WaitUntil([&] { return !panel.WithId(msg::kVolumeStep).empty(); }));
    for (const Message& step : panel.WithId(msg::kVolumeStep)) {
        ctl->HandleMessage(step);
    }
    panel.Clear();
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{100, 50}));
    EXPECT_EQ(Received(), J(R"({"cmd":6,"data":100})"));

    // The ad is over: the song is current again and the music fades back up.
    clock.AdvanceMs(30'000);
    engine.ClearRecords();
    Say(R"({"cmd":5,"data":3})", 1);
    EXPECT_EQ(HandleDucking(), std::vector<int64_t>{3});
    EXPECT_TRUE(ctl->ResumeList().empty());
    EXPECT_EQ(ctl->Current().itemId, 5);
    EXPECT_EQ(ctl->LastAdEndTime(), kStart + 30);
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() >= 5; }));
    for (const Message& step : panel.WithId(msg::kVolumeStep)) {
        ctl->HandleMessage(step);
    }
    ASSERT_FALSE(engine.Volumes().empty());
    EXPECT_EQ(engine.Volumes().back(), 100);
}

TEST_F(AdSyncLinkTest, PausesResumesAndANewAdPlanAreToldToTheHelper) {
    Make(kWanted);
    Connect();
    link->NotifyPlayState(false);
    EXPECT_EQ(Received(), J(R"({"cmd":3})"));
    link->NotifyPlayState(true);
    EXPECT_EQ(Received(), J(R"({"cmd":2})"));

    Say(std::string(R"({"cmd":5,"data":1)") + std::string(494, ' ') + "}", 1);
    EXPECT_EQ(link->GetDuckMode(), DuckMode::StaysDucked) << "a full 512-byte block is one message";
    panel.Clear();
    link->StopAd();
    EXPECT_EQ(Received(), J(R"({"cmd":4})"));
    EXPECT_EQ(link->GetDuckMode(), DuckMode::AdEnded);
    EXPECT_EQ(HandleDucking(), std::vector<int64_t>{3});

    Say(R"({"cmd":5,"data":1})", 1);
    panel.Clear();
    ASSERT_TRUE(helper->Send(R"({"cmd":1,"data":false})"));
    ASSERT_TRUE(test::WaitUntil([&] { return link->GetDuckMode() == DuckMode::AdEnded; }));
    EXPECT_TRUE(panel.WithId(msg::kDuck).empty()) << "cmd 1 never tells the panel";
}

TEST_F(AdSyncLinkTest, WhatIsNotAMessageIsIgnored) {
    Make(kWanted);
    Connect();
    for (const std::string& junk :
         {std::string("not json"), std::string(700, '{'), std::string(R"([5,1])"),
          std::string(R"({"cmd":9,"data":1})"), std::string(R"({"cmd":5,"data":"1"})"),
          std::string(R"({"cmd":"5","data":1})"), std::string(R"({"cmd":1,"data":"yes"})")}) {
        ASSERT_TRUE(helper->Send(junk));
        // One block per message, as the helper sends them (mostly: see below).
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // TCP may join the probe to the junk before it: send it until one counts.
    for (int i = 0; i < 50 && panel.WithId(msg::kDuck).empty(); ++i) {
        ASSERT_TRUE(helper->Send(R"({"cmd":5,"data":7})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::vector<int64_t> modes = HandleDucking();
    ASSERT_FALSE(modes.empty());
    for (int64_t mode : modes) {
        EXPECT_EQ(mode, 7) << "only the probe counts";
    }
    EXPECT_TRUE(link->Connected());
}

TEST_F(AdSyncLinkTest, WithoutTheHelperAdsPlayOnThisTerminal) {
    Make(kWanted);
    Connect();
    helper.reset();  // the helper went away
    ASSERT_TRUE(test::WaitUntil([&] { return !link->Connected(); }));
    SongThenAd("/m/ad.mp3");
    EXPECT_EQ(engine.Opened(), (std::vector<std::string>{"/m/song.mp3", "/m/ad.mp3"}));

    // Reading the setting again does not make the lost link count as
    // connected, nor start a second helper.
    ctl->ApplyPanelSettings();
    EXPECT_FALSE(link->Connected());
    EXPECT_EQ(processes.StartedList().size(), 1U);
}

// Only the helper the terminal started may take the link: another program
// on the machine (here this test process) is closed and logged with its pid,
// and the real helper, connecting after it, still gets the ads.
TEST_F(AdSyncLinkTest, OnlyTheStartedHelperMayConnect) {
    // The helper: waits for the port, connects and writes what it receives
    // to "got" (bash opens the connection, cat keeps its pid).
    dir.Write("Adtandem",
              "#!/bin/bash\n"
              "for i in $(seq 300); do [ -s port ] && break; sleep 0.05; done\n"
              "exec 3<>/dev/tcp/127.0.0.1/$(cat port) || exit 1\n"
              "exec cat <&3 >got\n");
    std::filesystem::permissions(dir.path() / "Adtandem", std::filesystem::perms::owner_all);
    test::LogCapture log;
    Make(kWanted, 0, &SystemProcesses());
    ctl->Initialise();
    ASSERT_TRUE(test::WaitUntil([&] { return link->ListeningPort() != 0; }));

    auto intruder = ConnectLoopback(link->ListeningPort());
    ASSERT_NE(intruder, nullptr);
    intruder->SetReceiveTimeout(5000);
    EXPECT_EQ(intruder->Receive(16), "") << "closed at once";
    const auto refused = log.Containing("AdSyncLink closed a connection from");
    ASSERT_EQ(refused.size(), 1U);
    EXPECT_NE(refused[0].find("pid " + std::to_string(CurrentPid()) + ":"), std::string::npos)
        << refused[0];
    EXPECT_FALSE(link->Connected());

    dir.Write("port", std::to_string(link->ListeningPort()));
    ASSERT_TRUE(test::WaitUntil([&] { return link->Connected(); }));
    SongThenAd("/m/ad.mp3");
    EXPECT_TRUE(test::WaitUntil([&] {
        return dir.Read("got").find(R"("cmd":1)") != std::string::npos;
    })) << dir.Read("got");
    EXPECT_EQ(engine.Opened(), std::vector<std::string>{"/m/song.mp3"})
        << "the helper plays the ad";
    EXPECT_EQ(log.Containing("AdSyncLink closed a connection").size(), 1U);
    link->Stop();  // the helper sees the end and leaves
}

TEST_F(AdSyncLinkTest, NoLinkWhenNotWantedOrThePortIsTaken) {
    LoopbackListener other;
    ASSERT_TRUE(other.Listen(0));
    struct Case {
        const char* what;
        std::string config;
        uint16_t port;
    };
    for (const Case& c :
         {Case{"not wanted", R"({"AdMusicSyncPlay":{"open":false,"scale":0.5}})", 0},
          Case{"no setting", "{}", 0}, Case{"port taken", kWanted, other.Port()}}) {
        Make(c.config, c.port);
        ctl->Initialise();
        link->Stop();
        EXPECT_FALSE(link->Connected()) << c.what;
        EXPECT_TRUE(processes.StartedList().empty()) << c.what;
        EXPECT_EQ(link->GetDuckMode(), DuckMode::AdEnded) << c.what;
    }
}

}  // namespace
}  // namespace kova
