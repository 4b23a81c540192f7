// The viewer panels inside the real main window and under the real player:
// plan changes (1028), settings changes (1041) and "now playing" reach them,
// the tabs open the song sheets, and a song clicked in a sheet plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "../core/SimHub.h"
#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"
#include "terminal/model/ScreenSelection.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/shell/CKOVADlg.h"
#include "terminal/shell/CPlayDlg.h"
#include "terminal/shell/ViewerPanels.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// Each test calls Make, with or without a play bar, and then drives the main window through
// OnMessage and OnCommand.
class ViewerWiringTest : public ::testing::Test {
  protected:
    // The skin folder is set before Make builds any panel.
    void SetUp() override { SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/"); }

    // A main window without workers; with play, the play bar with a silent engine.
    void Make(int port, bool play = false) {
        // The hub gets no message target; it reads its registry after enrolment is written, and
        // only then is the window built.
        hub = test::MakeSimHub(dir, port, nullptr);
        test::WriteEnrolled(dir);
        hub->ReadRegedit();
        CKOVADlg::Options o;
        o.processes = &processes;
        // Workers are not started and processes are faked, so the window runs without its
        // background workers.
        o.startWorkers = false;
        window = std::make_unique<CKOVADlg>(*hub, o);
        window->OnInitDialog();
        if (play) {
            // The locator returns the hub's selected screen and an empty list of screens.
            screens = std::make_unique<ScreenLocator>([this] { return hub->SelectedScreen(); },
                                                      [] { return std::vector<ScreenRect>{}; });
            CPlayDlg::Options po;
            po.screens = screens.get();
            // Dummy audio and video outputs: the engine plays without real sound or a real window.
            po.engineArgs = {"--aout=adummy", "--vout=dummy"};
            bar = std::make_unique<CPlayDlg>(*hub, window.get(), po);
            bar->OnInitDialog();
            window->SetPlayPanel(bar.get());
        }
        window->show();
    }
    // The window's pointer to the bar is cleared before bar is reset, and bar goes before window.
    void TearDown() override {
        if (window) {
            window->StopWorkers();
            window->SetPlayPanel(nullptr);
        }
        bar.reset();
        window.reset();
    }
    ViewerPanels& Viewers() const { return *window->Viewers(); }
    // One schedule "1" running from 00:00:00 to 23:59:59 with cycle type "0" and volume 100, so
    // any time of day falls inside it.
    static STPlanModel AllDay(const std::vector<STMusicInfo>& items) {
        STPlanModel m;
        m.scheIds = {"1"};
        m.cycleTypes = {"0"};
        m.startTimes = {"00:00:00"};
        m.endTimes = {"23:59:59"};
        m.volumes = {"100"};
        m.scheduleLists["1"] = items;
        return m;
    }
    static STMusicInfo Item(uint64_t id, const std::string& name, const std::string& url) {
        STMusicInfo m;
        m.id = id;
        m.musicName = name;
        m.musicUrl = url;
        return m;
    }
    PlayState State() const { return hub->PlayingSong().playState; }

    test::TempDir dir;
    test::FakeProcesses processes;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<ScreenLocator> screens;
    std::unique_ptr<CKOVADlg> window;
    std::unique_ptr<CPlayDlg> bar;
};

TEST_F(ViewerWiringTest, PlanChangesSettingsAndTabsReachThePanels) {
    // No simulator is started in this test; the hub is simply given port 1.
    Make(1);
    CDlgPlayPlan& plan = *Viewers().PlanViewer();
    CDlgAdvPlan& ads = *Viewers().AdViewer();
    EXPECT_EQ(window->FrontPanel(), CKOVADlg::kPlanViewer);
    EXPECT_TRUE(plan.isVisible());

    // Installing a plan posts 1028, which rebuilds the viewer of that plan.
    hub->Plan().SetstPlanPlay(AllDay({Item(1, "早安", "/x/a.mp3"), Item(2, "午安", "/x/b.mp3")}),
                              true);
    // Up to 5 s, because 1028 is posted and handled through the event loop rather than called
    // directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return plan.List().rowCount() == 2; }, 5000));
    EXPECT_EQ(plan.List().item(0, CDlgPlayPlan::kColName)->text(), QStringLiteral("早安"));
    STAdplanModel adModel;
    adModel.scheIds = {"a"};
    adModel.cycleTypes = {"0"};
    adModel.playModels = {"2"};
    adModel.startTimes = {"00:00:00"};
    adModel.endTimes = {"23:59:59"};
    adModel.musicNums = {"0"};
    adModel.adLists["a"] = {{"8001", "广告", "/x/ad.mp3", 0}};
    hub->AdPlan().SetstAdPlanPlay(adModel, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ads.List().rowCount() == 1; }, 5000));

    // 1041 re-reads both locks without rebuilding the lists.
    EXPECT_TRUE(plan.RemoveLocked());
    Json::Value doc;
    ASSERT_TRUE(ParseJson(R"({"musicremove":false,"adremove":false})", doc));
    ASSERT_TRUE(hub->WriteConfig(doc));
    window->OnMessage({msg::kCustomize, 0, 0, {}});
    EXPECT_FALSE(plan.RemoveLocked());
    EXPECT_FALSE(ads.RemoveLocked());
    EXPECT_EQ(plan.List().rowCount(), 2);

    // The player's "now playing" marks the plan item.
    PlanTick tick;
    tick.now = hub->Clock().NowSeconds();
    // GetPlayItem takes the current time from the hub's clock; MarkPlaying(Plan, 1) then checks
    // the one slot button and selects row 0, which holds item 1.
    hub->Plan().GetPlayItem(tick);
    window->MarkPlaying(ItemSource::Plan, 1);
    ASSERT_EQ(plan.SlotButtons().size(), 1U);
    EXPECT_EQ(plan.SlotButtons()[0]->GetState(), CMyImageButton::kChecked);
    ASSERT_EQ(plan.List().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(plan.List().selectionModel()->selectedRows()[0].row(), 0);

    // The song-sheet tabs open the grid with their caption; 1047 the song list.
    window->OnCommand(CKOVADlg::kCmdDibblingTab);
    EXPECT_EQ(window->FrontPanel(), CKOVADlg::kSongSheets);
    EXPECT_EQ(hub->SongSheet().SheetType(), CSongSheet::kOnDemand);
    EXPECT_EQ(Viewers().SongSheets()->Caption().toStdString(),
              SkinSection("DlgSongShee")["captionstatic"]["text1"].asString());
    // A kPanel message with wParam kSongList brings the song list to the front and hides the grid.
    window->OnMessage({msg::kPanel, CKOVADlg::kSongList, 1, {}});
    EXPECT_EQ(window->FrontPanel(), CKOVADlg::kSongList);
    EXPECT_TRUE(Viewers().SongList()->isVisible());
    EXPECT_FALSE(Viewers().SongSheets()->isVisible());
}

TEST_F(ViewerWiringTest, TheRealPlayerPlaysTheSongClickedAndMarksPlanItems) {
    test::TempDir media;
    media.Write("song1.wav", test::ToneWav(20000));
    test::CloudSimOptions so;
    so.mediaDir = media.str();
    test::CloudSim sim(so);
    ASSERT_TRUE(sim.running());
    // A tone in a WAV file: the engine probes a network item by its name.
    Json::Value sheet301;
    ASSERT_TRUE(ParseJson(R"([{"id": 7001, "name": "晨曲", "url": "{base}/media/song1.wav"},
                              {"id": 7003, "name": "Afternoon Song", "url": "{base}/media/x.wav"}])",
                          sheet301));
    ASSERT_TRUE(sim.Set("songlists/301", sheet301));
    // With play set to true the window gets the play bar, so ticks actually start the engine.
    Make(sim.port(), true);

    // A plan item that starts is marked in the plan viewer.
    const std::string tone = dir.Write("tone.wav", test::ToneWav(20000)).string();
    // A local tone file in an all-day plan: the first kTick starts it, and the viewer marks it.
    hub->Plan().SetstPlanPlay(AllDay({Item(5, "本地曲目", tone)}), true);
    CDlgPlayPlan& plan = *Viewers().PlanViewer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plan.List().rowCount() == 1; }, 5000));
    window->OnMessage({msg::kTick, 0, 0, {}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return State() == PlayState::Playing; }, 15000));
    ASSERT_EQ(plan.List().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(plan.SlotButtons()[0]->GetState(), CMyImageButton::kChecked);

    // The operator opens sheet 301 and clicks the play cell of its first song.
    hub->SongSheet().SetSheetType(CSongSheet::kRecommended);
    hub->SongSheet().OpenSheet(301, "");
    window->OnMessage({msg::kPanel, CKOVADlg::kSongList, 1, {}});
    CDlgSongSheet_SongList& songs = *Viewers().SongList();
    // The 2 rows are sheet 301's songs set above; column 2 is the play cell, and clicking it on
    // row 0 requests 7001.
    ASSERT_TRUE(QTest::qWaitFor([&] { return songs.List().rowCount() == 2; }, 10000));
    CMyListCtrl& list = songs.List();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(0, 2)).center());
    ASSERT_EQ(hub->SongSheet().RequestedSong(), 7001);

    // The next tick takes it from the network while it downloads...
    window->OnMessage({msg::kTick, 0, 0, {}});
    // The tick consumes the request, resetting it to 0, and plays the song from its network
    // location while it is not yet cached; the hub's queue then holds one entry.
    EXPECT_EQ(hub->SongSheet().RequestedSong(), 0);
    CurrentItem cur = bar->Controller().Current();
    EXPECT_EQ(cur.source, ItemSource::SongSheet);
    EXPECT_EQ(cur.itemId, 7001);
    EXPECT_TRUE(cur.isLocation);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return State() == PlayState::Playing && bar->Engine().GetTime() > 0; }, 15000));
    EXPECT_EQ(bar->TitleText().Text(), QStringLiteral("晨曲"));
    EXPECT_EQ(hub->QueueSnapshot().size(), 1U);

    // ...and from the cache once it is there.
    hub->DownloadStep();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(0, 2)).center());
    window->OnMessage({msg::kTick, 0, 0, {}});
    cur = bar->Controller().Current();
    EXPECT_FALSE(cur.isLocation);
    EXPECT_EQ(cur.pathOrLocation, hub->GetSaveFolder() + "/song1.wav");
    ASSERT_TRUE(QTest::qWaitFor([&] { return State() == PlayState::Playing; }, 15000));
}

}  // namespace
}  // namespace kova
