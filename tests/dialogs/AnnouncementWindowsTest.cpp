/*
 * Drives the call-station and recording dialogs against a hub whose speech server is the cloud
 * simulator over TLS, with a fake clock and a fake process starter. The fixture points Server.ini
 * at the simulator, clears its "tts" entry and builds a CKOVAData. Tests then press keys through
 * OnCommand or real key events and read widgets, the simulator's logged requests, the
 * CallStationFile cache and the hub's push queue. They cover layout and defaults, saved settings,
 * one speech request per new call with repeats served from the cache, the local voice when the
 * server refuses, a failure that keeps the number, and recordings saved into RecordFile that then
 * open the folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/Announcements.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CDlgCallStation.h"
#include "terminal/dialogs/CDlgRecord.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using Call = CDlgCallStation;

// Reads a skin string as UTF-8; this form takes an element's key inside a section, and the next
// form takes a key of the section itself.
QString SkinTextOf(const char* section, const char* element, const char* key) {
    return FromUtf8(SkinSection(section)[element][key].asString());
}
QString SkinTextOf(const char* section, const char* key) {
    return FromUtf8(SkinSection(section)[key].asString());
}

// A hub whose speech server is the simulator (TLS, a file made per request).
class AnnouncementWindowsTest : public ::testing::Test {
  protected:
    static test::CloudSimOptions Tls() {
        test::CloudSimOptions o;
        o.tls = true;
        return o;
    }
    void SetUp() override {
        // The source tree's skin makes SkinTextOf return the same texts the dialogs show.
        SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
        ASSERT_TRUE(sim.running());
        ASSERT_TRUE(sim.Remove("tts"));
        // Fixed time, because RecordFileName is built from clock.NowSeconds().
        clock.SetSeconds(1714972089);
        Json::Value server;
        server["transformip"] = "127.0.0.1";
        server["transformport"] = sim.port();
        WriteJsonFile(dir.path() / "Server.ini", server);
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        // A short timeout and a single attempt make a refused server fail quickly.
        env.http.connectTimeout = std::chrono::milliseconds(500);
        env.http.connectAttempts = 1;
        env.http.maxBytesPerSecond = 0;
        // Adds the simulator's certificate authority so the TLS requests can reach it.
        env.http.extraCaFile = sim.caFile();
        hub = std::make_unique<CKOVAData>(env);
    }
    // OnInitDialog runs before show; each new window reads CallStation.ini afresh, so settings
    // saved by an earlier window reappear.
    std::unique_ptr<Call> MakeCallStation() {
        auto w = std::make_unique<Call>(*hub);
        w->OnInitDialog();
        w->show();
        return w;
    }
    // '1'..'9' map to kFirstDigit + 0..8, '0' to kLastDigit, and uppercase letters to kFirstLetter
    // + offset; "12A" sends kFirstDigit, kFirstDigit + 1, kFirstLetter.
    static void Type(Call& w, const QString& keys) {
        for (const QChar k : keys) {
            const int command = k.isDigit() ? (k == u'0' ? Call::kLastDigit
                                                         : Call::kFirstDigit + k.digitValue() - 1)
                                            : Call::kFirstLetter + (k.unicode() - u'A');
            w.OnCommand(command);
        }
    }
    size_t SpeechRequests() const { return sim.Requests("/api/song/texttospeech").size(); }
    // The error_code form leaves the list empty when CallStationFile does not exist yet.
    std::vector<std::string> Cached() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path() / "CallStationFile", ec)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    test::CloudSim sim{Tls()};
    test::TempDir dir;
    test::FakeClock clock;
    test::FakeProcesses processes;
    // Declared last, so it is destroyed first, while the clock and folder it uses still exist.
    std::unique_ptr<CKOVAData> hub;
};

TEST_F(AnnouncementWindowsTest, CallStationStartsCollapsedWithItsDefaultsAndKeypad) {
    auto w = MakeCallStation();
    Json::Value ini;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "CallStation.ini", ini)) << "written with the defaults";
    // The first window writes CallStation.ini with its seven default entries.
    EXPECT_EQ(ini.size(), 7U);
    EXPECT_EQ(w->PlayCountCombo().currentIndex(), 2);
    EXPECT_EQ(w->FrontEdit().text(), QStringLiteral("请"));
    EXPECT_EQ(w->BehindEdit().text(), QStringLiteral("号取餐了"));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(w->windowFlags() & Qt::WindowType_Mask, Qt::Tool);

    // Collapsed, the window is exactly the size of the expand button.
    const QRect callshow = w->Button(Call::kExpand).Rect();
    EXPECT_TRUE(w->IsCollapsed());
    EXPECT_EQ(w->size(), callshow.size());
    w->OnCommand(Call::kExpand);
    EXPECT_EQ(w->geometry(), w->WindowRect());
    EXPECT_FALSE(w->Button(Call::kExpand).IsVisible());
    w->move(w->pos() + QPoint(40, 30));  // dragged away
    // Collapsing keeps the dragged position and shrinks back to the button's size.
    w->OnCommand(Call::kCollapse);
    EXPECT_EQ(w->geometry(), QRect(w->WindowRect().topLeft(), callshow.size()));

    // Rows of five digits and of nine letters, 5 design units apart.
    const int gap = w->Scaler().H(5);
    const QRect one = w->Key(Call::kFirstDigit)->Rect();
    EXPECT_EQ(w->Key(Call::kFirstDigit + 1)->Rect().left(), one.right() + 1 + gap);
    EXPECT_EQ(w->Key(Call::kFirstDigit + 5)->Rect().topLeft(),
              QPoint(one.left(), one.bottom() + 1 + gap));
    EXPECT_EQ(w->Key(Call::kLastDigit)->Caption(), QStringLiteral("0"));
    EXPECT_EQ(w->Key(Call::kLastDigit)->Rect().top(), w->Key(Call::kFirstDigit + 5)->Rect().top());
    const QRect a = w->Key(Call::kFirstLetter)->Rect();
    for (const auto& [letter, row] : {std::pair{'I', 0}, std::pair{'J', 1}, std::pair{'R', 1},
                                      std::pair{'S', 2}, std::pair{'Z', 2}}) {
        const QRect r = w->Key(Call::kFirstLetter + (letter - 'A'))->Rect();
        EXPECT_EQ(r.top(), a.top() + row * (a.height() + gap)) << letter;
    }

    Type(*w, QStringLiteral("12A"));
    EXPECT_EQ(w->Number(), QStringLiteral("12A"));
    w->OnCommand(Call::kBackspace);
    EXPECT_EQ(w->Number(), QStringLiteral("12"));
    w->OnCommand(Call::kClean);
    // Backspace on an empty number leaves it empty.
    w->OnCommand(Call::kBackspace);
    EXPECT_EQ(w->Number(), QString());
    // The keyboard types as the keys on screen do.
    QTest::keyClicks(w.get(), QStringLiteral("3b#"));
    // Lowercase letters type as uppercase, and '#' adds nothing.
    EXPECT_EQ(w->Number(), QStringLiteral("3B"));
    QTest::keyClick(w.get(), Qt::Key_Backspace);
    EXPECT_EQ(w->Number(), QStringLiteral("3"));
}

// Words nobody changed speak the skin's language; saved words stay as saved.
TEST_F(AnnouncementWindowsTest, UntouchedCallWordsFollowTheSkin) {
    // With the English skin, words never saved take that skin's defaults.
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/en/");
    LoadSkinFile();
    auto w = MakeCallStation();
    EXPECT_EQ(w->FrontEdit().text(), SkinTextOf("CallStationDlg", "frontdefault"));
    EXPECT_EQ(w->BehindEdit().text(), SkinTextOf("CallStationDlg", "behinddefault"));
    EXPECT_FALSE(w->FrontEdit().placeholderText().isEmpty()) << "the edits say what they hold";
    // The settings show the sentence a call would say.
    w->OnCommand(Call::kConfig);
    EXPECT_TRUE(w->Prompt().IsVisible());
    // The prompt shows the front words followed by the sample number "12A".
    EXPECT_TRUE(w->Prompt().Text().contains(w->FrontEdit().text() + QStringLiteral("12A")));
    w->FrontEdit().setText(QStringLiteral("Order "));
    w->OnCommand(Call::kSave);
    w = MakeCallStation();
    EXPECT_EQ(w->FrontEdit().text(), QStringLiteral("Order "));
    // Restores the default skin so later tests see its texts.
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
    LoadSkinFile();
}

TEST_F(AnnouncementWindowsTest, SettingsControlsShowHideAndSave) {
    auto w = MakeCallStation();
    EXPECT_FALSE(w->SettingsShown());
    w->OnCommand(Call::kConfig);
    EXPECT_TRUE(w->SettingsShown());
    EXPECT_TRUE(w->Button(Call::kSave).IsVisible());
    w->FrontEdit().setText(QStringLiteral("Order "));
    w->VoiceCombo().setCurrentIndex(3);
    // Saving changes only the edited fields; everything else stays at DefaultCallSettings.
    w->OnCommand(Call::kSave);
    CallSettings expected = DefaultCallSettings();
    expected.front = "Order ";
    expected.voice = 3;
    EXPECT_EQ(LoadCallSettings(dir.str()), expected);
    EXPECT_TRUE(w->SettingsShown()) << "saving leaves the controls as they are";
    w->OnCommand(Call::kConfig);
    EXPECT_FALSE(w->SettingsShown());
    EXPECT_FALSE(w->Button(Call::kSave).IsVisible());
}

// A call without a number neither starts nor shows a prompt.
TEST_F(AnnouncementWindowsTest, CallPlaysOnceMadeThenFromTheCache) {
    auto w = MakeCallStation();
    w->OnCommand(Call::kCall);
    EXPECT_FALSE(w->Calling()) << "no number: nothing happens";
    EXPECT_FALSE(w->Prompt().IsVisible());

    Type(*w, QStringLiteral("12A"));
    w->OnCommand(Call::kCall);
    EXPECT_TRUE(w->Prompt().IsVisible());
    EXPECT_EQ(w->Prompt().Text(), SkinTextOf("CallStationDlg", "promptstatic", "text"));
    // The number clears once the call has played.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Number().isEmpty(); }, 10000));
    // What was called stays in sight, and in the list of recent calls.
    EXPECT_EQ(w->Prompt().Text(),
              SkinTextOf("CallStationDlg", "promptstatic", "text4").arg(QStringLiteral("12A")));
    EXPECT_TRUE(w->RecentCalls().IsVisible());
    EXPECT_TRUE(w->RecentCalls().Text().endsWith(QStringLiteral("12A")));
    const auto requests = sim.Requests("/api/song/texttospeech");
    ASSERT_EQ(requests.size(), 1U);
    // The request text is the front words, the number read digit by digit and the behind words,
    // repeated three times.
    EXPECT_EQ(requests[0].form["text"].asString(), "请一二A号取餐了请一二A号取餐了请一二A号取餐了");
    // The cached name joins the front words, number, behind words and further settings with
    // underscores; the push queue gets the same name.
    EXPECT_EQ(Cached(), std::vector<std::string>{"请_12A_号取餐了_3_0_5_5_15.mp3"});
    const auto pushed = hub->Push().Waiting();
    ASSERT_EQ(pushed.size(), 1U);
    EXPECT_EQ(pushed[0].playname, "请_12A_号取餐了_3_0_5_5_15.mp3");

    // Voice item 2 is voice 4; the same call again comes from the cache.
    w->VoiceCombo().setCurrentIndex(2);
    Type(*w, QStringLiteral("12A"));
    w->OnCommand(Call::kCall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Number().isEmpty(); }, 10000));
    ASSERT_EQ(SpeechRequests(), 2U);
    EXPECT_EQ(sim.Requests("/api/song/texttospeech")[1].form["voice"].asString(), "4");
    Type(*w, QStringLiteral("12A"));
    w->OnCommand(Call::kCall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Number().isEmpty(); }, 10000));
    // The identical third call is served from the cache: no new request, and still two files.
    EXPECT_EQ(SpeechRequests(), 2U);
    EXPECT_EQ(Cached().size(), 2U);
}

TEST_F(AnnouncementWindowsTest, WithTheServerDownTheLocalVoiceSpeaksAndTheWindowSaysSo) {
    auto w = MakeCallStation();
    test::CloudSimFault down;
    down.refuse = true;
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", down));
    Type(*w, QStringLiteral("12A"));
    w->OnCommand(Call::kCall);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Calling(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Number().isEmpty(); }, 2000));
    EXPECT_TRUE(w->Prompt().IsVisible());
    EXPECT_EQ(w->Prompt().Text(),
              SkinTextOf("CallStationDlg", "promptstatic", "text2").arg(QStringLiteral("12A")));
    const auto pushed = hub->Push().Waiting();
    ASSERT_EQ(pushed.size(), 1U);
    // The local voice writes a .local.wav under the same base name, then caches and pushes it like
    // a server file.
    EXPECT_EQ(pushed[0].playname, "请_12A_号取餐了_3_0_5_5_15.local.wav");
    EXPECT_EQ(Cached(), std::vector<std::string>{pushed[0].playname});
}

TEST_F(AnnouncementWindowsTest, CallWhileOneRunsIsIgnoredAndFailureKeepsTheNumber) {
    // A shop that must never hear the local voice gets the failure as before.
    dir.Write("Config.ini", R"({"localspeech":false})");
    // ReadConfig picks up localspeech:false, so a failed request gets no local fallback.
    hub->ReadConfig();
    auto w = MakeCallStation();
    test::CloudSimFault slowFailure;
    // The delay keeps the first call running while the second is pressed.
    slowFailure.delayMs = 300;
    slowFailure.status = 500;
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", slowFailure));
    Type(*w, QStringLiteral("7"));
    w->OnCommand(Call::kCall);
    Type(*w, QStringLiteral("8"));
    w->OnCommand(Call::kCall);  // ignored: one call at a time
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Calling(); }, 10000));
    // The short wait lets late callbacks run before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(SpeechRequests(), 1U);
    // The second press is ignored, but its digit was still typed, so the number reads "78".
    EXPECT_EQ(w->Number(), QStringLiteral("78")) << "a failed call keeps the number";
    EXPECT_TRUE(w->Prompt().IsVisible());
    EXPECT_EQ(w->Prompt().Text(), SkinTextOf("CallStationDlg", "promptstatic", "text1"));
    EXPECT_EQ(w->Prompt().Colour(), OutcomeColour(Outcome::Failure)) << "a failure reads as one";
    EXPECT_TRUE(Cached().empty());
    EXPECT_TRUE(hub->Push().Waiting().empty());
}

// Hiding the window mid-call leaves its number and prompt untouched, while the finished
// announcement is still pushed.
TEST_F(AnnouncementWindowsTest, CallEndingAfterTheWindowHidTouchesNoWidget) {
    auto w = MakeCallStation();
    test::CloudSimFault slow;
    slow.delayMs = 300;
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", slow));
    Type(*w, QStringLiteral("9"));
    w->OnCommand(Call::kCall);
    w->hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Calling(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(hub->Push().Waiting().size(), 1U) << "the announcement still plays";
    EXPECT_EQ(w->Number(), QStringLiteral("9"));
    EXPECT_EQ(w->Prompt().Text(), SkinTextOf("CallStationDlg", "promptstatic", "text"));
}

class RecordTest : public AnnouncementWindowsTest {
  protected:
    std::unique_ptr<CDlgRecord> MakeRecord() {
        // A visible 1280×720 owner window is the dialog's parent.
        owner.resize(1280, 720);
        owner.show();
        auto d = std::make_unique<CDlgRecord>(*hub, processes, &owner);
        d->OnInitDialog();
        d->show();  // the modal loop is not needed to drive it
        return d;
    }
    QWidget owner;
};

TEST_F(RecordTest, NoTextNoRequest) {
    auto d = MakeRecord();
    // An empty edit shows its cue, and the cue text typed as content still counts as no text.
    EXPECT_TRUE(d->DataEdit().IsCueShown());
    d->OnCommand(CDlgRecord::kOk);
    EXPECT_EQ(d->ErrorText().Text(), SkinTextOf("RecordDlg", "staticerror", "text"));
    EXPECT_TRUE(d->ErrorText().IsVisible());
    d->DataEdit().SetEditText(d->DataEdit().CueText());
    d->OnCommand(CDlgRecord::kOk);
    EXPECT_EQ(d->ErrorText().Text(), SkinTextOf("RecordDlg", "staticerror", "text"));
    EXPECT_FALSE(d->Recording());
    EXPECT_EQ(SpeechRequests(), 0U);
}

TEST_F(RecordTest, RecordingLandsInRecordFileAndOpensTheFolder) {
    auto d = MakeRecord();
    EXPECT_EQ(d->SpeedCombo().currentIndex(), 5);
    EXPECT_EQ(d->VoiceCombo().currentIndex(), 0);
    d->DataEdit().SetEditText(QStringLiteral("欢迎光临"));
    d->VolumeCombo().setCurrentIndex(9);
    d->OnCommand(CDlgRecord::kOk);
    // text1 shows while the request runs, and a second OK is refused until it ends.
    EXPECT_EQ(d->ErrorText().Text(), SkinTextOf("RecordDlg", "staticerror", "text1"));
    d->OnCommand(CDlgRecord::kOk);  // refused while the first runs
    const QString done = SkinTextOf("RecordDlg", "staticerror", "text2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ErrorText().Text() == done; }, 10000));
    const auto requests = sim.Requests("/api/song/texttospeech");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].form["text"].asString(), "欢迎光临");
    // The request carries the volume as the chosen item's text.
    EXPECT_EQ(requests[0].form["volume"].asString(), d->VolumeCombo().itemText(9).toStdString());
    const std::string folder = dir.str() + "RecordFile";
    EXPECT_TRUE(fs::exists(folder + "/" + RecordFileName(clock.NowSeconds())));
    const auto started = processes.StartedList();
    ASSERT_EQ(started.size(), 1U);
    // On success the RecordFile folder is opened once with xdg-open.
    EXPECT_EQ(fs::path(started[0].program).filename(), "xdg-open");
    EXPECT_EQ(started[0].args, std::vector<std::string>{folder});

    test::CloudSimFault fault;
    fault.status = 500;
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", fault));
    d->OnCommand(CDlgRecord::kOk);
    const QString failed = SkinTextOf("RecordDlg", "staticerror", "text3");
    // A server error shows text3 and starts no further process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->ErrorText().Text() == failed; }, 10000));
    EXPECT_EQ(processes.StartedList().size(), 1U);
}

}  // namespace
}  // namespace kova
