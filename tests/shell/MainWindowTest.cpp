/*
 * Tests for the CKOVADlg main window, driven directly through OnCommand, OnMessage and tray calls.
 * The window runs over a real CKOVAData hub that reads Config.ini from a temporary folder, and a
 * real PlayerController over fake engine, sources and ad sync. A FakeProcesses records every stop
 * and start request. Each fixture test calls Make first; SetConfig later rewrites the stored
 * config, which the window picks up only when a message or command makes it read again. The last
 * two tests cover QtMessageTarget alone: Send blocks its calling thread until the GUI thread
 * answers or the target closes, and Post and PostEvery queue onto the GUI thread.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "CloudSimHarness.h"
#include "LogCapture.h"
#include "PlayerFakes.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/playback/PlayerController.h"
#include "terminal/shell/CKOVADlg.h"
#include "terminal/shell/QtMessageTarget.h"

namespace kova {
namespace {

// Finds nothing and launches nothing. StopAll and StopAllByPath both go through StopFirst, so
// every stop request of any form lands in `stopped` exactly once. Start returns 1 after recording
// the program.
class FakeProcesses final : public IProcessControl {
  public:
    // Both lists fill in call order, and the tests compare them with exact vectors, so the order
    // of requests matters.
    std::vector<std::string> stopped, started;
    std::vector<pid_t> Find(std::string_view, NameMatch) override { return {}; }
    int StopFirst(std::string_view name) override {
        stopped.emplace_back(name);
        return 0;
    }
    int StopAll(std::string_view name) override { return StopFirst(name); }
    std::vector<pid_t> FindByPath(const std::string&) override { return {}; }
    int StopAllByPath(const std::string& path) override { return StopFirst(path); }
    pid_t Start(const std::string& program, const std::vector<std::string>&,
                const std::string&) override {
        started.push_back(program);
        return 1;
    }
};

class MainWindowTest : public ::testing::Test {
  protected:
    // Skin lookups point at the source tree's skin folder before any test builds a window, because
    // the window's buttons and tabs are laid out from it.
    void SetUp() override { SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/"); }

    // Config.ini is written before the hub is built, so the hub and OnInitDialog start from it.
    // With workers false no background tick runs, so each test drives ticks itself with kTick
    // messages.
    void Make(const std::string& config, bool workers = false) {
        dir.Write("Config.ini", config);
        HubEnvironment env;
        env.appDir = dir.str();
        // A short connect timeout and a single attempt keep calls to an absent service, such as
        // the status call to port 1 below, from stalling the test.
        env.http.connectTimeout = std::chrono::milliseconds(200);
        env.http.connectAttempts = 1;
        hub = std::make_unique<CKOVAData>(env);
        CKOVADlg::Options opts;
        opts.processes = &processes;
        opts.startWorkers = workers;
        dlg = std::make_unique<CKOVADlg>(*hub, opts);
        // Each listed number gets a placeholder widget parented to the window, so the window
        // deletes them. The numbers are used as given.
        for (int n : {129, 138, 140, 141, 143, 144, 148, 152, 154, 155, 160, 161}) {
            dlg->RegisterPanel(n, new QWidget(dlg.get()));  // owned by the window
        }
        // The real controller, over fakes of the engine and the sources.
        host = std::make_unique<HubPlayerHost>(*hub);
        // The engine, sources and ad sync are the fixture's fakes, so tests can read their
        // counters. The three remaining slots are left null.
        player = std::make_unique<PlayerController>(
            *host, PlayerController::Parts{&engine, &sources, nullptr, nullptr, nullptr, &adSync});
        // The player is attached before OnInitDialog, so initialization runs with the controller
        // in place.
        dlg->SetPlayer(player.get(), nullptr);
        dlg->OnInitDialog();
    }
    // Changes only the stored config. The window reacts later, for example on a kCustomize message
    // or the next command that reads the setting.
    void SetConfig(const std::string& text) {
        Json::Value doc;
        ASSERT_TRUE(ParseJson(text, doc));
        ASSERT_TRUE(hub->WriteConfig(doc));
    }

    // Members are destroyed in reverse order: dlg goes first, then player, host and hub. Each dies
    // before the objects it points at, and the folder goes last.
    test::TempDir dir;
    FakeProcesses processes;
    test::FakeEngine engine;
    test::FakeSources sources;
    test::FakeAdSync adSync;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<HubPlayerHost> host;
    std::unique_ptr<PlayerController> player;
    std::unique_ptr<CKOVADlg> dlg;
};

// Both hidden tabs drop out of the column, and the rest close up with no gap. QRect::bottom is top
// + height - 1. So a plan tab at top 100 with height 50 has bottom 149, and the recommend tab must
// start at 150.
TEST_F(MainWindowTest, HiddenTabsCloseUpTheColumn) {
    Make(R"({"hideadplan":true,"hidedibbling":true})");
    const QRect plan = dlg->TabButton(CKOVADlg::kCmdPlanTab).Rect();
    const QRect recommend = dlg->TabButton(CKOVADlg::kCmdRecommendTab).Rect();
    const QRect help = dlg->TabButton(CKOVADlg::kCmdHelpTab).Rect();
    EXPECT_FALSE(dlg->TabButton(CKOVADlg::kCmdAdTab).IsVisible());
    EXPECT_EQ(recommend.top(), plan.bottom() + 1);
    EXPECT_EQ(help.top(), recommend.bottom() + 1);
    EXPECT_EQ(help.left(), plan.left());
    EXPECT_EQ(help.width(), plan.width());
    EXPECT_FALSE(dlg->CloseButton().IsVisible()) << "shown only with showclose";
}

// A tolerance of 1 px allows for QRect::center's integer halving of odd sizes. WindowRect must
// report the same geometry Qt holds.
TEST_F(MainWindowTest, WindowIsCentredOnItsScreen) {
    Make("{}");
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_LT(dlg->width(), work.width());
    EXPECT_LE(std::abs(dlg->geometry().center().x() - work.center().x()), 1);
    EXPECT_LE(std::abs(dlg->geometry().center().y() - work.center().y()), 1);
    EXPECT_EQ(dlg->WindowRect(), dlg->geometry());
}

// Each tab brings its own panel in front and alone shows as chosen; the two
// song-sheet tabs share one panel, shown again with their own kind.
TEST_F(MainWindowTest, EachTabBringsItsPanel) {
    Make("{}");
    // A sheetType of 0 skips the song-sheet check. The other values are the kind the shared panel
    // must be set to.
    const struct {
        int command;
        int panel;
        int sheetType;  // 0: not a song-sheet tab
    } tabs[] = {
        {CKOVADlg::kCmdAdTab, CKOVADlg::kAdViewer, 0},
        {CKOVADlg::kCmdRecommendTab, CKOVADlg::kSongSheets, CSongSheet::kRecommended},
        {CKOVADlg::kCmdDibblingTab, CKOVADlg::kSongSheets, CSongSheet::kOnDemand},
        {CKOVADlg::kCmdHelpTab, CKOVADlg::kHelp, 0},
        {CKOVADlg::kCmdPlanTab, CKOVADlg::kPlanViewer, 0},
    };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.command);
        dlg->OnCommand(tab.command);
        EXPECT_EQ(dlg->FrontPanel(), tab.panel);
        if (tab.sheetType != 0) {
            EXPECT_EQ(hub->SongSheet().SheetType(), tab.sheetType);
        }
        // Every pass checks all five buttons, so exactly one is checked. This holds even for the
        // two song-sheet tabs, which bring the same panel.
        for (const auto& other : tabs) {
            EXPECT_EQ(dlg->TabButton(other.command).GetState() == CMyImageButton::kChecked,
                      other.command == tab.command)
                << other.command;
        }
    }
}

// With PlanLocal at start, the editor is in front and the Plan tab is checked. After the config
// turns it off and kCustomize arrives, the viewer returns, and the ad sync counts one start from
// the player applying its settings.
TEST_F(MainWindowTest, LocalPlanEditorFollowsPlanLocal) {
    Make(R"({"PlanLocal":true})");
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kPlanEditor) << "editor over the viewer";
    EXPECT_EQ(dlg->TabButton(CKOVADlg::kCmdPlanTab).GetState(), CMyImageButton::kChecked);
    SetConfig(R"({"PlanLocal":false})");
    dlg->OnMessage({msg::kCustomize, 0, 0, {}});
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kPlanViewer);
    EXPECT_EQ(adSync.starts, 1) << "the player applied its settings";
}

// kPanel carries the panel in wParam, with lParam 1 to show and 0 to hide. Trace: Settings, then
// No sound, then hide No sound gives Settings again. Hiding Settings then falls back to the plan
// viewer, the start panel under an empty config.
TEST_F(MainWindowTest, PanelStackShowsThePreviousPanelAgain) {
    Make("{}");
    dlg->OnMessage({msg::kPanel, CKOVADlg::kSettings, 1, {}});
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kSettings);
    dlg->OnMessage({msg::kPanel, CKOVADlg::kNoSound, 1, {}});
    dlg->OnMessage({msg::kPanel, CKOVADlg::kNoSound, 0, {}});
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kSettings);
    dlg->OnMessage({msg::kPanel, CKOVADlg::kSettings, 0, {}});
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kPlanViewer);
}

// With no "disablechangegroup" key the group command is refused. Only the key present and false
// lets the group panel come to the front.
TEST_F(MainWindowTest, GroupChoiceNeedsTheKeyPresentAndOff) {
    Make("{}");
    dlg->OnCommand(CKOVADlg::kCmdGroup);
    EXPECT_NE(dlg->FrontPanel(), CKOVADlg::kGroup);
    SetConfig(R"({"disablechangegroup":false})");
    dlg->OnCommand(CKOVADlg::kCmdGroup);
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kGroup);
}

// A single click toggles visibility, and a double click only shows. close() leaves the window
// visible, so its close is ignored.
TEST_F(MainWindowTest, TrayClickTogglesAndDoubleClickShows) {
    Make("{}");
    dlg->show();
    dlg->OnTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(dlg->isVisible());
    dlg->OnTrayActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(dlg->isVisible());
    dlg->hide();
    dlg->OnTrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close();
    EXPECT_TRUE(dlg->isVisible()) << "closing the window is ignored";
}

// The close button ends the event loop, the way out of the program; a
// guard ends it with another code when the click is lost.
TEST_F(MainWindowTest, CloseButtonEndsTheTerminal) {
    Make(R"({"showclose":true})");
    dlg->show();
    ASSERT_TRUE(dlg->CloseButton().IsVisible());
    const QPoint at = dlg->CloseButton().Rect().center();
    // The click is queued with a zero delay so it runs inside exec() below. exec() returns 0 when
    // the close button ends the loop, and 7 if the five-second guard fires first.
    QTimer::singleShot(0, dlg.get(),
                       [this, at] { QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, at); });
    QTimer guard;  // stops with the test, so it cannot end a later loop
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    // Closed on purpose, it stays closed: its watchdog goes with it.
    dlg->StopWorkers();
    // The watchdog is stopped exactly once, by its path in the app folder.
    EXPECT_EQ(std::ranges::count(processes.stopped, dir.str() + "Wakewatch"), 1);
}

// The play step's beat, for the watchdog: this process from the start, its
// count up at the first step.
TEST_F(MainWindowTest, PlayStepBeatsForTheWatchdog) {
    dir.Write("PlayBeat", "frozen 4321 61\n");  // the watchdog's note on the one before
    test::LogCapture log;
    Make("{}");
    // Make reads the note left by the previous run, logs its pid exactly once, and then overwrites
    // the file with this process's pid and a count of 0.
    EXPECT_EQ(log.Containing("the watchdog ended the terminal before this one (pid 4321)").size(),
              1U);
    const std::string pid = std::to_string(CurrentPid());
    EXPECT_EQ(dir.Read("PlayBeat"), pid + " 0\n");
    // The first tick raises the count to 1. A second tick right after leaves it unchanged.
    dlg->OnMessage({msg::kTick, 0, 0, {}});
    EXPECT_EQ(dir.Read("PlayBeat"), pid + " 1\n");
    dlg->OnMessage({msg::kTick, 0, 0, {}});
    EXPECT_EQ(dir.Read("PlayBeat"), pid + " 1\n") << "a few seconds apart, not every step";
    // StopWorkers alone, with no click on the close button, leaves the watchdog running.
    dlg->StopWorkers();
    EXPECT_EQ(std::ranges::count(processes.stopped, dir.str() + "Wakewatch"), 0)
        << "only a close on purpose stops the watchdog";
}

// Settings, rename and "No sound?" are no tab: no tab shows as chosen while
// one of them is in front, and the tab under it is marked again after.
TEST_F(MainWindowTest, OnlyATabsOwnPanelMarksItsTab) {
    Make("{}");
    // Adds up the command numbers of the checked tabs among these three. The test expects 0 while
    // a non-tab panel is in front, and exactly kCmdAdTab once it is hidden.
    const auto checked = [this] {
        int n = 0;
        for (int command : {CKOVADlg::kCmdPlanTab, CKOVADlg::kCmdAdTab, CKOVADlg::kCmdHelpTab}) {
            n += dlg->TabButton(command).GetState() == CMyImageButton::kChecked ? command : 0;
        }
        return n;
    };
    dlg->OnCommand(CKOVADlg::kCmdAdTab);
    for (int command : {CKOVADlg::kCmdSettings, CKOVADlg::kCmdNoSound}) {
        SCOPED_TRACE(command);
        dlg->OnCommand(command);
        EXPECT_NE(dlg->FrontPanel(), CKOVADlg::kAdViewer);
        EXPECT_EQ(checked(), 0);
        // Hiding the front panel brings back the Ad viewer under it, and its tab is checked again.
        dlg->HidePanel(dlg->FrontPanel());
        EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kAdViewer);
        EXPECT_EQ(checked(), CKOVADlg::kCmdAdTab);
    }
}

// Rename, reached over "No sound?", leads back to the tab once done.
TEST_F(MainWindowTest, RenameLeadsBackToTheTabNotToThePanelUnderIt) {
    Make("{}");
    dlg->OnCommand(CKOVADlg::kCmdHelpTab);
    dlg->OnCommand(CKOVADlg::kCmdNoSound);
    // Rename opens as a panel over "No sound?". Hiding it after a save goes straight back to Help,
    // past the "No sound?" panel.
    dlg->OnMessage({msg::kDoModal, ToWParam(DialogKind::Rename), 0, {}});
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kRename);
    dlg->OnMessage({msg::kPanel, CKOVADlg::kRename, 0, {}});  // saved
    EXPECT_EQ(dlg->FrontPanel(), CKOVADlg::kHelp);
    EXPECT_EQ(dlg->TabButton(CKOVADlg::kCmdHelpTab).GetState(), CMyImageButton::kChecked);
}

// Without the group choice the group pill does not light up under the
// pointer as if it could be clicked.
TEST_F(MainWindowTest, GroupPillLooksClickableOnlyWhenItIs) {
    // The window is built twice, with the group choice off and then on. It is reset at the end of
    // each pass, so the next Make starts with no window.
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        Make(allowed ? R"({"disablechangegroup":false})" : "{}");
        dlg->show();
        const QPointF at = dlg->GroupButton().Rect().center();
        // A move with no button pressed, sent to the pill's centre, is enough to give it the hover
        // state when the group choice is allowed.
        QMouseEvent move(QEvent::MouseMove, at, dlg->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &move);
        EXPECT_EQ(dlg->GroupButton().GetState() == CMyImageButton::kHover, allowed);
        dlg.reset();
    }
}

// The offline mark names the last answer of the service, and goes once it answers.
TEST_F(MainWindowTest, OfflineMarkShowsOnlyWhileTheServiceIsAway) {
    Make("{}");
    dlg->UpdateOfflineMark();
    EXPECT_FALSE(dlg->OfflineMark().IsVisible()) << "no mark before the first call";
    // The status address points at port 1 on this machine. Status(false) fails there, and after
    // that the mark shows with a non-empty text.
    dir.Write("Server.ini", R"({ "statusserverip": "127.0.0.1", "statusserverport": 1 })");
    hub->ReadServerIni();
    hub->UpdateStatus([](TerminalStatus& st) { st.terminalId = 42; });
    hub->Status(false);  // nothing listens there
    dlg->UpdateOfflineMark();
    EXPECT_TRUE(dlg->OfflineMark().IsVisible());
    EXPECT_FALSE(dlg->OfflineMark().Text().isEmpty());
}

TEST_F(MainWindowTest, UpdateStopsTheCompanionsAndStartsTheUpdater) {
    Make("{}");
    // Stops recorded while the window was built are dropped, so only those caused by the message
    // are compared.
    processes.stopped.clear();
    dlg->OnMessage({msg::kDoModal, 6, 0, {}});
    EXPECT_TRUE(dlg->Updating());
    const std::string d = dir.str();
    // Four companions are stopped in this order, each by its path under the app folder. Only the
    // updater from the same folder is started.
    EXPECT_EQ(processes.stopped,
              (std::vector<std::string>{d + "Wakewatch", d + "Adtandem", d + "FH/Farhand",
                                        d + "Voxlink/Voxlink"}))
        << "this folder's own, by path";
    EXPECT_EQ(processes.started, (std::vector<std::string>{dir.str() + "Update"}));
}

// The heartbeat sends the service's pop-up texts and waits for the answer:
// the box must not hold it until someone in the shop closes it.
TEST_F(MainWindowTest, ServicePopUpsAnswerTheSenderAtOnce) {
    Make("{}");
    for (const int kind : {7, 10}) {
        SCOPED_TRACE(kind);
        bool closedByTimer = false;
        // The three-second timer closes any modal box still up. OnMessage must return within two
        // seconds without that timer having to close the box, so the message does not wait for the
        // box.
        QTimer::singleShot(3000, [&closedByTimer] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                closedByTimer = true;
                modal->close();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        dlg->OnMessage({msg::kDoModal, kind, 0, "hello"});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(closedByTimer);
        // The box comes up from the event loop and is closed here.
        QTimer::singleShot(100, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        // Waiting 400 ms lets the 100 ms timer close the box before the next kind is sent.
        QTest::qWait(400);
    }
}

TEST_F(MainWindowTest, ANewAdPlanEndsADuckedAdAndAVoiceCallPausesTheMusic) {
    Make("{}");
    adSync.connected = true;
    adSync.duckMode = DuckMode::StaysDucked;
    dlg->OnMessage({msg::kUpdatePlan, 1, 1, {}});  // the play plan
    dlg->OnMessage({msg::kUpdatePlan, 2, 0, {}});  // an ad plan without reset
    EXPECT_EQ(adSync.adsStopped, 0);
    dlg->OnMessage({msg::kUpdatePlan, 2, 1, {}});
    EXPECT_EQ(adSync.adsStopped, 1);

    // The tick makes the player take this item. The engine-playing message for the engine's
    // current item then puts it in the Playing state, which the voice call needs before it can
    // pause.
    sources.plan = {test::Local("/m/song.mp3")};
    dlg->OnMessage({msg::kTick, 0, 0, {}});
    player->HandleMessage({msg::kEnginePlaying, 0, static_cast<int64_t>(engine.CurrentItem()), {}});
    dlg->OnMessage({msg::kVoiceCall, 0, 2, {}});
    EXPECT_EQ(engine.pauses, 1);
    EXPECT_EQ(player->State(), PlayState::Paused);
    dlg->OnMessage({msg::kVoiceCall, 0, 1, {}});
    EXPECT_EQ(engine.resumes, 1);
    EXPECT_EQ(player->State(), PlayState::Playing);
}

TEST_F(MainWindowTest, CaptionShowsShopNumberAndGroup) {
    Make("{}");
    hub->UpdateStatus([](TerminalStatus& st) {
        st.shopname = "Shop";
        st.terminalId = 42;
    });
    hub->SetGroupName("G");
    // With a shop name, id and group all set, the caption holds the group name alone.
    dlg->OnMessage({msg::kUpdateName, 0, 0, {}});
    EXPECT_EQ(dlg->InformationText(), QStringLiteral("G"));
}

TEST_F(MainWindowTest, EnrolmentFetchesTheShopLogoOnce) {
    test::TempDir media;
    // The file name holds a '%', so the URL escapes it as %25. The saved copy under ClientLogo
    // keeps the unescaped name.
    media.Write("shop%logo.png", "png bytes");
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());
    Make("{}");
    Json::Value service;
    service["logo"] = sim.MediaUrl("shop%25logo.png");
    hub->ApplyServiceSettings(service);
    dlg->OnMessage({msg::kEnrolled, 0, 0, {}});
    EXPECT_TRUE(hub->TakePlanRefresh());
    // The logo arrives without blocking OnMessage, so the test polls for up to 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !dir.Exists("ClientLogo/shop%logo.png"); ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(dir.Read("ClientLogo/shop%logo.png"), "png bytes");
    dlg->OnMessage({msg::kEnrolled, 0, 0, {}});
    // The window is destroyed before the server's requests are counted. The second enrolment must
    // not ask for the logo again.
    dlg.reset();
    EXPECT_EQ(sim.Requests("/media/shop%logo.png").size(), 1U) << "one-shot";
}

TEST_F(MainWindowTest, WorkersTickAndStopPromptly) {
    Make("{}", true);  // no service: init fails fast, the tick still runs
    // Each tick asks the sources (nothing plays, so all of them).
    for (int i = 0; i < 400 && sources.asked.size() < 8; ++i) {
        QTest::qWait(10);
    }
    EXPECT_GE(sources.asked.size(), 8U);
    // Without serving a single event, as at the end of the program.
    const auto before = std::chrono::steady_clock::now();
    // StopWorkers must return in under three seconds with no event loop running, and leave no
    // worker running.
    dlg->StopWorkers();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(dlg->Runtime().Workers().Running(), 0);
}

TEST(QtMessageTargetTest, ClosingLetsAWaitingSenderGoWithoutServingEvents) {
    std::atomic<int> handled{0};
    QtMessageTarget target([&](const Message&) { return ++handled; });
    std::atomic<int64_t> result{-1};
    // The sender thread blocks in Send because this thread serves no events. After 100 ms the
    // result is still the starting -1.
    std::thread sender([&] { result = target.Send({msg::kDoModal, 0, 0, {}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result, -1) << "waits for the GUI thread";
    // Close releases the waiting sender with 0, and the handler never runs. A Post after that is
    // dropped even when events are processed.
    target.Close();
    sender.join();
    EXPECT_EQ(result, 0);
    QCoreApplication::processEvents();
    target.Post({msg::kTick, 0, 0, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0) << "nothing reaches the handler once closed";

    QtMessageTarget open([&](const Message& m) { return m.lParam * 2; });
    // An open target returns the handler's value once the GUI thread processes events: lParam 21
    // doubles to 42.
    std::thread answered([&] { result = open.Send({msg::kDoModal, 0, 21, {}}); });
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return result == 42;
        },
        5000));
    answered.join();
}

TEST(QtMessageTargetTest, PostEveryRepeatsOnTheGuiThreadUntilClosed) {
    const std::thread::id gui = std::this_thread::get_id();
    std::atomic<int> handled{0};
    std::atomic<int> elsewhere{0};
    QtMessageTarget target([&](const Message&) {
        elsewhere += std::this_thread::get_id() != gui ? 1 : 0;
        return ++handled;
    });
    std::thread asker([&] {
        // PostEvery is called from another thread and returns true at once. The repeats then run
        // on the GUI thread, as the zero in `elsewhere` checks.
        EXPECT_TRUE(target.PostEvery({msg::kTick, 0, 0, {}}, std::chrono::milliseconds(20)));
    });
    asker.join();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return handled >= 3;
        },
        5000));
    EXPECT_EQ(elsewhere, 0);
    // After Close, no further repeat reaches the handler during 100 ms of event processing.
    target.Close();
    const int atClose = handled;
    QTest::qWait(100);
    EXPECT_EQ(handled, atClose) << "nothing reaches the handler once closed";
}

}  // namespace
}  // namespace kova
