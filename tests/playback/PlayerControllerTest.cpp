// The play decision against fake sources, a fake engine and a fake clock.
#include "terminal/playback/PlayerController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

#include "LogCapture.h"
#include "PlayerFakes.h"
#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/NextItemGuess.h"

namespace kova {
namespace {

using test::FakeSources;
using test::Local;
using test::Remote;

constexpr int64_t kStart = 1'700'000'000;  // seconds

// Runs 1042 on the sending worker, as the GUI would on its own thread.
class DispatchingTarget final : public IMessageTarget {
  public:
    PlayerController* controller = nullptr;
    void Post(Message msg) override { Send(std::move(msg)); }
    int64_t Send(Message msg) override {
        if (controller != nullptr) {
            controller->HandleMessage(msg);
        }
        return 0;
    }
};

class ControllerTest : public ::testing::Test {
  protected:
    void Make(const std::string& config = "{}") {
        ctl.reset();
        dir.Write("Config.ini", config);
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        hub = std::make_unique<CKOVAData>(env);
        hub->SetMessageTarget(&mainWindow);
        host = std::make_unique<HubPlayerHost>(*hub);
        PlayerController::Parts parts{&engine, &sources, &view, &pictures, &browser, &adSync};
        ctl = std::make_unique<PlayerController>(*host, parts);
        ctl->SetPanelTarget(&panel);
        ctl->SetStepTimes({0, 0, 0, 0});
    }
    int64_t Item() const { return static_cast<int64_t>(engine.CurrentItem()); }
    void Playing() { ctl->HandleMessage({msg::kEnginePlaying, 0, Item(), {}}); }
    void Position(int64_t t, int64_t length) {
        engine.SetPosition(t, length);
        ctl->HandleMessage({msg::kEnginePosition, 0, Item(), {}});
    }
    // The end event after the item played a while; the next item it starts
    // is then playing.
    void End() {
        clock.AdvanceMs(PlayFailures::kPlayedMs);
        ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
        if (ctl->State() == PlayState::Opening) {
            Playing();
        }
    }
    // One tick; the item it opened is then playing.
    void TickAndPlay() {
        ctl->PlayStep();
        if (ctl->State() == PlayState::Opening) {
            Playing();
        }
    }
    // Volume steps (lParam 1) sent by the fades once n have arrived.
    std::vector<int64_t> FadeSteps(size_t n) {
        test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() >= n; });
        ctl->StopWorkers();
        std::vector<int64_t> out;
        for (const auto& m : panel.WithId(msg::kVolumeStep)) {
            out.push_back(m.wParam);
        }
        return out;
    }

    test::TempDir dir;
    test::FakeClock clock{kStart * 1000};
    test::RecordingTarget mainWindow;
    test::RecordingTarget panel;
    FakeSources sources;
    test::FakeEngine engine;
    test::FakeView view;
    test::FakePictures pictures;
    test::FakeBrowser browser;
    test::FakeAdSync adSync;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<HubPlayerHost> host;
    std::unique_ptr<PlayerController> ctl;
};

TEST_F(ControllerTest, SourcesAreAskedInOrderAndASongSheetItemIsNotInterrupted) {
    Make();
    sources.songSheet = {Local("/m/sheet.mp3")};
    sources.ads = {Local("/m/ad.mp3")};
    sources.pushed = {Local("/m/pushed.mp3")};
    sources.plan = {Local("/m/plan.mp3")};

    TickAndPlay();
    EXPECT_EQ(ctl->Current().source, ItemSource::SongSheet);
    sources.asked.clear();
    ctl->PlayStep();  // the song-sheet item plays: nobody else is asked
    EXPECT_EQ(sources.asked, (std::vector<std::string>{"sheet"}));

    for (int i = 0; i < 3; ++i) {
        End();
    }
    EXPECT_EQ(engine.Opened(), (std::vector<std::string>{"/m/sheet.mp3", "/m/ad.mp3",
                                                         "/m/pushed.mp3", "/m/plan.mp3"}));
    EXPECT_EQ(ctl->Current().source, ItemSource::Plan);
    EXPECT_EQ(view.marked.back(), (std::pair<ItemSource, int64_t>{ItemSource::Plan, 1}));
    EXPECT_EQ(sources.adContexts.back().currentSource, ItemSource::Pushed);
}

TEST_F(ControllerTest, AnInterruptedPlanItemResumesAtItsPositionBeforePushedAndPlanItems) {
    Make();
    sources.plan = {Local("/m/song.mp3", 7), Local("/m/next.mp3", 8)};
    TickAndPlay();
    Position(95'000, 180'000);

    sources.ads = {Local("/m/ad.mp3", 9)};
    sources.pushed = {Local("/m/pushed.mp3")};
    TickAndPlay();  // a due ad interrupts the song
    ASSERT_EQ(engine.Opened().back(), "/m/ad.mp3");
    ASSERT_EQ(ctl->ResumeList().size(), 1U);
    EXPECT_EQ(ctl->ResumeList()[0].position, 95'000);
    EXPECT_EQ(ctl->ResumeList()[0].source, ItemSource::Plan);

    engine.ClearRecords();
    End();
    EXPECT_EQ(engine.Opened().back(), "/m/song.mp3");
    EXPECT_EQ(engine.SetTimes(), (std::vector<int64_t>{95'000}));
    EXPECT_EQ(ctl->Current().source, ItemSource::Plan);
    EXPECT_EQ(ctl->Current().itemId, 7);
    EXPECT_TRUE(ctl->ResumeList().empty());

    End();
    EXPECT_EQ(engine.Opened().back(), "/m/pushed.mp3");
}

// A song that ended still shows its last time in the engine: whatever comes
// next, nothing of it is played again and it counts once.
TEST_F(ControllerTest, AnEndedSongIsNeverResumed) {
    struct Case {
        const char* name;
        std::deque<CurrentItem> FakeSources::*queue;
    };
    for (const Case& c : {Case{"ad", &FakeSources::ads}, Case{"pushed", &FakeSources::pushed},
                          Case{"sheet", &FakeSources::songSheet}}) {
        SCOPED_TRACE(c.name);
        Make();
        const int64_t finished = sources.finished;
        sources.plan = {Local("/m/song2.mp3", 2), Local("/m/song1.mp3", 1)};
        TickAndPlay();
        Position(2'900, 3'000);
        (sources.*c.queue).push_back(Local("/m/other.mp3", 9));
        End();
        EXPECT_EQ(engine.Opened().back(), "/m/other.mp3");
        EXPECT_TRUE(ctl->ResumeList().empty());
        End();
        EXPECT_EQ(engine.Opened().back(), "/m/song1.mp3");
        EXPECT_EQ(sources.finished, finished + 1);
        sources.plan.clear();
    }
    // A paused song is interrupted, not ended: it comes back.
    Make();
    sources.plan = {Local("/m/song.mp3", 7)};
    TickAndPlay();
    Position(40'000, 180'000);
    ctl->PauseItem();
    sources.pushed = {Local("/m/pushed.mp3")};
    ctl->ChooseNextItem();
    ASSERT_EQ(ctl->ResumeList().size(), 1U);
    EXPECT_EQ(ctl->ResumeList()[0].position, 40'000);
}

TEST_F(ControllerTest, CutsAreOnePerTwoSecondsAndOnlyForPlanItems) {
    Make(R"({"doubleclickcutsongchangeplayorder": true})");
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();

    ctl->CutSong(CutKind::Next, 0);
    EXPECT_EQ(sources.cutKind, CutKind::Next);
    EXPECT_EQ(ctl->State(), PlayState::Ended);
    EXPECT_EQ(engine.Stops(), 1);

    sources.cutKind = CutKind::None;  // the plan consumed it
    clock.AdvanceMs(1900);
    ctl->CutSong(CutKind::Next, 0);  // within the same two seconds
    EXPECT_EQ(sources.cutKind, CutKind::None);
    EXPECT_EQ(engine.Stops(), 1);

    clock.AdvanceMs(1000);
    sources.cutKind = CutKind::Previous;  // a previous request still pending
    ctl->CutSong(CutKind::Next, 0);
    EXPECT_EQ(sources.cutKind, CutKind::Previous);
    EXPECT_EQ(engine.Stops(), 1);

    sources.cutKind = CutKind::None;
    clock.AdvanceMs(2000);
    ctl->CutSong(CutKind::ToItem, 42);  // found in the plan: queued as pushed, no cut
    EXPECT_EQ(sources.queuedAsPushed, (std::vector<int64_t>{42}));
    EXPECT_EQ(sources.cutKind, CutKind::None);
    EXPECT_EQ(engine.Stops(), 2);

    sources.planHasItem = false;
    clock.AdvanceMs(2000);
    ctl->CutSong(CutKind::ToItem, 43);
    EXPECT_EQ(sources.cutKind, CutKind::ToItem);
    EXPECT_EQ(sources.cutId, 43);

    // The service set the clock back an hour: the buttons keep working.
    sources.cutKind = CutKind::None;
    clock.AdvanceMs(-3'600'000);
    ctl->CutSong(CutKind::Previous, 0);
    EXPECT_EQ(sources.cutKind, CutKind::Previous);

    // While an ad plays nothing is cut.
    sources.cutKind = CutKind::None;
    sources.ads = {Local("/m/ad.mp3")};
    TickAndPlay();
    clock.AdvanceMs(5000);
    const int stops = engine.Stops();
    ctl->CutSong(CutKind::Next, 0);
    EXPECT_EQ(sources.cutKind, CutKind::None);
    EXPECT_EQ(engine.Stops(), stops);
}

TEST_F(ControllerTest, SeamlessSwitchJumpsToTheEndWhenOneToFourSecondsRemain) {
    Make();
    test::SetConfigKeys(*hub, R"({"Seamlessaudioswitch": {"open": true, "spacetime": 4}})");
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    constexpr int64_t kLength = 180'000;
    for (int r = 6; r >= 0; --r) {
        engine.ClearRecords();
        Position(kLength - r * int64_t{1000} - 400, kLength);
        const bool cut = r >= 1 && r <= 4;
        EXPECT_EQ(engine.SetTimes(), cut ? std::vector<int64_t>{kLength} : std::vector<int64_t>{})
            << "r = " << r;
    }
    // Ads are never cut short.
    sources.ads = {Local("/m/ad.mp3")};
    End();
    engine.ClearRecords();
    Position(kLength - 2000, kLength);
    EXPECT_TRUE(engine.SetTimes().empty());
}

TEST_F(ControllerTest, ShortItemsTheSwitchEndsAtOnceAreNoFailures) {
    Make();
    test::SetConfigKeys(*hub, R"({"Seamlessaudioswitch": {"open": true, "spacetime": 4}})");
    for (int i = 0; i < 6; ++i) {
        sources.plan.push_back(Local("/m/jingle.mp3", i + 1));
    }
    TickAndPlay();
    for (int i = 0; i < 5; ++i) {  // 3-s jingles: the switch ends each one at once
        clock.AdvanceMs(200);
        Position(200, 3000);
        ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
        if (ctl->State() == PlayState::Opening) {
            Playing();
        }
    }
    EXPECT_EQ(ctl->FailuresInARow(), 0);
    EXPECT_EQ(engine.Opened().size(), 6U) << "no wait between them";
}

TEST_F(ControllerTest, FadeOutStartsAtTheGradientTimeOrAtSwitchPlusGradient) {
    struct Row {
        bool gradient;
        bool both;
        int startsAt;
    };
    for (const Row row : {Row{true, false, 8}, Row{false, true, 12}}) {
        Make();
        hub->SetVolume(100);
        sources.plan = {Local("/m/song.mp3")};
        TickAndPlay();  // no gradient yet: no fade in
        test::SetConfigKeys(
            *hub,
            std::string(R"({"VolumeGradient": {"open": )") + (row.gradient ? "true" : "false") +
                R"(, "spacetime": 8}, "Seamlessaudioswitch": {"open": false, "spacetime": 4}, "SwitchAndGradient": )" +
                (row.both ? "true" : "false") + "}");

        constexpr int64_t kLength = 180'000;
        for (int r = 14; r >= row.startsAt; --r) {
            for (int part : {900, 500, 100}) {  // several events per second
                Position(kLength - r * int64_t{1000} - part, kLength);
            }
            EXPECT_EQ(ctl->FadesStarted(), r == row.startsAt ? 1U : 0U) << "r = " << r;
        }
        const auto steps = FadeSteps(15);
        ASSERT_EQ(steps.size(), 15U);
        EXPECT_EQ(steps.front(), 97);
        EXPECT_EQ(steps.back(), 68);
        for (size_t i = 1; i < steps.size(); ++i) {
            EXPECT_LT(steps[i], steps[i - 1]);
        }
        panel.Clear();
    }
}

TEST_F(ControllerTest, FadeInRisesFromHalfAndEndsAtTheVolume) {
    Make();
    test::SetConfigKeys(*hub, R"({"VolumeGradient": {"open": true, "spacetime": 8}})");
    hub->SetVolume(100);
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    const auto steps = FadeSteps(16);
    ASSERT_EQ(steps.size(), 16U);
    EXPECT_EQ(steps.front(), 52);
    EXPECT_EQ(steps[14], 81);
    EXPECT_EQ(steps.back(), 100);
    // Each step reaches the engine when the panel handles it.
    engine.ClearRecords();
    const uint64_t fade = ctl->FadesStarted();
    ctl->HandleMessage(VolumeRamps::Encode({VolumeRamps::Step::Kind::Fade, 60, fade}));
    ctl->HandleMessage(VolumeRamps::Encode({VolumeRamps::Step::Kind::Fade, -1, fade}));
    ctl->HandleMessage(
        VolumeRamps::Encode({VolumeRamps::Step::Kind::Fade, 70, fade - 1}));  // an older fade's
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{60}));
}

// The panel handles steps late, after a newer ramp began: only the newer
// ramp's steps reach the engine, and ducking ends when its last step is handled.
TEST_F(ControllerTest, StepsOfAnOlderRampAreDroppedWhereTheyArrive) {
    Make();
    test::SetConfigKeys(*hub, R"({"VolumeGradient": {"open": true, "spacetime": 8}})");
    hub->SetVolume(100);
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();  // fades in
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() == 16; }));
    Position(180'000 - 8'500, 180'000);  // fades out
    ASSERT_EQ(ctl->FadesStarted(), 2U);
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() == 31; }));
    engine.ClearRecords();
    for (const Message& m : panel.WithId(msg::kVolumeStep)) {
        ctl->HandleMessage(m);
    }
    const std::vector<int> volumes = engine.Volumes();
    ASSERT_EQ(volumes.size(), 15U) << "only the fade out";
    EXPECT_EQ(volumes.front(), 97);
    EXPECT_EQ(volumes.back(), 68);

    panel.Clear();
    engine.ClearRecords();
    adSync.connected = true;
    ctl->HandleMessage({msg::kDuck, 1, 0, {}});  // down...
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() == 6; }));
    ctl->HandleMessage({msg::kDuck, 0, 3, {}});  // ...and up before the panel got to it
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() == 12; }));
    const std::vector<Message> steps = panel.WithId(msg::kVolumeStep);
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        ctl->HandleMessage(steps[i]);
    }
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{60, 70, 80, 90, 100}));
    EXPECT_EQ(ctl->GetDuckDirection(), DuckDirection::Up)
        << "still moving until the last step is handled";
    ctl->HandleMessage(steps.back());
    EXPECT_EQ(ctl->GetDuckDirection(), DuckDirection::None);
}

TEST_F(ControllerTest, StoppingTheWorkersEndsARampAtOnce) {
    Make();
    adSync.connected = true;
    ctl->SetStepTimes({60'000, 60'000, 0, 0});
    ctl->HandleMessage({msg::kDuck, 1, 0, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return !panel.WithId(msg::kVolumeStep).empty(); }));
    const auto start = std::chrono::steady_clock::now();
    ctl->StopWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(panel.WithId(msg::kVolumeStep).size(), 1U);
}

TEST_F(ControllerTest, GradientTimeZeroOnlySetsTheVolumeAtTheStart) {
    Make();
    test::SetConfigKeys(*hub, R"({"VolumeGradient": {"open": true, "spacetime": 0}})");
    hub->SetVolume(80);
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    EXPECT_EQ(FadeSteps(1), (std::vector<int64_t>{80}));
}

TEST_F(ControllerTest, ControlVolumeSetsTheLevelAndClosingItRestoresFull) {
    Make(R"({"controlvolume": {"open": true, "value": 7}, "volumeset": true})");
    ctl->Initialise();
    EXPECT_EQ(hub->Volume(), 46);
    EXPECT_EQ(view.volume, 46);
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{46})) << "applied at the first item";
    EXPECT_EQ(adSync.lastVolume, 46);

    Json::Value doc = hub->GetConfig();
    doc["controlvolume"]["open"] = false;
    ASSERT_TRUE(hub->WriteConfig(doc));
    ctl->ApplyPanelSettings();
    EXPECT_EQ(hub->Volume(), 100);
    EXPECT_EQ(engine.Volumes().back(), 100);
}

TEST_F(ControllerTest, PanelSettingsShowAndHideBothWays) {
    Make(R"({"volumeset": 1, "playandpause": "yes", "hidepnsong": [1], "hideplaymode": {},
             "pullprogress": true})");
    ctl->Initialise();
    EXPECT_TRUE(view.volumeShown);
    EXPECT_TRUE(view.playPauseShown);
    EXPECT_FALSE(view.prevNextShown);
    EXPECT_TRUE(view.playModeShown) << "an empty object is off";
    EXPECT_TRUE(view.progressEnabled);
    EXPECT_EQ(adSync.starts, 1);

    ASSERT_TRUE(hub->WriteConfig(Json::Value(Json::objectValue)));
    ctl->ApplyPanelSettings();
    EXPECT_FALSE(view.volumeShown);
    EXPECT_FALSE(view.playPauseShown);
    EXPECT_TRUE(view.prevNextShown);
    EXPECT_TRUE(view.progressEnabled) << "left alone when the key is absent";
    EXPECT_EQ(adSync.starts, 2);
}

TEST_F(ControllerTest, RemotePlayModeIsIgnoredWhileTheButtonShows) {
    Make(R"({"hideplaymode": false, "playmode": 1})");
    ctl->Initialise();
    ctl->SetPlayModeRemote(PlayMode::Single);
    EXPECT_EQ(hub->GetStatus().playMode, 1);

    ctl->CyclePlayMode();
    EXPECT_EQ(hub->GetStatus().playMode, 2);
    EXPECT_EQ(view.playModeImage, 2);

    Json::Value doc = hub->GetConfig();
    doc["hideplaymode"] = true;
    ASSERT_TRUE(hub->WriteConfig(doc));
    ctl->ApplyPanelSettings();
    ctl->SetPlayModeRemote(PlayMode::Single);
    EXPECT_EQ(hub->GetStatus().playMode, 3);
    EXPECT_EQ(view.playModeImage, 1);
    EXPECT_EQ(hub->GetConfig()["playmode"].asInt(), 3);
}

// A wedged decoder or a sound device gone: the state says playing, the
// position stands. After 5 s (ten ticks) the file is reopened where it
// stood; standing again, it is skipped and the next item plays. Picked up
// again in time, it plays on. Paused, it is left alone.
TEST_F(ControllerTest, AFileWhosePositionStandsIsReopenedOnceThenSkipped) {
    Make();
    test::LogCapture log;
    sources.plan = {Local("/m/song.mp3"), Local("/m/next.mp3")};
    TickAndPlay();
    engine.SetPosition(5000, 180'000);
    ctl->PlayStep();  // remembers 5000
    for (int i = 0; i < 9; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Opened().size(), 1U) << "4.5 s still: nothing yet";
    ctl->PlayStep();
    ASSERT_EQ(engine.Opened(), (std::vector<std::string>{"/m/song.mp3", "/m/song.mp3"}));
    EXPECT_EQ(engine.SetTimes().back(), 5000) << "reopened where it stood";
    EXPECT_EQ(log.Containing("stall").size(), 1U);
    Playing();

    engine.SetPosition(5000, 180'000);  // stands again
    for (int i = 0; i < 11; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_EQ(engine.Opened().back(), "/m/next.mp3") << "skipped";
    ASSERT_EQ(log.Containing("stall").size(), 2U);
    EXPECT_NE(log.Containing("stall")[1].find("skipped"), std::string::npos);

    // Moving again after its reopen (the device came back), it plays on.
    Playing();
    engine.SetPosition(1000, 180'000);
    for (int i = 0; i < 11; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Opened().size(), 4U) << "next.mp3 reopened";
    Playing();
    for (int64_t t = 2000; t < 30'000; t += 500) {
        engine.SetPosition(t, 180'000);
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Opened().size(), 4U);
    EXPECT_EQ(ctl->State(), PlayState::Playing);

    // A paused item is left alone.
    ctl->PauseItem();
    for (int i = 0; i < 600; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(ctl->State(), PlayState::Paused);
    EXPECT_EQ(engine.Opened().size(), 4U);
}

// A file that never gets past its opening is treated alike.
TEST_F(ControllerTest, AFileStuckOpeningIsReopenedThenSkipped) {
    Make();
    sources.plan = {Local("/m/stuck.mp3"), Local("/m/next.mp3")};
    ctl->PlayStep();
    ASSERT_EQ(ctl->State(), PlayState::Opening);
    for (int i = 0; i < 10; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Opened(), (std::vector<std::string>{"/m/stuck.mp3", "/m/stuck.mp3"}));
    for (int i = 0; i < 11; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Opened().back(), "/m/next.mp3");
}

// A stream stalled in its download must not keep the shop silent for minutes.
TEST_F(ControllerTest, AStalledNetworkStreamEndsAfterFifteenSecondsAndTheNextItemPlays) {
    Make();
    sources.plan = {Remote("http://h/stream.mp3"), Local("/m/cached.mp3")};
    TickAndPlay();
    engine.SetPosition(40'000, 180'000);
    ctl->PlayStep();  // remembers the time
    for (int i = 0; i < 30; ++i) {
        ctl->PlayStep();
    }
    EXPECT_EQ(ctl->State(), PlayState::Playing);
    ctl->PlayStep();  // 15.5 s without a move
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_EQ(engine.Opened().back(), "/m/cached.mp3");
}

TEST_F(ControllerTest, AWebPageWhoseBrowserCannotStartDoesNotHoldTheSlot) {
    Make();
    browser.starts = false;
    sources.plan = {Remote("https://h/welcome"), Local("/m/song.mp3")};
    ctl->PlayStep();
    EXPECT_EQ(browser.opened.size(), 1U);
    EXPECT_EQ(ctl->State(), PlayState::Ended);
    TickAndPlay();
    EXPECT_EQ(engine.Opened().back(), "/m/song.mp3");
}

TEST_F(ControllerTest, ItemsAreClassifiedAndPreparedByKind) {
    Make();
    sources.plan = {Local("/media/Music/Song.MP3"), Remote("http://h/pics/shop.jpg", 2, 15),
                    Remote("http://h/a%20b%E4%B8%AD.mp3"), Remote("https://h/welcome"),
                    Local("/media/dir.mp3/readme.txt")};

    TickAndPlay();
    EXPECT_EQ(ctl->CurrentKind(), MediaKind::Media);
    EXPECT_EQ(engine.Opened().back(), "/media/Music/Song.MP3");

    End();
    ctl->PlayStep();
    EXPECT_EQ(ctl->CurrentKind(), MediaKind::Picture);
    EXPECT_EQ(pictures.shown.back(),
              (std::pair<std::string, int64_t>{"http://h/pics/shop.jpg", 15}));
    EXPECT_EQ(view.videoHidden, 1);
    EXPECT_EQ(ctl->State(), PlayState::Playing);

    ctl->PictureDone();  // the picture window reports its end
    TickAndPlay();
    EXPECT_EQ(engine.Opened().back(), "http://h/a b\xE4\xB8\xAD.mp3");
    EXPECT_TRUE(ctl->Current().isLocation);

    End();
    ctl->PlayStep();
    EXPECT_EQ(ctl->CurrentKind(), MediaKind::WebPage);
    EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://h/welcome"}));
    EXPECT_EQ(ctl->State(), PlayState::Playing);

    ctl->PictureDone();
    TickAndPlay();
    EXPECT_EQ(ctl->CurrentKind(), MediaKind::Media) << "a suffix inside the name counts";
    EXPECT_EQ(ctl->OnlinePlays(), 3);
    EXPECT_EQ(hub->PlayingSong().onlinePlays, 3) << "published for the status";
}

TEST_F(ControllerTest, TheThousandAndFirstNetworkItemAsksForARestart) {
    Make();
    for (int i = 0; i <= 1000; ++i) {
        sources.plan.push_back(Remote("http://h/" + std::to_string(i) + ".mp3"));
    }
    TickAndPlay();
    for (int i = 0; i < 999; ++i) {
        End();
    }
    EXPECT_TRUE(mainWindow.WithId(msg::kRestart).empty());
    End();
    EXPECT_EQ(mainWindow.WithId(msg::kRestart).size(), 1U) << "posted: the step waits for nobody";
    EXPECT_EQ(ctl->OnlinePlays(), 1001);
}

TEST_F(ControllerTest, EndOfItemCountsPlanSongsAndRecordsTimedAdEnds) {
    Make();
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    const int64_t first = Item();
    sources.plan = {Local("/m/song2.mp3")};
    End();
    EXPECT_EQ(sources.finished, 1);
    TickAndPlay();

    // A late end of the first player says nothing about the second.
    ctl->HandleMessage({msg::kEngineEnd, 0, first, {}});
    EXPECT_EQ(ctl->State(), PlayState::Playing);
    EXPECT_EQ(sources.finished, 1);

    sources.ads = {Local("/m/ad.mp3")};
    sources.adModel = "3";
    End();
    clock.AdvanceMs(30'000);
    End();
    EXPECT_EQ(ctl->LastAdEndTime(), clock.NowSeconds());
    EXPECT_EQ(sources.finished, 2);

    // An engine error ends the item too.
    sources.plan = {Local("/m/song3.mp3")};
    TickAndPlay();
    ctl->HandleMessage({msg::kEngineError, 0, Item(), {}});
    EXPECT_EQ(ctl->State(), PlayState::Ended);
}

TEST_F(ControllerTest, VideoModeStopsTheEndedPlayerOnAWorker) {
    Make();
    engine.video = true;
    sources.plan = {Local("/m/clip.mp4")};
    TickAndPlay();
    End();
    ctl->StopWorkers();
    EXPECT_EQ(engine.Stops(), 1);
    EXPECT_EQ(engine.CurrentItem(), 0U);
}

TEST_F(ControllerTest, PauseAndResumeOnlyFromTheMatchingState) {
    Make();
    ctl->TogglePlayPause();  // no player: nothing
    EXPECT_EQ(engine.pauses, 0);
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    EXPECT_EQ(ctl->PlayPauseImage(), 4);
    ctl->TogglePlayPause();
    EXPECT_EQ(ctl->State(), PlayState::Paused);
    EXPECT_EQ(ctl->PlayPauseImage(), 0);
    ctl->TogglePlayPause();
    EXPECT_EQ(ctl->State(), PlayState::Playing);
    EXPECT_EQ(adSync.states, (std::vector<bool>{false, true}));

    // A resume without a pause (a voice call that began between items) must
    // not mark an ended player as playing.
    End();
    ctl->ResumeItem();
    EXPECT_EQ(ctl->State(), PlayState::Ended);
    EXPECT_EQ(engine.resumes, 1);
}

TEST_F(ControllerTest, AFailedOpenEndsTheItemAndTheNextTickMovesOn) {
    Make();
    engine.openOk = false;
    sources.plan = {Local("/m/missing.mp3"), Local("/m/next.mp3")};
    ctl->PlayStep();
    EXPECT_EQ(ctl->State(), PlayState::Ended);
    engine.openOk = true;
    TickAndPlay();
    EXPECT_EQ(engine.Opened().back(), "/m/next.mp3");
    EXPECT_EQ(ctl->State(), PlayState::Playing);
}

// What befalls an item decides whether it is reported and whether it counts
// as a failure: an item that got to its end played, however short; one that
// plays on is reported after its first second.
TEST_F(ControllerTest, AnItemIsReportedOnceItPlayedASecondOrGotToItsEnd) {
    struct Case {
        const char* what;
        std::function<void()> befall;
        bool reported;
        int failures;
        int64_t songsFinished;
    };
    const std::vector<Case> cases = {
        {"plays on past a tick after its first second",
         [this] {
             clock.AdvanceMs(1200);
             ctl->PlayStep();
             ctl->PlayStep();
         },
         true, 0, 0},
        {"ends after a second, between two ticks",
         [this] {
             clock.AdvanceMs(1200);
             ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
         },
         true, 0, 1},
        {"a short item ends at once at its end",
         [this] {
             engine.SetEnd({true, true, 800, 0});
             clock.AdvanceMs(120);
             ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
         },
         true, 0, 1},
        {"ends far before its length",
         [this] {
             engine.SetEnd({true, true, 180'000, 12'000});
             clock.AdvanceMs(12'000);
             ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
         },
         false, 1, 0},
        {"ends with nothing decoded",
         [this] {
             engine.SetEnd({false, true, 0, 0});
             clock.AdvanceMs(100);
             ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
         },
         false, 1, 0},
        {"ends with no sound reaching the output",
         [this] {
             engine.SetEnd({true, false, 2000, 900});
             clock.AdvanceMs(900);
             ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
         },
         false, 1, 0},
        {"engine error",
         [this] {
             clock.AdvanceMs(5000);
             ctl->HandleMessage({msg::kEngineError, 0, Item(), {}});
         },
         false, 1, 0},
        {"cut by the operator at once",
         [this] {
             clock.AdvanceMs(500);
             ctl->StopItem();
         },
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        engine.SetEnd({});
        sources.plan = {Local("/m/a.mp3", 7), Local("/m/b.mp3", 8)};
        TickAndPlay();
        c.befall();
        const auto expected =
            c.reported ? std::vector<std::pair<ItemSource, int64_t>>{{ItemSource::Plan, 7}}
                       : std::vector<std::pair<ItemSource, int64_t>>{};
        EXPECT_EQ(sources.played, expected);
        EXPECT_EQ(ctl->FailuresInARow(), c.failures);
        EXPECT_EQ(sources.finished, c.songsFinished);
        // The health counters see the same plays and failures.
        EXPECT_EQ(hub->PlayingSong().itemsPlayed[ToInt(ItemSource::Plan)], c.reported ? 1 : 0);
        EXPECT_EQ(hub->PlayingSong().itemFailures, c.failures);
        sources.played.clear();
        sources.finished = 0;
    }
    // A failed open is no play either; a resumed item is not reported again.
    Make();
    engine.openOk = false;
    sources.plan = {Local("/m/a.mp3", 7)};
    ctl->PlayStep();
    EXPECT_TRUE(sources.played.empty());
    EXPECT_EQ(ctl->FailuresInARow(), 1);
}

TEST_F(ControllerTest, ItemsThatCannotPlayAreTriedLessOftenUntilSomethingNewMayPlay) {
    Make();
    for (int i = 0; i < 200; ++i) {
        sources.plan.push_back(Local("/m/garbage.mp3", i + 1));
    }
    // Half of them fail to open, the others end at once with nothing decoded.
    engine.SetEnd({false, true, 0, 0});
    for (int tick = 0; tick < 120; ++tick) {  // a minute of ticks
        engine.openOk = tick % 2 == 0;
        ctl->PlayStep();
        if (ctl->State() == PlayState::Opening) {
            Playing();
            clock.AdvanceMs(100);
            ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
        }
        clock.AdvanceMs(500);
    }
    const size_t tries = engine.Opened().size();
    EXPECT_GE(tries, 5U);
    EXPECT_LE(tries, 12U);
    EXPECT_TRUE(sources.played.empty());
    EXPECT_EQ(sources.finished, 0);
    // What the health snapshot shows: every failure, the row and its wait.
    EXPECT_EQ(hub->PlayingSong().itemFailures, static_cast<int64_t>(tries));
    EXPECT_EQ(hub->PlayingSong().failuresInARow, ctl->FailuresInARow());
    EXPECT_GT(hub->PlayingSong().waitUntilMs, clock.NowMs());

    // Something new (a plan, a pushed item, a download) plays at the next tick.
    engine.openOk = true;
    ctl->PlayStep();
    EXPECT_EQ(engine.Opened().size(), tries);
    hub->NoteNewMedia();
    TickAndPlay();
    EXPECT_EQ(engine.Opened().size(), tries + 1);
    clock.AdvanceMs(1500);
    ctl->PlayStep();
    EXPECT_EQ(ctl->FailuresInARow(), 0);
    EXPECT_EQ(sources.played.size(), 1U);
}

// One failure says little (a broken sound device fails good files too):
// a file goes when a play of something else came between its failures, or
// when both failures found nothing in it to decode and the output showed no
// fault meanwhile. Never for the output's fault; a fetched copy starts afresh.
TEST(UnplayableFiles, AFileIsDroppedOnlyWhenItsFailuresPointAtIt) {
    using Fault = UnplayableFiles::Fault;
    struct Step {
        const char* path;  // nullptr: something else played
        Fault fault;
        bool dropped;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Step kOtherPlayed{nullptr, Fault::Unclear, false};
    const std::vector<Case> cases = {
        {"fails, another plays, fails again",
         {{"a", Fault::Unclear, false}, kOtherPlayed, {"a", Fault::Unclear, true}}},
        {"fails twice in a row, unclear why",
         {{"a", Fault::Unclear, false}, {"a", Fault::Unclear, false}}},
        {"nothing decoded twice, nothing plays at all",
         {{"a", Fault::File, false},
          {"b", Fault::File, false},
          {"a", Fault::File, true},
          {"b", Fault::File, true}}},
        {"nothing decoded twice, but the output failed between",
         {{"a", Fault::File, false}, {"b", Fault::Output, false}, {"a", Fault::File, false}}},
        {"the output fails every file, plays between",
         {{"a", Fault::Output, false}, kOtherPlayed, {"a", Fault::Output, false}}},
        {"the file itself played between its failures",
         {{"a", Fault::Unclear, false}, {"a", Fault::Unclear, false}, kOtherPlayed}},
        {"a fetched copy is judged afresh",
         {{"a", Fault::File, false},
          {"a", Fault::File, true},
          {"a", Fault::File, false},
          kOtherPlayed,
          {"a", Fault::Unclear, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnplayableFiles files;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            if (st.path == nullptr) {
                files.Played("other");
                continue;
            }
            EXPECT_EQ(files.Failed(st.path, st.fault), st.dropped) << "step " << i;
        }
    }
    // A file that played is good again: its old failure no longer counts.
    UnplayableFiles files;
    EXPECT_FALSE(files.Failed("a", Fault::Unclear));
    files.Played("a");
    EXPECT_FALSE(files.Failed("a", Fault::Unclear));
}

// The controller asks for a cached file to be fetched again only on the
// evidence above, with real files in the media folder of a real hub.
TEST_F(ControllerTest, ACachedFileIsFetchedAgainOnlyWhenItsFailuresPointAtIt) {
    namespace fs = std::filesystem;
    Make();
    const std::string cache = hub->GetSaveFolder() + "/";
    // Downloads of the terminal: only those may ever be deleted.
    dir.Write("KOVAVideo/bad.mp3", "garbage");
    dir.Write("KOVAVideo/good.mp3", "fine");
    dir.Write("KOVAVideo/bad2.mp3", "garbage");
    for (const char* name : {"bad.mp3", "good.mp3", "bad2.mp3"}) {
        hub->Cache().NoteDownload(cache + name);
    }
    const auto endAs = [this](const ItemEnd& end) {
        engine.SetEnd(end);
        clock.AdvanceMs(300);
        ctl->HandleMessage({msg::kEngineEnd, 0, Item(), {}});
    };
    // A sound device that takes nothing: every file fails the same way.
    sources.plan = {Local(cache + "bad.mp3", 1), Local(cache + "good.mp3", 2),
                    Local(cache + "bad.mp3", 3), Local(cache + "good.mp3", 4)};
    for (int i = 0; i < 4; ++i) {
        TickAndPlay();
        endAs({true, false, 2000, 900});
        clock.AdvanceMs(60'000);  // past any wait
    }
    EXPECT_TRUE(fs::exists(cache + "bad.mp3"));
    EXPECT_TRUE(fs::exists(cache + "good.mp3"));

    // An engine error, then a good play of another file, then the error again.
    Make();
    sources.plan = {Local(cache + "bad.mp3", 1), Local(cache + "good.mp3", 2),
                    Local(cache + "bad.mp3", 3)};
    TickAndPlay();
    ctl->HandleMessage({msg::kEngineError, 0, Item(), {}});
    EXPECT_TRUE(fs::exists(cache + "bad.mp3")) << "one failure says little";
    TickAndPlay();
    endAs({});
    EXPECT_EQ(engine.Opened().back(), cache + "bad.mp3") << "the end starts the next at once";
    ctl->HandleMessage({msg::kEngineError, 0, Item(), {}});
    EXPECT_FALSE(fs::exists(cache + "bad.mp3"));
    EXPECT_TRUE(fs::exists(cache + "good.mp3"));

    // A plan of nothing but garbage: nothing ever plays, and yet it goes.
    Make();
    sources.plan = {Local(cache + "bad2.mp3", 1), Local(cache + "bad2.mp3", 2)};
    TickAndPlay();
    endAs({false, true, 0, 0});
    EXPECT_TRUE(fs::exists(cache + "bad2.mp3"));
    TickAndPlay();
    endAs({false, true, 0, 0});
    EXPECT_FALSE(fs::exists(cache + "bad2.mp3"));
}

TEST_F(ControllerTest, DelegatedAdsKeepTheMusicAndDuckingStepsTheVolume) {
    Make();
    adSync.connected = true;
    DispatchingTarget dispatch;
    dispatch.controller = ctl.get();
    ctl->SetPanelTarget(&dispatch);
    hub->SetVolume(100);

    sources.plan = {Local("/m/song.mp3", 5)};
    TickAndPlay();
    Position(60'000, 180'000);
    sources.ads = {Local("/m/ad.mp3", 9)};
    ctl->PlayStep();
    EXPECT_EQ(adSync.ads, (std::vector<std::string>{"/m/ad.mp3"}));
    EXPECT_EQ(engine.Opened().size(), 1U) << "the music plays on";
    EXPECT_EQ(ctl->Current().source, ItemSource::Plan);
    EXPECT_EQ(ctl->Current().adDelegated, 2);

    engine.ClearRecords();
    ctl->HandleMessage({msg::kDuck, 1, 0, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return ctl->GetDuckDirection() == DuckDirection::None; }));
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{90, 80, 70, 60, 50}));

    engine.ClearRecords();
    adSync.duckMode = DuckMode::StaysDucked;     // stays ducked: the volume is applied scaled
    ctl->HandleMessage({msg::kDuck, 0, 1, {}});  // applied once the helper has settled
    ASSERT_TRUE(test::WaitUntil([&] { return engine.Volumes().size() >= 2; }));
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{100, 50}));
    adSync.duckMode = DuckMode::AdEnded;  // back up
    engine.ClearRecords();
    ctl->HandleMessage({msg::kDuck, 0, 3, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return ctl->GetDuckDirection() == DuckDirection::None; }));
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{60, 70, 80, 90, 100}));

    adSync.connected = false;  // without the helper 1040 does nothing
    engine.ClearRecords();
    ctl->HandleMessage({msg::kDuck, 1, 0, {}});
    EXPECT_TRUE(engine.Volumes().empty());
}

TEST_F(ControllerTest, TheAdPlanSeesTheMusicMoving) {
    Make();
    adSync.connected = true;
    ctl->SetStepTimes({0, 1000, 0, 0});
    ctl->HandleMessage({msg::kDuck, 1, 0, {}});
    EXPECT_EQ(ctl->GetDuckDirection(), DuckDirection::Down);
    ctl->PlayStep();
    ASSERT_FALSE(sources.adContexts.empty());
    EXPECT_TRUE(sources.adContexts.back().duckMoving) << "no second announcement while fading down";
    ctl->StopWorkers();
}

// The step never waits: what must wait runs on the controller's workers,
// whose sleeps here fail the test when they come on the step's thread. What
// a source asks besides its item (a slot's volume, a duck announced for the
// helper's ad) is still done, in the same order as when the step waited.
TEST_F(ControllerTest, TheStepNeverWaitsAndWhatItDefersStillHappens) {
    Make();
    const std::thread::id gui = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<int64_t> sleeps;
    ctl->SetSleeper([&, gui](std::chrono::milliseconds ms) {
        EXPECT_NE(std::this_thread::get_id(), gui) << "a wait on the GUI thread";
        const std::lock_guard<std::mutex> lock(mutex);
        sleeps.push_back(ms.count());
        return true;
    });
    ctl->SetStepTimes({});  // the real times: only the fake sleeper waits
    adSync.connected = true;
    hub->SetVolume(100);

    sources.plan = {Local("/m/song.mp3", 5)};
    sources.planVolume = 40;
    TickAndPlay();
    EXPECT_EQ(engine.Volumes().back(), 40) << "the slot's volume, applied by the step";
    EXPECT_EQ(view.volume, 40);
    EXPECT_TRUE(mainWindow.WithId(msg::kSetVolume).empty());

    Position(60'000, 180'000);
    sources.ads = {Local("/m/ad.mp3", 9)};
    sources.adDuckSoon = true;
    ctl->PlayStep();  // returns at once; the ad waits for the duck
    EXPECT_TRUE(ctl->StepDeferred());
    EXPECT_TRUE(adSync.ads.empty());
    ASSERT_TRUE(test::WaitUntil([&] { return panel.WithId(msg::kVolumeStep).size() == 1; }));
    const Message announced = panel.WithId(msg::kVolumeStep)[0];
    const size_t asked = sources.asked.size();
    ctl->PlayStep();  // a tick meanwhile chooses nothing, as the waiting step did
    EXPECT_EQ(sources.asked.size(), asked);

    ctl->HandleMessage(announced);  // the GUI thread takes the step
    EXPECT_EQ(ctl->GetDuckDirection(), DuckDirection::Down) << "the duck first...";
    EXPECT_EQ(adSync.ads, (std::vector<std::string>{"/m/ad.mp3"})) << "...then the ad";
    EXPECT_FALSE(ctl->StepDeferred());

    // The helper keeps the music down: the volume follows once it settled.
    panel.Clear();
    adSync.duckMode = DuckMode::StaysDucked;
    ctl->HandleMessage({msg::kDuck, 0, ToInt(DuckMode::StaysDucked), {}});
    ASSERT_TRUE(test::WaitUntil([&] {
        for (const Message& m : panel.WithId(msg::kVolumeStep)) {
            if (VolumeRamps::Decode(m).kind == VolumeRamps::Step::Kind::Settle) {
                return true;
            }
        }
        return false;
    }));
    engine.ClearRecords();
    for (const Message& m : panel.WithId(msg::kVolumeStep)) {
        if (VolumeRamps::Decode(m).kind == VolumeRamps::Step::Kind::Settle) {
            ctl->HandleMessage(m);
        }
    }
    EXPECT_EQ(engine.Volumes(), (std::vector<int>{40, 20}));
    ctl->StopWorkers();
    const std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(sleeps.front(), 1000) << "the duck a second after its announcement";
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 100), sleeps.end());
}

TEST_F(ControllerTest, TheEndOfADelegatedAdGivesTheInterruptedRecordBack) {
    Make();
    adSync.connected = true;
    sources.adModel = "3";
    sources.plan = {Local("/m/song.mp3", 5)};
    TickAndPlay();
    Position(60'000, 180'000);
    sources.ads = {Local("/m/ad.mp3", 9)};
    ctl->PlayStep();
    ASSERT_EQ(ctl->ResumeList().size(), 1U);
    clock.AdvanceMs(40'000);
    ctl->AdSyncAdEnded();
    EXPECT_TRUE(ctl->ResumeList().empty());
    EXPECT_EQ(ctl->Current().itemId, 5);
    EXPECT_EQ(ctl->Current().adDelegated, 0);
    EXPECT_EQ(ctl->LastAdEndTime(), kStart + 40);
}

TEST_F(ControllerTest, TickAndPositionEventsShowTimeAndProgressAndFeedTheStatus) {
    Make();
    sources.plan = {Local("/m/song.mp3")};
    TickAndPlay();
    // Nothing to cut or fade: the engine reports no positions, the tick reads them.
    EXPECT_EQ(engine.positionDetail, 0);
    engine.SetPosition(3'725'000, 7'450'000);
    ctl->PlayStep();
    EXPECT_EQ(view.time, "01:02:05");
    EXPECT_EQ(view.progress, 50);
    EXPECT_EQ(hub->PlayingSong().positionText, "01:02:05");
    Position(3'726'000, 7'450'000);
    EXPECT_EQ(view.time, "01:02:06");
    EXPECT_EQ(hub->PlayingSong().title, "/m/song.mp3");
    End();
    ctl->PlayStep();
    EXPECT_TRUE(hub->PlayingSong().title.empty());
}

TEST(PlayerControllerText, TimeIsHoursMinutesAndSecondsOfTheMilliseconds) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00"},         {999, "00:00:00"},       {59'999, "00:00:59"},
        {3'599'000, "00:59:59"}, {3'725'000, "01:02:05"}, {360'000'000, "100:00:00"},
        {-1, "00:00:00"},  // the engine's "no time"
    };
    for (const auto& [ms, text] : cases) {
        EXPECT_EQ(PlayerController::FormatTime(ms), text) << ms;
    }
}

// A fade or a cut wants every report of its last seconds.
TEST_F(ControllerTest, PositionDetailCoversTheFadeAndTheCut) {
    const std::pair<const char*, int64_t> cases[] = {
        {R"({"VolumeGradient": {"open": true, "spacetime": 5}})", 5'000},
        {R"({"Seamlessaudioswitch": {"open": true, "spacetime": 4}})", 4'000},
    };
    for (const auto& [config, seconds] : cases) {
        Make(config);
        sources.plan = {Local("/m/song.mp3")};
        TickAndPlay();
        EXPECT_GT(engine.positionDetail, seconds) << config;
    }
}

// What the sources were asked and what played, with the file opened ahead
// or not: a guess may only change how fast the next item starts.
struct SwitchTrace {
    std::vector<std::string> asked;
    std::vector<std::string> opened;
    std::vector<std::pair<ItemSource, int64_t>> marked;
    int64_t finished = 0;
    std::vector<std::string> prepared;
    int preparedStarts = 0;
};

class SwitchTest : public ControllerTest {
  public:
    // Plan a, b, a play; near the end of the second a (b expected next)
    // `arrive` runs; then the next item starts.
    SwitchTrace Run(bool canPrepare, const std::function<void(SwitchTest&, FakeSources&)>& arrive) {
        Make();
        FakeSources src;
        test::FakeEngine eng;
        eng.prepareOk = canPrepare;
        test::FakeView vw;
        PlayerController c(*host, PlayerController::Parts{&eng, &src, &vw});
        run = &c;
        runEngine = &eng;
        src.plan = {Local("/m/a.mp3", 1), Local("/m/b.mp3", 2), Local("/m/a.mp3", 1),
                    Local("/m/b.mp3", 2)};
        Step();
        for (int i = 0; i < 2; ++i) {
            EndRun();
        }
        eng.SetPosition(178'000, 180'000);
        const size_t askedBefore = src.asked.size();
        c.HandleMessage({msg::kEnginePosition, 0, RunItem(), {}});
        // The guess is the player's own: opening ahead asks no source.
        EXPECT_EQ(src.asked.size(), askedBefore);
        arrive(*this, src);
        if (c.State() == PlayState::Ended) {
            Step();  // a stopped item: the next tick goes on
        } else if (eng.CurrentItem() == static_cast<uint64_t>(lastItem)) {
            EndRun();
        }
        run = nullptr;
        return {src.asked,    eng.Opened(),       vw.marked,
                src.finished, eng.PrepareCalls(), eng.PreparedStarts()};
    }
    int64_t RunItem() const { return static_cast<int64_t>(runEngine->CurrentItem()); }
    void Step() {
        run->PlayStep();
        Opened();
    }
    void EndRun() {
        clock.AdvanceMs(PlayFailures::kPlayedMs);
        run->HandleMessage({msg::kEngineEnd, 0, RunItem(), {}});
        Opened();
    }
    void Opened() {
        if (run->State() == PlayState::Opening) {
            run->HandleMessage({msg::kEnginePlaying, 0, RunItem(), {}});
        }
        lastItem = RunItem();
    }

    PlayerController* run = nullptr;
    test::FakeEngine* runEngine = nullptr;
    int64_t lastItem = 0;
};

TEST_F(SwitchTest, TheFileOpenedAheadPlaysOnlyWhenTheSourcesChooseIt) {
    struct Row {
        const char* what;
        std::function<void(SwitchTest&, FakeSources&)> arrive;
        const char* plays;
        bool ahead;  // started from the file opened ahead
    };
    const std::vector<Row> rows = {
        {"nothing", [](SwitchTest&, FakeSources&) {}, "/m/b.mp3", true},
        {"an ad", [](SwitchTest&, FakeSources& s) { s.ads = {Local("/m/ad.mp3", 9)}; }, "/m/ad.mp3",
         false},
        {"a pushed item", [](SwitchTest&, FakeSources& s) { s.pushed = {Local("/m/push.mp3")}; },
         "/m/push.mp3", false},
        {"a song sheet",
         [](SwitchTest& t, FakeSources& s) {
             s.songSheet = {Local("/m/sheet.mp3")};
             t.Step();
         },
         "/m/sheet.mp3", false},
        // The plan takes the operator's cut to another item.
        {"a cut",
         [](SwitchTest& t, FakeSources& s) {
             s.plan = {Local("/m/c.mp3", 3)};
             t.run->CutSong(CutKind::Next, 0);
         },
         "/m/c.mp3", false},
    };
    for (const Row& row : rows) {
        const SwitchTrace ahead = Run(true, row.arrive);
        const SwitchTrace plain = Run(false, row.arrive);
        EXPECT_EQ(ahead.prepared, (std::vector<std::string>{"/m/b.mp3"})) << row.what;
        ASSERT_GE(ahead.opened.size(), 4U) << row.what;
        EXPECT_EQ(ahead.opened[3], row.plays) << row.what;
        EXPECT_EQ(ahead.preparedStarts, row.ahead ? 1 : 0) << row.what;
        EXPECT_EQ(plain.preparedStarts, 0) << row.what;
        // The sources hear exactly the same either way.
        EXPECT_EQ(ahead.asked, plain.asked) << row.what;
        EXPECT_EQ(ahead.opened, plain.opened) << row.what;
        EXPECT_EQ(ahead.marked, plain.marked) << row.what;
        EXPECT_EQ(ahead.finished, plain.finished) << row.what;
    }
}

TEST(NextItemGuess, LearnsWhatFollowedAndGoesBackToThePlanAfterAnInterruption) {
    auto item = [](ItemSource source, const std::string& path) {
        CurrentItem c;
        c.source = source;
        c.pathOrLocation = path;
        return c;
    };
    NextItemGuess g;
    EXPECT_EQ(g.Guess(item(ItemSource::Plan, "a"), {}), "") << "nothing learnt yet";
    // A round of the plan a, b, c with ads, then a pushed item interrupts a.
    for (const auto& [source, path, resumed] :
         std::vector<std::tuple<ItemSource, std::string, bool>>{{ItemSource::Plan, "a", false},
                                                                {ItemSource::Ad, "ad", false},
                                                                {ItemSource::Plan, "b", false},
                                                                {ItemSource::Plan, "c", false},
                                                                {ItemSource::Ad, "ad", false},
                                                                {ItemSource::Plan, "a", false},
                                                                {ItemSource::Pushed, "p", false},
                                                                {ItemSource::Plan, "a", true}}) {
        g.Started(source, path, resumed);
    }
    struct Row {
        CurrentItem current;
        std::vector<CurrentItem> resume;
        std::string expected;
        std::string planNext;  // what the plan's order gives
    };
    const std::vector<Row> rows = {
        {item(ItemSource::Plan, "a"), {}, "p"},  // what followed it last time
        {item(ItemSource::Plan, "b"), {}, "c"},
        // After an ad or a pushed item the plan goes on after its last item
        // (a resumed item is not a step of the plan), not after the ad.
        {item(ItemSource::Ad, "ad"), {}, "b"},
        {item(ItemSource::Pushed, "p"), {}, "b"},
        // An interrupted item comes back first; a stream is not guessed.
        {item(ItemSource::Ad, "ad"), {item(ItemSource::Plan, "c")}, "c"},
        {item(ItemSource::Plan, "x"), {}, ""},
        // The plan's own order: from the first round, and over a plan file
        // that followed last time; an item of another source that followed
        // keeps its place; an interrupted item still comes first.
        {item(ItemSource::Plan, "x"), {}, "n", "n"},
        {item(ItemSource::Plan, "b"), {}, "z", "z"},
        {item(ItemSource::Plan, "a"), {}, "p", "z"},
        {item(ItemSource::Ad, "ad"), {}, "z", "z"},
        {item(ItemSource::Ad, "ad"), {item(ItemSource::Plan, "c")}, "c", "z"},
    };
    CurrentItem stream = item(ItemSource::Plan, "http://127.0.0.1/s");
    stream.isLocation = true;
    for (const Row& row : rows) {
        EXPECT_EQ(g.Guess(row.current, row.resume, false, row.planNext), row.expected)
            << row.current.pathOrLocation << " / " << row.planNext;
    }
    EXPECT_EQ(g.Guess(item(ItemSource::Ad, "ad"), {stream}), "");
}

TEST_F(ControllerTest, TheAdPlansOutlookDecidesWhetherAnAdIsOpenedAhead) {
    struct Row {
        AdOutlook::Kind kind;
        std::string adFile;
        std::string prepared;  // "" for none
    };
    const Row rows[] = {
        {AdOutlook::Kind::Unknown, "", "/m/x.mp3"},     // what followed last time
        {AdOutlook::Kind::Ad, "/m/y.mp3", "/m/y.mp3"},  // the ad that will come
        {AdOutlook::Kind::Ad, "", ""},                  // from the network: nothing
        {AdOutlook::Kind::None, "", "/m/b.mp3"},        // no ad: the plan's next
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.prepared);
        Make();
        sources.outlook = {};
        // a, b, a, the ad x, b, a: last time x followed a; b follows a in the plan.
        sources.plan = {Local("/m/a.mp3"), Local("/m/b.mp3"), Local("/m/a.mp3"), Local("/m/b.mp3"),
                        Local("/m/a.mp3")};
        TickAndPlay();
        End();
        End();
        sources.ads = {Local("/m/x.mp3")};
        End();
        End();
        End();
        ASSERT_EQ(engine.Opened().back(), "/m/a.mp3");

        sources.outlook = {row.kind, row.adFile};
        const size_t before = engine.PrepareCalls().size();
        Position(178'000, 180'000);
        const std::vector<std::string> calls = engine.PrepareCalls();
        ASSERT_EQ(calls.size() - before, row.prepared.empty() ? 0U : 1U);
        if (!row.prepared.empty()) {
            EXPECT_EQ(calls.back(), row.prepared);
        }
        // Asked as the tick after the end will ask: ended, the song counted,
        // at the end's second.
        ASSERT_FALSE(sources.endContexts.empty());
        const SourceContext& ctx = sources.endContexts.back();
        EXPECT_EQ(ctx.playState, PlayState::Ended);
        EXPECT_EQ(ctx.planSongsFinished, sources.finished + 1);
        EXPECT_EQ(ctx.now, clock.NowMs() / 1000 + 2);
    }
}

// A chosen output device no longer keeps the next file from being opened
// ahead: the engine opens it on that device.
TEST_F(ControllerTest, AChosenOutputDeviceStillOpensAhead) {
    Make(R"({"audiooutputdevice": "Speakers"})");
    sources.plan = {Local("/m/a.mp3"), Local("/m/b.mp3"), Local("/m/a.mp3")};
    TickAndPlay();
    End();
    End();
    Position(178'000, 180'000);
    EXPECT_EQ(engine.PrepareCalls(), (std::vector<std::string>{"/m/b.mp3"}));
}

// The file likely to follow is named to the engine a second into the item
// (its loudness can then be measured before it is opened ahead), once.
TEST_F(ControllerTest, TheLikelyNextFileIsForeseenEarlyInTheItem) {
    Make();
    sources.plan = {Local("/m/a.mp3", 1)};
    sources.outlook = {AdOutlook::Kind::Ad, "/m/ad.mp3"};
    TickAndPlay();
    engine.SetPosition(500, 180'000);
    ctl->PlayStep();
    EXPECT_TRUE(engine.Foreseen().empty());
    for (int i = 0; i < 3; ++i) {
        clock.AdvanceMs(600);
        engine.SetPosition(1100 + 600 * i, 180'000);
        ctl->PlayStep();
    }
    EXPECT_EQ(engine.Foreseen(), (std::vector<std::string>{"/m/ad.mp3"}));
}

TEST_F(ControllerTest, OnlyLocalMediaIsOpenedAheadAndOnceAnItem) {
    Make(R"({"Seamlessaudioswitch": {"open": true, "spacetime": 4}})");
    sources.plan = {Local("/m/a.mp3"), Local("/m/b.mp3"), Local("/m/a.mp3")};
    TickAndPlay();
    End();
    End();
    // With the seamless switch on, before it jumps to the end (1-4 s left).
    Position(171'000, 180'000);
    EXPECT_TRUE(engine.PrepareCalls().empty());
    Position(172'500, 180'000);
    Position(176'500, 180'000);
    EXPECT_EQ(engine.PrepareCalls(), (std::vector<std::string>{"/m/b.mp3"}));
    EXPECT_EQ(engine.SetTimes(), (std::vector<int64_t>{180'000})) << "then the switch";

    // Nothing is opened ahead after a picture, a stream or before a video
    // file (its window would open early); in video mode never.
    sources.plan = {Local("/m/pic.jpg"), Remote("http://127.0.0.1/s.mp3"), Local("/m/a.mp3"),
                    Local("/m/v.mp4"), Local("/m/a.mp3")};
    for (int i = 0; i < 5; ++i) {
        End();
        Position(178'000, 180'000);  // at the last a, v.mp4 is the guess
    }
    ASSERT_EQ(engine.Opened().back(), "/m/a.mp3");
    engine.video = true;
    sources.plan = {Local("/m/v.mp4")};
    End();
    Position(178'000, 180'000);  // a.mp3 would be the guess
    EXPECT_EQ(engine.PrepareCalls().size(), 1U);
}

}  // namespace
}  // namespace kova
