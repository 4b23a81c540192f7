// The setup and information panels on the offscreen platform, against the
// cloud simulator where they talk to the service.
#include <gtest/gtest.h>

#include <qrencode.h>
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <memory>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CAdminDlg.h"
#include "terminal/dialogs/CChangeNameDlg.h"
#include "terminal/dialogs/CDlgHelp.h"
#include "terminal/dialogs/CDlgNoSound.h"
#include "terminal/dialogs/CDlgPartition.h"
#include "terminal/dialogs/CDlgSet.h"
#include "terminal/dialogs/CRegeditDlg.h"
#include "terminal/model/Messages.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/shell/CKOVADlg.h"

namespace kova {
namespace {

// Looks up the skin wording a panel shows for a section and key, so expectations compare against
// the same text the panels load rather than a copied literal.
QString Wording(const char* section, const char* key) {
    const auto doc = SkinDocument();
    return QString::fromStdString((*doc)[section][key].asString());
}

// Seconds since 1970 of a local time of day today.
int64_t TodayAt(int hour, int minute, int second = 0) {
    // Keeps today's local date and replaces only the time of day. Setting tm_isdst to -1 lets
    // mktime work out whether daylight saving applies, so on a changeover day the result is not
    // shifted by an hour. For example, TodayAt(11, 30) gives the epoch seconds of 11:30:00 local
    // time today.
    std::tm t = LocalTime(std::time(nullptr));
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

// One schedule of every day.
STPlanModel OneSchedulePlan(const char* start, const char* end, std::vector<STMusicInfo> items) {
    // Every parallel vector holds exactly one entry, so index 0 describes the single schedule. Its
    // id "1" is also the key of scheduleLists that holds the items it plays. An empty items vector
    // gives a schedule that is active but has nothing to play.
    STPlanModel plan;
    plan.scheIds = {"1"};
    plan.cycleTypes = {"0"};
    plan.startTimes = {start};
    plan.endTimes = {end};
    plan.volumes = {"80"};
    plan.categoryIds = {"1"};
    plan.scheduleLists["1"] = std::move(items);
    return plan;
}

// qWaitFor keeps processing Qt events between polls, so work that finishes through the event loop
// can update the panels. It returns false if timeoutMs passes without done becoming true, which
// callers turn into a failed ASSERT.
bool WaitGui(const std::function<bool()>& done, int timeoutMs = 10000) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Written as SaveData.ini by Make, so the hub starts as a terminal that already has an id and a
// shop code. Tests that need an enrolled terminal pass it in.
const char* const kEnrolledSave =
    R"({ "Code": "100001ABCDEF", "terminalId": 100001, "shopcode": "SC100001" })";

// Each test gets a fresh temporary folder, an optional simulator, a hub built from files written
// into that folder, and a recording target that captures every message a panel sends. The shown
// host widget parents the panels.
class SetupPanelsTest : public ::testing::Test {
  protected:
    // The skin folder is set before any panel is built, so panels and Wording read the same skin.
    // The host is shown because a child widget reports isVisible only when all its ancestors are
    // shown.
    void SetUp() override {
        SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
        host.resize(1280, 720);
        host.show();
    }

    // The service: the simulator, or a closed port.
    void StartService() {
        // Replaces any earlier simulator. Looping tests reset sim at the end of each case, so
        // every case starts from the simulator's default data.
        sim = std::make_unique<test::CloudSim>();
        ASSERT_TRUE(sim->running());
    }
    // Must follow StartService when the service is wanted, because the port is written into
    // Server.ini here. Without a simulator, port 1 is written, and the 300 ms connect timeout with
    // a single attempt keeps those failing requests short. An empty saveData writes no
    // SaveData.ini.
    void Make(const std::string& saveData = {}, const std::string& config = "{}") {
        const std::string port = sim ? std::to_string(sim->port()) : "1";
        // The main, status and business host/port pairs all name the same address, so one
        // simulator answers every endpoint.
        dir.Write("Server.ini", R"({ "ip": "127.0.0.1", "port": )" + port +
                                    R"(, "statusserverip": "127.0.0.1", "statusserverport": )" +
                                    port + R"(, "businessserverip": "127.0.0.1", )" +
                                    R"("businessserverport": )" + port + " }");
        dir.Write("Config.ini", config);
        dir.Write("Ver.ini", "100");
        if (!saveData.empty()) {
            dir.Write("SaveData.ini", saveData);
        }
        HubEnvironment env;
        env.appDir = dir.str();
        env.http.connectTimeout = std::chrono::milliseconds(300);
        env.http.connectAttempts = 1;
        // The hub reads time from the fixture's fake clock, which starts at the real current time
        // in milliseconds and can be moved by a test, as the no-sound test does.
        env.clock = &clock;
        hub = std::make_unique<CKOVAData>(env);
        // Loads the version ("100", later checked at the end of the settings version text) and
        // then any saved enrolment data from the files written above.
        hub->ReadVerINI();
        hub->ReadRegedit();
    }
    // Returns only the messages recorded with this id. Tests call window.Clear before building a
    // panel, so counts cover only the current case.
    std::vector<Message> Sent(int id) const { return window.WithId(id); }

    test::TempDir dir;
    // Declared before hub, so it is destroyed after the hub that holds its address.
    test::FakeClock clock{static_cast<int64_t>(std::time(nullptr)) * 1000};
    std::unique_ptr<test::CloudSim> sim;
    std::unique_ptr<CKOVAData> hub;
    test::RecordingTarget window;
    // Declared last, so it is destroyed first, after the panels the tests create on the stack have
    // already gone.
    QWidget host;
};

// --- enrolment -------------------------------------------------------------------

TEST_F(SetupPanelsTest, EnrolmentSendsTheNameAndReportsTheOutcome) {
    struct Case {
        const char* name;
        bool serviceFails;
        const char* error;  // skin key shown, or null
        bool enrolled;
    };
    // The empty name is refused with "text" before anything is sent. A 500 answer from the
    // register endpoint shows "text2". Only the third case enrols.
    const Case cases[] = {
        {"", false, "text", false},
        {"Corner Shop", true, "text2", false},
        {"Corner Shop", false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds a new simulator and hub, so an enrolment from an earlier case cannot
        // carry over.
        StartService();
        if (c.serviceFails) {
            test::CloudSimFault fault;
            fault.status = 500;
            // The fault is set before Make, so the very first register request already fails.
            ASSERT_TRUE(sim->SetFault("/api/terminal/register", fault));
        }
        Make();
        window.Clear();
        CRegeditDlg panel(*hub, window, &host);
        panel.OnInitDialog();
        panel.OnShow();
        ASSERT_TRUE(panel.NameEdit()->isVisible());
        // keyClicks types the name the way a user would, so any handling of text edits runs,
        // unlike a direct setText.
        QTest::keyClicks(panel.NameEdit(), QString::fromUtf8(c.name));
        panel.OnCommand(CRegeditDlg::kCmdOk);
        // After OK the panel reports Registering while its request is pending; the wait ends when
        // the answer has been handled, up to 10 seconds.
        ASSERT_TRUE(WaitGui([&] { return !panel.Registering(); }));
        if (c.error != nullptr) {
            EXPECT_TRUE(panel.ErrorText().IsVisible());
            EXPECT_EQ(panel.ErrorText().Text(), Wording("RegeditDlg", c.error));
            EXPECT_TRUE(panel.NameEdit()->isVisible()) << "the name step comes back";
            EXPECT_TRUE(panel.OkButton().IsVisible());
        }
        // Only the empty case asserts that no request was made; the failing case did reach the
        // service and received the 500.
        if (c.name[0] == '\0') {
            EXPECT_TRUE(sim->Requests("/api/terminal/register").empty()) << "nothing sent";
        }
        const auto enrolled = Sent(msg::kEnrolled);
        ASSERT_EQ(enrolled.size(), c.enrolled ? 1U : 0U);
        if (c.enrolled) {
            EXPECT_EQ(enrolled[0].wParam, 0);
            EXPECT_EQ(enrolled[0].lParam, 1) << "a group is chosen next";
            EXPECT_TRUE(hub->IsEnrolled());
            // The typed name is expected in the request's shopName form field.
            EXPECT_EQ(sim->Requests("/api/terminal/register").at(0).form["shopName"].asString(),
                      c.name);
        }
        sim.reset();
    }
}

TEST_F(SetupPanelsTest, AnEnrolmentOpensTheGroupChoiceAsAMust) {
    // Workers are not started, so only the steps the test drives run. After a successful enrolment
    // the main window is expected to bring the group panel to the front in must-choose mode, with
    // its return button hidden, and to flag a plan refresh.
    StartService();
    Make();
    CKOVADlg::Options opts;
    opts.startWorkers = false;
    CKOVADlg main(*hub, opts);
    main.OnInitDialog();
    main.show();
    main.OnDoModal(DialogKind::Enrol, {});
    ASSERT_EQ(main.FrontPanel(), CKOVADlg::kEnrol);
    auto* enrol = main.findChild<CRegeditDlg*>();
    auto* group = main.findChild<CDlgPartition*>();
    ASSERT_NE(enrol, nullptr);
    ASSERT_NE(group, nullptr);
    QTest::keyClicks(enrol->NameEdit(), QStringLiteral("Corner Shop"));
    enrol->OnCommand(CRegeditDlg::kCmdOk);
    ASSERT_TRUE(WaitGui([&] { return main.FrontPanel() == CKOVADlg::kGroup; }));
    EXPECT_FALSE(enrol->isVisible());
    EXPECT_TRUE(group->MustChoose());
    EXPECT_FALSE(group->ReturnButton().IsVisible());
    EXPECT_TRUE(hub->TakePlanRefresh()) << "the plans are fetched next";
    // The group list appears only after the panel's own request to the simulator returns.
    ASSERT_TRUE(WaitGui([&] { return group->List().isVisible(); }));
    main.StopWorkers();
}

TEST_F(SetupPanelsTest, TheWindowMayCloseWhileTheEnrolmentWaitsForTheService) {
    StartService();
    test::CloudSimFault slow;
    slow.delayMs = 1000;
    // A one-second delay keeps the register request in flight while the main window is destroyed
    // below.
    ASSERT_TRUE(sim->SetFault("/api/terminal/register", slow));
    Make();
    CKOVADlg::Options opts;
    opts.startWorkers = false;
    auto main = std::make_unique<CKOVADlg>(*hub, opts);
    main->OnInitDialog();
    main->show();
    main->OnDoModal(DialogKind::Enrol, {});
    auto* enrol = main->findChild<CRegeditDlg*>();
    ASSERT_NE(enrol, nullptr);
    QTest::keyClicks(enrol->NameEdit(), QStringLiteral("Corner Shop"));
    enrol->OnCommand(CRegeditDlg::kCmdOk);
    // Confirms the request is still pending at the moment of destruction, so the reset happens
    // mid-request.
    ASSERT_TRUE(enrol->Registering());
    main.reset();  // the worker ends before the window it reports to
    // Checked immediately after the reset with no wait, so the window's destruction is required to
    // let the pending enrolment finish and store its result in the hub.
    EXPECT_TRUE(hub->IsEnrolled()) << "the service's answer is kept";
}

// --- group choice -------------------------------------------------------------------

TEST_F(SetupPanelsTest, GroupListHasANoGroupEntryFirstOrClosesWhenEmpty) {
    // First pass: three groups with ids 601 to 603. Second pass: an empty group list.
    for (const int groups : {3, 0}) {
        SCOPED_TRACE(groups);
        StartService();
        Json::Value list(Json::arrayValue);
        for (int i = 0; i < groups; ++i) {
            Json::Value g;
            g["id"] = 601 + i;
            g["groupName"] = "Group " + std::to_string(i);
            list.append(g);
        }
        // Replaces the simulator's group list before the panel asks for it.
        ASSERT_TRUE(sim->Set("groups", list));
        Make(kEnrolledSave);
        window.Clear();
        CDlgPartition panel(*hub, window, &host);
        panel.OnInitDialog();
        // True requests must-choose mode, yet with no groups the panel still closes itself by
        // sending kPanel with lParam 0.
        panel.OnShow(true);
        if (groups == 0) {
            ASSERT_TRUE(WaitGui([&] { return !Sent(msg::kPanel).empty(); }));
            EXPECT_EQ(Sent(msg::kPanel).at(0).wParam, CDlgPartition::kTemplate);
            EXPECT_EQ(Sent(msg::kPanel).at(0).lParam, 0) << "hides itself, also as a must";
        } else {
            ASSERT_TRUE(WaitGui([&] { return panel.List().isVisible(); }));
            // One more row than groups, because row 0 is the no-group entry with value 0. With
            // three groups there are four rows: row 1 holds id 601 and row 3 holds "Group 2".
            ASSERT_EQ(panel.List().count(), groups + 1);
            EXPECT_EQ(panel.List().item(0)->text(), Wording("PartitionDlg", "text"));
            EXPECT_EQ(panel.EntryValue(0), 0);
            EXPECT_EQ(panel.EntryValue(1), 601);
            EXPECT_EQ(panel.List().item(3)->text(), QStringLiteral("Group 2"));
            EXPECT_EQ(panel.List().currentRow(), 0);
            EXPECT_TRUE(panel.OkButton().IsVisible());
        }
        sim.reset();
    }
}

TEST_F(SetupPanelsTest, JoiningAGroupNamesItOrShowsTheServicesMessage) {
    StartService();
    Make(kEnrolledSave);
    CDlgPartition panel(*hub, window, &host);
    panel.OnInitDialog();
    // False shows the optional mode, in which the return button is offered.
    panel.OnShow(false);
    ASSERT_TRUE(WaitGui([&] { return panel.List().isVisible(); }));
    EXPECT_TRUE(panel.ReturnButton().IsVisible());

    // Entry 0 names no group the service knows.
    panel.OnCommand(CDlgPartition::kCmdOk);
    EXPECT_FALSE(panel.List().isVisible());
    ASSERT_TRUE(WaitGui([&] { return panel.ErrorText().Text() == "group not found"; }));
    EXPECT_FALSE(panel.OkButton().IsVisible());
    EXPECT_TRUE(Sent(msg::kPanel).empty());

    // Showing again brings the list back. Row 1 of the simulator's default list is expected to
    // hold id 501, named "Demo Group".
    panel.OnShow(false);
    ASSERT_TRUE(WaitGui([&] { return panel.List().isVisible(); }));
    panel.List().setCurrentRow(1);
    panel.OnCommand(CDlgPartition::kCmdOk);
    // A successful join stores the group name in the hub, sends kUpdateName, and closes the panel
    // with one kPanel message.
    ASSERT_TRUE(WaitGui([&] { return !Sent(msg::kUpdateName).empty(); }));
    EXPECT_EQ(hub->GroupName(), "Demo Group");
    EXPECT_EQ(sim->Requests("/api/group/addTerminal").back().form["groupId"].asString(), "501");
    ASSERT_EQ(Sent(msg::kPanel).size(), 1U);
    EXPECT_EQ(Sent(msg::kPanel)[0].wParam, CDlgPartition::kTemplate);
}

// --- rename -----------------------------------------------------------------------

TEST_F(SetupPanelsTest, RenameSendsTheNewNameOrSaysWhyNot) {
    struct Case {
        const char* name;
        bool serviceFails;
        const char* error;
    };
    // Same three outcomes as enrolment, but the rename travels through the login endpoint, and the
    // wording comes from the ChangeNameDlg section.
    const Case cases[] = {
        {"", false, "text"},
        {"New Name", true, "text2"},
        {"New Name", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartService();
        if (c.serviceFails) {
            test::CloudSimFault fault;
            fault.status = 500;
            ASSERT_TRUE(sim->SetFault("/api/terminal/login", fault));
        }
        Make(kEnrolledSave);
        window.Clear();
        CChangeNameDlg panel(*hub, window, &host);
        panel.OnInitDialog();
        // Leftover text checks that OnShow starts every rename with an empty field.
        panel.NameEdit()->setText(QStringLiteral("left over"));
        panel.OnShow();
        EXPECT_TRUE(panel.NameEdit()->text().isEmpty());
        QTest::keyClicks(panel.NameEdit(), QString::fromUtf8(c.name));
        QTest::keyClick(panel.NameEdit(), Qt::Key_Return);  // Enter saves
        ASSERT_TRUE(WaitGui([&] { return !panel.Sending(); }));
        if (c.error != nullptr) {
            EXPECT_EQ(panel.ErrorText().Text(), Wording("ChangeNameDlg", c.error));
            EXPECT_TRUE(panel.ErrorText().IsVisible());
            EXPECT_TRUE(Sent(msg::kPanel).empty());
            // Any keystroke after a failure is expected to hide the error.
            QTest::keyClicks(panel.NameEdit(), QStringLiteral("x"));
            EXPECT_FALSE(panel.ErrorText().IsVisible()) << "typing makes the error stale";
        } else {
            // On success the panel closes itself with kPanel lParam 0, and the hub's status
            // carries the new shop name.
            ASSERT_EQ(Sent(msg::kPanel).size(), 1U);
            EXPECT_EQ(Sent(msg::kPanel)[0].wParam, CChangeNameDlg::kTemplate);
            EXPECT_EQ(Sent(msg::kPanel)[0].lParam, 0);
            EXPECT_EQ(hub->GetStatus().shopname, "New Name");
        }
        // An empty name sends nothing; both other cases send exactly one login request.
        EXPECT_EQ(sim->Requests("/api/terminal/login").size(), c.name[0] == '\0' ? 0U : 1U);
        sim.reset();
    }
}

// --- settings ---------------------------------------------------------------------

// Whether the last refused password was told so in the dialog.
bool g_refusalShown = false;

// Answers the administrator dialog once it is up: types text, presses
// Enter, and cancels with Escape when the dialog stays.
void AnswerAdminDialog(const QString& text) {
    // A zero-delay timer fires only once an event loop runs. The callers rely on the panel opening
    // the administrator dialog inside setCurrentIndex and running it until it closes, and it is
    // during that run that this callback finds the dialog through Current and answers it.
    g_refusalShown = false;
    QTimer::singleShot(0, [text] {
        const QPointer<CAdminDlg> dlg = CAdminDlg::Current();
        ASSERT_NE(dlg, nullptr);
        EXPECT_FALSE(dlg->ErrorText().IsVisible());
        QTest::keyClicks(&dlg->Edit(), text);
        QTest::keyClick(&dlg->Edit(), Qt::Key_Return);
        // Still there after OK: the password was refused.
        QTimer::singleShot(0, [dlg] {
            if (dlg) {
                g_refusalShown = dlg->ErrorText().IsVisible();
                EXPECT_TRUE(dlg->Edit().text().isEmpty()) << "the next try starts afresh";
                QTest::keyClick(&dlg->Edit(), Qt::Key_Escape);
            }
        });
    });
}

TEST_F(SetupPanelsTest, ScreenChangeNeedsTheExactPassword) {
    struct Case {
        const char* typed;
        bool granted;
    };
    // Only the exact string is granted; a trailing space, an empty answer and a string one digit
    // short are all refused.
    const Case cases[] = {{"402957", true}, {"402957 ", false}, {"", false}, {"40295", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Make();
        // Written before ReadScreenSelection so that the hub picks up this value.
        dir.Write("selscreen.ini", "125");
        hub->ReadScreenSelection();
        window.Clear();
        CDlgSet panel(*hub, window, &host);
        panel.OnInitDialog();
        panel.OnShow({});
        EXPECT_EQ(panel.ScreenCombo().currentIndex(), 9) << "125: no screen, the last entry";
        EXPECT_TRUE(Sent(msg::kRestart).empty()) << "showing is no choice";

        AnswerAdminDialog(QString::fromUtf8(c.typed));
        // Choosing a screen triggers the password prompt answered by the timer set just above. The
        // file changes and a restart is requested only when the password is granted.
        panel.ScreenCombo().setCurrentIndex(1);
        EXPECT_EQ(dir.Read("selscreen.ini"), c.granted ? "117" : "125");
        EXPECT_EQ(Sent(msg::kRestart).size(), c.granted ? 1U : 0U);
        EXPECT_EQ(g_refusalShown, !c.granted) << "a wrong password is told so";
        EXPECT_EQ(panel.ScreenCombo().currentIndex(), c.granted ? 1 : 9)
            << "a refusal shows the screen in use again";
        // A saved change is confirmed where the panel reports.
        EXPECT_EQ(panel.NoNewerText().IsVisible(), c.granted);
        if (c.granted) {
            EXPECT_TRUE(panel.NoNewerText().Text().contains(panel.ScreenCombo().currentText()));
            EXPECT_EQ(panel.NoNewerText().Colour(), OutcomeColour(Outcome::Success));
        }
    }
}

TEST_F(SetupPanelsTest, AudioEntryFollowsTheConfiguredDevice) {
    // The combo is expected to list alsa's two devices and then pulse's one, giving indexes 0
    // "Built-in Analog", 1 "Default" and 2 "HDMI Output".
    const AudioDeviceMap devices = {
        {"alsa", {{"Built-in Analog", "hw:0"}, {"Default", "default"}}},
        {"pulse", {{"HDMI Output", "hdmi"}}},
    };
    struct Case {
        const char* configured;
        int selected;
    };
    // An empty configured device selects index 1, the "Default" entry. A configured name selects
    // its own entry. A name that is not in the list falls back to index 0.
    const Case cases[] = {{"", 1}, {"HDMI Output", 2}, {"Gone Device", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        // Builds the Config.ini JSON with the configured name; the empty case writes an empty
        // string value.
        Make({}, std::string(R"({"audiooutputdevice":")") + c.configured + "\"}");
        window.Clear();
        CDlgSet panel(*hub, window, &host);
        panel.OnInitDialog();
        panel.OnShow(devices);
        ASSERT_EQ(panel.AudioCombo().count(), 3);
        EXPECT_EQ(panel.AudioEntries().at(2), "HDMI Output") << "modules and devices in order";
        EXPECT_EQ(panel.AudioCombo().currentIndex(), c.selected);
        EXPECT_TRUE(Sent(msg::kSelectAudioDevice).empty());
    }
    // Cancelled, the list shows the device in use again.
    AnswerAdminDialog(QStringLiteral("wrong"));
    CDlgSet panel(*hub, window, &host);
    panel.OnInitDialog();
    panel.OnShow(devices);
    const int inUse = panel.AudioCombo().currentIndex();
    panel.AudioCombo().setCurrentIndex(2);
    EXPECT_EQ(panel.AudioCombo().currentIndex(), inUse);
    EXPECT_TRUE(Sent(msg::kSelectAudioDevice).empty());
    // A change with the password takes the device and tells the player.
    AnswerAdminDialog(QStringLiteral("402957"));
    panel.AudioCombo().setCurrentIndex(2);
    EXPECT_TRUE(panel.NoNewerText().Text().contains(QStringLiteral("HDMI Output")));
    EXPECT_EQ(hub->AudioDevice(), "HDMI Output");
    EXPECT_EQ(hub->GetConfig()["audiooutputdevice"].asString(), "HDMI Output");
    EXPECT_EQ(Sent(msg::kSelectAudioDevice).size(), 1U);
}

TEST_F(SetupPanelsTest, SettingsShowTheVersionAndAskForUpgrades) {
    StartService();
    Make(kEnrolledSave);
    CDlgSet panel(*hub, window, &host);
    panel.OnInitDialog();
    // The version text is already set by OnInitDialog, before any OnShow.
    EXPECT_TRUE(panel.VersionText().Text().endsWith(QStringLiteral("100")));
    panel.OnShow({});
    // With nothing published, the check reports the "text" wording of static3 in the success
    // colour.
    panel.OnCommand(CDlgSet::kCmdUpgrade);  // the world offers no version
    ASSERT_TRUE(WaitGui([&] { return panel.NoNewerText().IsVisible(); }));
    EXPECT_EQ(panel.NoNewerText().Text().toStdString(),
              (*SkinDocument())["DlgSet"]["static3"]["text"].asString());
    EXPECT_EQ(panel.NoNewerText().Colour(), OutcomeColour(Outcome::Success));
    // Publishes version 106, which is above the installed "100". OnShow is expected to hide the
    // previous outcome line.
    ASSERT_TRUE(sim->PublishVersion(106, sim->MediaUrl("KOVA_Update.zip")));
    panel.OnShow({});
    EXPECT_FALSE(panel.NoNewerText().IsVisible());
    panel.OnCommand(CDlgSet::kCmdUpgrade);
    // A newer version makes the panel ask the main window to open a dialog, which is recorded as
    // kDoModal.
    ASSERT_TRUE(WaitGui([&] { return !Sent(msg::kDoModal).empty(); }));
    EXPECT_EQ(Sent(msg::kDoModal)[0].wParam, 6);
    panel.OnCommand(CDlgSet::kCmdRestart);
    EXPECT_EQ(Sent(msg::kRestart).size(), 1U);

    // A check that cannot reach the service says it failed, in red.
    sim.reset();
    panel.OnShow({});
    panel.OnCommand(CDlgSet::kCmdUpgrade);
    ASSERT_TRUE(WaitGui([&] { return panel.NoNewerText().IsVisible(); }));
    const auto doc = SkinDocument();
    EXPECT_EQ(panel.NoNewerText().Text().toStdString(),
              (*doc)["DlgSet"]["static3"]["text1"].asString());
    EXPECT_EQ(panel.NoNewerText().Colour(), OutcomeColour(Outcome::Failure));
}

TEST_F(SetupPanelsTest, SettingsShowTheDownloadKeysReadOnly) {
    Make(kEnrolledSave);
    CDlgSet panel(*hub, window, &host);
    panel.OnInitDialog();
    const Json::Value words = (*SkinDocument())["DlgSet"]["downloadstatic"];
    const auto word = [&words](const char* key) { return FromUtf8(words[key].asString()); };
    panel.OnShow({});
    // With no download keys in the config, the line is filled with the nocap and anytime wording.
    EXPECT_EQ(panel.DownloadText().Text(), word("line").arg(word("nocap"), word("anytime")));
    Json::Value config = hub->GetConfig();
    config["downloadrate"] = 200;
    config["downloadwindow"]["open"] = true;
    config["downloadwindow"]["start"] = "22:00";
    config["downloadwindow"]["end"] = "6:00";
    // A rate of 200 and an open window from 22:00 to 6:00. The expected text shows the end padded
    // as "06:00".
    ASSERT_TRUE(hub->WriteConfig(config));
    panel.OnShow({});
    EXPECT_EQ(panel.DownloadText().Text(),
              word("line").arg(word("rate").arg(200), QStringLiteral("22:00-06:00")));
    // The layout check: the download line must sit inside the panel and must not overlap the info
    // block.
    EXPECT_TRUE(panel.rect().contains(panel.DownloadText().Rect())) << "inside the panel";
    EXPECT_FALSE(panel.DownloadText().Rect().intersects(panel.InfoText().Rect()))
        << "clear of the technician's block";
}

// A newer version held back while the shop is open says so, and until when,
// in the technician's block.
TEST_F(SetupPanelsTest, SettingsSayUntilWhenAWaitingUpdateWaits) {
    Make(kEnrolledSave);
    CDlgSet panel(*hub, window, &host);
    panel.OnInitDialog();
    const Json::Value words = (*SkinDocument())["DlgSet"]["infostatic"];
    const QString waits = FromUtf8(words["updatewaits"].asString());
    // The wording must exist; otherwise the contains checks below would pass trivially.
    ASSERT_FALSE(waits.isEmpty());
    panel.OnShow({});
    // The first four characters of the template stand in for the sentence, so a match is possible
    // before any arguments are filled in.
    EXPECT_FALSE(panel.InfoText().Text().contains(waits.left(4)));

    // The real system clock is used here, not the fixture's fake clock.
    const int64_t now = SystemClock().NowSeconds();
    const auto alwaysOpen = [](int64_t) { return true; };
    const auto local = [](int64_t t) { return LocalTime(t); };
    // With a shop that is always open, offering 106 is expected to be declined and held back,
    // leaving a due time in PendingUpdate.
    ASSERT_FALSE(hub->PendingUpdate().Offered(106, alwaysOpen, {}, local, now));
    panel.OnShow({});
    // DueAt is formatted as local HH:mm, the same way the panel is expected to show it.
    const QString due = QDateTime::fromSecsSinceEpoch(hub->PendingUpdate().DueAt())
                            .toString(QStringLiteral("HH:mm"));
    EXPECT_TRUE(panel.InfoText().Text().contains(waits.arg(106).arg(due)))
        << panel.InfoText().Text().toStdString();
}

// --- help ---------------------------------------------------------------------------

TEST(QrBitmap, Width21IsA21222ByteTopDownBitmap) {
    // Only the low bit of each module decides its colour: 1 and 3 are dark, while 2 is light.
    std::vector<unsigned char> modules(21 * 21, 0);
    modules[0] = 1;             // top left dark
    modules[21 * 20 + 20] = 3;  // bottom right: only the low bit counts
    modules[1] = 2;             // light
    const std::string file = MakeQrBitmap(modules.data(), 21);
    // 21 modules at 4 pixels each make an 84×84 image. 21222 minus the 54-byte header leaves 21168
    // bytes, which is 84×84×3. That means three bytes per pixel and rows of 252 bytes that need no
    // padding to a multiple of four. Byte 10 holds the offset of the pixel data.
    ASSERT_EQ(file.size(), 21222U);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(file[10]), 54);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(file.data()),
                                   static_cast<int>(file.size()), "BMP"));
    EXPECT_EQ(image.size(), QSize(84, 84));
    // Pixel (3,3) lies in module 0, and (4,0) lies in module 1. (83,83) is the dark bottom-right
    // module, while (83,79) is in row 19, which was left at 0.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(Qt::black)) << "top-down: row 0 first";
    EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(83, 83), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(83, 79), QColor(Qt::white));
}

TEST_F(SetupPanelsTest, HelpCodeIsMadeOnceAtTheFirstShowing) {
    // Terminal 0: no code, and none later in this run.
    Make({}, R"({"helpqrcode":"K"})");
    {
        CDlgHelp panel(*hub, &host);
        panel.OnInitDialog();
        const QString waiting = panel.QrPicture().Image();
        panel.OnShow();
        // The terminal id changes only after the first showing, and showing the same panel again
        // must not create the code.
        hub->UpdateStatus([](TerminalStatus& st) { st.terminalId = 42; });
        panel.hide();
        panel.OnShow();
        EXPECT_FALSE(dir.Exists("HelpQRcode.bmp"));
        EXPECT_EQ(panel.QrPicture().Image(), waiting);
        // No code to scan: no "scan" text, but the id to give customer service.
        EXPECT_FALSE(panel.QrPicture().IsVisible());
        // With no code shown, the help text is expected to carry the terminal id instead.
        EXPECT_TRUE(panel.HelpText().Text().contains(QStringLiteral("42")));
    }
    // A short text fits the smallest code: 21 modules.
    CDlgHelp panel(*hub, &host);
    panel.OnInitDialog();
    panel.OnShow();
    ASSERT_TRUE(dir.Exists("HelpQRcode.bmp"));
    EXPECT_EQ(dir.Read("HelpQRcode.bmp").size(), 21222U);
    EXPECT_EQ(panel.QrPicture().Image(), QString::fromStdString(dir.str() + "HelpQRcode.bmp"));
    EXPECT_EQ(QImage(panel.QrPicture().Image()).size(), QSize(84, 84));
    EXPECT_TRUE(panel.QrPicture().IsVisible());
    // Version 0 lets libqrencode pick the smallest version that fits, at the lowest error level in
    // 8-bit case-sensitive mode. The saved file must match the bitmap built from the same modules
    // byte for byte.
    QRcode* code = QRcode_encodeString("K42", 0, QR_ECLEVEL_L, QR_MODE_8, 1);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(dir.Read("HelpQRcode.bmp"), MakeQrBitmap(code->data, code->width));
    QRcode_free(code);
}

// --- no sound ---------------------------------------------------------------------

TEST_F(SetupPanelsTest, NoSoundExplainsWhatIsHeard) {
    // The hub's fake clock is set to 12:00 today before the loop, so every hub built by Make sees
    // noon.
    clock.SetSeconds(TodayAt(12, 0));
    struct Case {
        const char* label;
        const char* start;  // empty: no schedules
        const char* end;
        bool playing;
        const char* message;  // null: the checklist
    };
    // No plan, or a schedule that is not active at noon, gives an error wording. Inside the 11 to
    // 13 schedule, a position text counts as playing and shows the checklist; an empty one shows
    // "text".
    const Case cases[] = {
        {"no plan", "", "", false, "text"},
        {"not now", "08:00:00", "09:00:00", false, "text1"},
        {"playing", "11:00:00", "13:00:00", true, nullptr},
        {"now, silent", "11:00:00", "13:00:00", false, "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Make();
        hub->Plan().SetstPlanPlay(
            c.start[0] == '\0' ? STPlanModel() : OneSchedulePlan(c.start, c.end, {}), true);
        hub->PublishPlayingSong(
            [&](PlayingSongRecord& r) { r.positionText = c.playing ? "00:01:02" : ""; });
        CDlgNoSound panel(*hub, window, &host);
        panel.OnInitDialog();
        panel.OnShow();
        EXPECT_EQ(panel.ChecklistShown(), c.message == nullptr);
        EXPECT_EQ(panel.ErrorText().IsVisible(), c.message != nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(panel.ErrorText().Text(), Wording("NoSoundDlg", c.message));
        }
    }
}

// --- the main window ---------------------------------------------------------------

TEST_F(SetupPanelsTest, EveryPathReachesItsPanel) {
    // The group change is explicitly allowed, so the group command is expected to open its panel.
    Make(kEnrolledSave, R"({"disablechangegroup":false})");
    CKOVADlg::Options opts;
    opts.startWorkers = false;
    CKOVADlg main(*hub, opts);
    main.OnInitDialog();
    main.show();
    struct Path {
        std::function<void()> go;
        int panel;
    };
    const Path paths[] = {
        {[&] { main.OnDoModal(DialogKind::Enrol, {}); }, CKOVADlg::kEnrol},
        {[&] { main.OnDoModal(DialogKind::Rename, {}); }, CKOVADlg::kRename},
        {[&] { main.OnCommand(CKOVADlg::kCmdChangeName); }, CKOVADlg::kRename},
        {[&] { main.OnCommand(CKOVADlg::kCmdGroup); }, CKOVADlg::kGroup},
        {[&] { main.OnCommand(CKOVADlg::kCmdSettings); }, CKOVADlg::kSettings},
        {[&] { main.OnCommand(CKOVADlg::kCmdNoSound); }, CKOVADlg::kNoSound},
        {[&] { main.OnCommand(CKOVADlg::kCmdHelpTab); }, CKOVADlg::kHelp},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.panel);
        p.go();
        EXPECT_EQ(main.FrontPanel(), p.panel);
        // A kPanel message with lParam 0, as panels send to close themselves, must take the panel
        // out of the front before the next path runs.
        main.OnMessage({msg::kPanel, p.panel, 0, {}});  // the panel's own way back
        EXPECT_NE(main.FrontPanel(), p.panel);
    }
    main.StopWorkers();
}

TEST_F(SetupPanelsTest, SettingsRefreshAppliesThePushAndSlotEndSwitches) {
    Make();
    CKOVADlg::Options opts;
    opts.startWorkers = false;
    CKOVADlg main(*hub, opts);
    main.OnInitDialog();
    int applied = 0;
    // Counts settingsApplied signals; each kCustomize below is expected to emit one, giving 2 at
    // the end.
    QObject::connect(&main, &CKOVADlg::settingsApplied, [&] { ++applied; });
    STMusicInfo item;
    item.id = 10;
    item.musicName = "Song";
    item.musicUrl = "/music/10.mp3";  // a local path: plays without the cache
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        Json::Value doc;
        doc["cursongplayendpush"] = on;
        doc["PlayEndScheCutSong"] = on;
        // Both switches are written together. The kCustomize message makes the main window apply
        // the config, and the push flag must follow it.
        ASSERT_TRUE(hub->WriteConfig(doc));
        main.OnMessage({msg::kCustomize, 0, 0, {}});
        EXPECT_EQ(hub->Push().curSongPlayEndPush.load(), on);
        // An item of the 11-12 slot still plays after 12: it is cut unless
        // the switch lets it play to its end.
        hub->Plan().SetstPlanPlay(OneSchedulePlan("11:00:00", "12:00:00", {item}), true);
        PlanTick tick;
        tick.currentSource = ItemSource::Plan;
        tick.playerState = PlayState::Ended;
        tick.now = TodayAt(11, 30);
        // At 11:30, with the player ended, the plan is expected to choose item 10 from the active
        // slot.
        ASSERT_EQ(hub->Plan().GetPlayItem(tick).id, 10U);
        tick.playerState = PlayState::Playing;
        tick.now = TodayAt(12, 0, 1);
        // At 12:00:01 the slot is over while the item still plays. With the switch off, slotEnded
        // is set so the item is cut; with it on, the item may finish.
        EXPECT_EQ(hub->Plan().GetPlayItem(tick).slotEnded, !on);
    }
    EXPECT_EQ(applied, 2);
    main.StopWorkers();
}

}  // namespace
}  // namespace kova
