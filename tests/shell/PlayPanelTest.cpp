// The play bar over the real engine (silent output) and fake sources: its
// layout from the skin, the buttons' commands and image states, the sliders,
// and the visibility settings applied at start and again on a settings change.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <cmath>

#include "PlayerFakes.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"
#include "terminal/model/ScreenSelection.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/shell/CPlayDlg.h"
#include "terminal/ui/MySliderCtrl.h"

namespace kova {
namespace {

// A tone as 8 kHz mono 16-bit PCM.
std::string WriteTone(const test::TempDir& dir, const std::string& name, int ms) {
    return dir.Write(name, test::ToneWav(ms)).string();
}

class PlayPanelTest : public ::testing::Test {
  protected:
    void SetUp() override { SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/"); }

    void Make(const std::string& config) {
        dir.Write("Config.ini", config);
        HubEnvironment env;
        env.appDir = dir.str();
        hub = std::make_unique<CKOVAData>(env);
        screens = std::make_unique<ScreenLocator>([this] { return hub->SelectedScreen(); },
                                                  [] { return std::vector<ScreenRect>{}; });
        owner = std::make_unique<QWidget>();
        owner->resize(1280, 720);
        CPlayDlg::Options opts;
        opts.screens = screens.get();
        opts.sources = &sources;
        opts.pictures = &pictures;
        opts.engineArgs = {"--aout=adummy", "--vout=dummy"};
        panel = std::make_unique<CPlayDlg>(*hub, owner.get(), opts);
        panel->OnInitDialog();
    }
    void SetConfig(const std::string& text) {
        Json::Value doc;
        ASSERT_TRUE(ParseJson(text, doc));
        ASSERT_TRUE(hub->WriteConfig(doc));
    }
    // Clicks a windowless button where the skin put it.
    void Click(int command) {
        QTest::mouseClick(panel.get(), Qt::LeftButton, {}, panel->Button(command).Rect().center());
    }
    // Plays one plan item and waits until the engine says it plays.
    void PlayPlanItem() {
        sources.plan.push_back(test::Local(WriteTone(dir, "tone.wav", 20000), 42));
        panel->Controller().PlayStep();
        ASSERT_TRUE(QTest::qWaitFor([&] { return HubState() == PlayState::Playing; }, 15000));
    }

    // What the main window and the status report see.
    PlayState HubState() const { return hub->PlayingSong().playState; }

    test::TempDir dir;
    test::FakeSources sources;
    NullPictureWindow pictures;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<ScreenLocator> screens;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CPlayDlg> panel;
};

TEST_F(PlayPanelTest, LaidOutFromTheSkinInTheMainWindow) {
    Make(R"({"volumeset": true, "playandpause": true})");
    // The bar's design rectangle [0, 630, 1280, 90] on a 1280 x 720 window.
    EXPECT_EQ(panel->geometry(), QRect(0, 630, 1280, 90));
    EXPECT_TRUE(panel->isVisible() || !owner->isVisible());
    // The 20-px track is a 32-px target about its middle.
    EXPECT_EQ(panel->VolumeSlider().geometry(), QRect(1054, 29, 196, 32));
    EXPECT_EQ(panel->ProgressSlider().maximum(), 100);
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).Rect(), QRect(88, 17, 56, 56));
    EXPECT_FALSE(panel->VideoMode());  // screen 125: audio only
    EXPECT_EQ(panel->VolumeSlider().value(), 100);
}

TEST_F(PlayPanelTest, SettingsShowAndHideTheControlsBothWays) {
    struct Case {
        const char* config;
        bool volume, playPause, prevNext, playMode, progress;
        // Without "pullprogress" a change leaves the slider as it was.
        bool progressApplied;
    };
    const Case cases[] = {
        {R"({})", false, false, true, true, false, false},
        {R"({"volumeset": 1, "playandpause": "yes", "pullprogress": true})", true, true, true, true,
         true, true},
        {R"({"volumeset": [1], "hidepnsong": true, "hideplaymode": {"a": 1}})", true, false, false,
         false, false, true},
        {R"({"volumeset": 0, "playandpause": "", "hidepnsong": false, "pullprogress": 0})", false,
         false, true, true, false, false},
    };
    Make(cases[0].config);
    for (bool atStart : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.config) + (atStart ? " at start" : " applied"));
            if (atStart) {
                panel.reset();
                Make(c.config);
            } else {
                SetConfig(c.config);
                panel->Controller().ApplyPanelSettings();
            }
            EXPECT_EQ(panel->VolumeSlider().isVisibleTo(panel.get()), c.volume);
            EXPECT_EQ(panel->SpeakerIcon().IsVisible(), c.volume);
            EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).IsVisible(), c.playPause);
            EXPECT_EQ(panel->Button(CPlayDlg::kCmdPrevious).IsVisible(), c.prevNext);
            EXPECT_EQ(panel->Button(CPlayDlg::kCmdNext).IsVisible(), c.prevNext);
            EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayMode).IsVisible(), c.playMode);
            EXPECT_EQ(panel->ProgressSlider().isEnabled(),
                      atStart ? c.progress : c.progressApplied);
        }
    }
}

TEST_F(PlayPanelTest, PlayModeButtonCyclesTheModeAndItsImage) {
    Make(R"({"playmode": 1})");
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayMode).GetState(), 0);
    // ORDER -> RAND -> SINGLE -> ORDER, shown as images 2, 1, 0.
    for (auto [mode, image] : {std::pair{2, 2}, {3, 1}, {1, 0}}) {
        Click(CPlayDlg::kCmdPlayMode);
        EXPECT_EQ(hub->GetStatus().playMode, mode);
        EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayMode).GetState(), image);
    }
    // The button is shown: the service's mode change is ignored.
    panel->Controller().SetPlayModeRemote(PlayMode::Single);
    EXPECT_EQ(hub->GetStatus().playMode, 1);
}

TEST_F(PlayPanelTest, VolumeSliderAndServiceVolumeMeet) {
    Make(R"({"volumeset": true, "controlvolume": {"open": true, "value": 7}})");
    EXPECT_EQ(hub->Volume(), 46);
    EXPECT_EQ(panel->VolumeSlider().value(), 46);
    panel->VolumeSlider().setValue(30);  // the operator drags
    EXPECT_EQ(hub->Volume(), 30);
    panel->Controller().SetVolumeLevel(70);  // message 1043
    EXPECT_EQ(panel->VolumeSlider().value(), 70);
    EXPECT_EQ(hub->Volume(), 70);
    SetConfig(R"({"volumeset": true})");
    panel->Controller().ApplyPanelSettings();  // "controlvolume" closed: full volume
    EXPECT_EQ(panel->VolumeSlider().value(), 100);
}

TEST_F(PlayPanelTest, PlayPauseAndNextDriveThePlayingItem) {
    Make(R"({"playandpause": true})");
    Click(CPlayDlg::kCmdPlayPause);  // nothing plays: nothing to pause
    EXPECT_EQ(HubState(), PlayState::Ended);

    PlayPlanItem();
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).GetState(), CMyImageButton::kChecked);
    EXPECT_EQ(panel->TitleText().Text().toStdString(), dir.str() + "tone.wav");
    // The main window's tick, twice a second, shows the time.
    bool shown = false;
    for (int i = 0; i < 30 && !shown; ++i) {
        QTest::qWait(500);
        panel->Controller().PlayStep();
        shown = panel->TimeText().Text() != "00:00:00";
    }
    ASSERT_TRUE(shown);

    Click(CPlayDlg::kCmdPlayPause);
    EXPECT_EQ(HubState(), PlayState::Paused);
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).GetState(), CMyImageButton::kNormal);
    Click(CPlayDlg::kCmdPlayPause);
    EXPECT_EQ(HubState(), PlayState::Playing);
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).GetState(), CMyImageButton::kChecked);
    QTest::keyClick(panel.get(), Qt::Key_Space);  // Space is the same button
    EXPECT_EQ(HubState(), PlayState::Paused);
    QTest::keyClick(panel.get(), Qt::Key_Space);
    EXPECT_EQ(HubState(), PlayState::Playing);

    Click(CPlayDlg::kCmdNext);  // the plan is asked for its next item
    EXPECT_EQ(sources.cutKind, CutKind::Next);
    EXPECT_EQ(HubState(), PlayState::Ended);
}

// Once nothing plays the bar says why, instead of keeping the last title,
// time and "playing" look; failures one after another name the sound device.
TEST_F(PlayPanelTest, AStoppedBarSaysWhyInsteadOfAFrozenTitle) {
    Make(R"({})");
    const Json::Value words = (*SkinDocument())["PlayDlg"]["statestatic"];
    const auto word = [&words](const char* key) {
        return QString::fromStdString(words[key].asString());
    };
    PlayPlanItem();
    panel->RefreshStateLine();
    EXPECT_EQ(panel->TitleText().Text().toStdString(), dir.str() + "tone.wav");
    EXPECT_EQ(panel->StateText().Text().toStdString(), words["source"][1].asString());

    panel->Controller().StopItem();
    panel->RefreshStateLine();  // no plan installed: no slot now
    EXPECT_EQ(panel->TitleText().Text(), word("noplan"));
    EXPECT_TRUE(panel->TimeText().Text().isEmpty());
    EXPECT_TRUE(panel->StateText().Text().isEmpty());
    EXPECT_EQ(panel->Button(CPlayDlg::kCmdPlayPause).GetState(), CMyImageButton::kNormal);

    for (int i = 0; i < 2; ++i) {
        panel->Target().Send({msg::kEngineError, 0, 0, {}});
    }
    panel->RefreshStateLine();
    EXPECT_EQ(panel->TitleText().Text(), word("device"));
}

// The bar tells what the player acts on: files that open and then turn out
// to hold nothing (libvlc says "playing" first) are failures to both; while
// the player waits after them the bar names the file, not an idle wait and
// not the sound device.
TEST_F(PlayPanelTest, TheBarCountsTheFailuresThePlayerCounts) {
    Make(R"({})");
    const Json::Value words = (*SkinDocument())["PlayDlg"]["statestatic"];
    for (int i = 0; i < 4; ++i) {
        const std::string name = "garbage" + std::to_string(i) + ".mp3";
        sources.plan.push_back(
            test::Local(dir.Write(name, std::string(158, '\x5a')).string(), i + 1));
    }
    panel->Controller().PlayStep();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return panel->Controller().GetStatus().failuresInARow >= PlayFailures::kFreeFailures;
        },
        15000));
    const PlayerController::Status status = panel->Controller().GetStatus();
    EXPECT_GT(status.waitLeftMs, 0) << "the player waits before the next try";
    panel->Controller().PlayStep();  // a tick during the wait tries nothing
    EXPECT_EQ(sources.plan.size(), 1U);
    panel->RefreshStateLine();
    // Nothing in them to decode: the files' fault, not the sound device's.
    EXPECT_EQ(panel->TitleText().Text(),
              QString::fromStdString(words["failed"].asString()).arg(status.title.c_str()));
    EXPECT_TRUE(sources.played.empty());
}

TEST_F(PlayPanelTest, MainWindowStopsOnlyAPlayingItem) {
    Make(R"({})");
    panel->Controller().StopIfPlaying();
    EXPECT_EQ(HubState(), PlayState::Ended);
    PlayPlanItem();
    panel->Controller().PauseItem();  // message 1050, lParam 2
    panel->Controller().StopIfPlaying();
    EXPECT_EQ(HubState(), PlayState::Paused);
    panel->Controller().ResumeItem();
    panel->Controller().StopIfPlaying();  // message 1028 with the stop flag
    EXPECT_EQ(HubState(), PlayState::Ended);
}

TEST_F(PlayPanelTest, ClosingThePanelMidFadeEndsItsWorkersAtOnce) {
    Make(R"({})");
    test::SetConfigKeys(*hub, R"({"VolumeGradient": {"open": true, "spacetime": 8}})");
    PlayPlanItem();  // the item fades in over eight seconds
    ASSERT_EQ(panel->Controller().FadesStarted(), 1U);
    const auto start = std::chrono::steady_clock::now();
    panel.reset();  // without serving a single event meanwhile
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace kova
