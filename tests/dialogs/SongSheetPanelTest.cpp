// The song-sheet grid and song list against the simulator: pages of eight,
// covers from the cache or the skin, opening a sheet, find as you type, the
// play-all button, and replies that come after the panel went away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "../core/SimHub.h"
#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CDlgSongSheet.h"
#include "terminal/dialogs/CDlgSongSheet_SongList.h"
#include "terminal/model/Messages.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

class SongSheetPanelTest : public ::testing::Test {
  protected:
    // Order matters here: the skin folder is set before any panel reads skin sections, the cover
    // file is written before the simulator starts serving the media folder, and the hub reads its
    // registry only after WriteEnrolled has put an enrolment into dir. Each panel gets
    // OnInitDialog before the host is shown.
    SongSheetPanelTest() {
        SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(Qt::darkCyan);
        // The cover sits in the media folder, so the simulator serves it as /media/cover.png;
        // tests build cover URLs from baseUrl plus that path.
        cover.save(QString::fromStdString((media.path() / "cover.png").string()));
        test::CloudSimOptions o;
        o.mediaDir = media.str();
        sim = std::make_unique<test::CloudSim>(o);
        // target records what the hub posts; tests read the msg::kPanel entries from it.
        hub = test::MakeSimHub(dir, sim->port(), &target);
        test::WriteEnrolled(dir);
        hub->ReadRegedit();
        host = std::make_unique<QWidget>();
        host->resize(1280, 720);
        // Raw pointers: host is the Qt parent of both panels, so resetting host deletes them and
        // the fixture never deletes grid or songs itself.
        grid = new CDlgSongSheet(*hub, host.get(), CDlgSongSheet::Options{0});
        grid->OnInitDialog();
        songs = new CDlgSongSheet_SongList(*hub, host.get());
        songs->OnInitDialog();
        host->show();
    }

    // n sheets of a type, ids from 1; cover(i) gives the cover URL of sheet i.
    void SetSheets(int type, int n, const std::function<std::string(int)>& cover = {}) {
        Json::Value sheets(Json::arrayValue);
        for (int i = 0; i < n; ++i) {
            Json::Value s;
            s["id"] = i + 1;
            s["name"] = "歌单 " + std::to_string(i + 1);
            // With no cover function the URL is an empty string; total is sent as the string "3",
            // not a number.
            s["coverurl"] = cover ? cover(i) : std::string();
            s["total"] = "3";
            sheets.append(s);
        }
        // A failed ASSERT inside this void helper returns only from the helper, not from the
        // calling test.
        ASSERT_TRUE(sim->Set("songsheets/" + std::to_string(type), sheets));
    }
    void ShowGrid(int type) {
        grid->Show(type);
        // Show starts an asynchronous load; qWaitFor runs the event loop while polling IsLoading,
        // for up to 10 s, so the reply can be delivered.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsLoading(); }, 10000));
    }
    void WaitForCovers() {
        // Covers download after the sheets are shown, so they get a separate and longer wait of 20
        // s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->CoversLoading(); }, 20000));
    }
    void OpenSongs() {
        songs->Open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !songs->IsLoading(); }, 10000));
    }
    // The grid keeps one button per sheet and hides the ones off the current page, so this returns
    // only the current page's buttons.
    std::vector<CMyImageButton*> Visible() const {
        std::vector<CMyImageButton*> out;
        for (const auto& b : grid->SheetButtons()) {
            if (b->IsVisible()) {
                out.push_back(b.get());
            }
        }
        return out;
    }
    QStringList SongNames() const {
        QStringList names;
        for (int r = 0; r < songs->List().rowCount(); ++r) {
            names << songs->List().item(r, CDlgSongSheet_SongList::kColName)->text();
        }
        return names;
    }
    // The i-th entry of the "cover" array in the skin section DlgSongShee, resolved to a file
    // path: the image a button gets when its own cover cannot be used.
    static QString DefaultCover(int i) {
        return SkinImageFile(SkinSection("DlgSongShee")["cover"][i].asString());
    }
    // Parses text as JSON and writes it as the hub's configuration, which is where the panels read
    // keys such as hideplaysonglist.
    void Config(const std::string& text) {
        Json::Value doc;
        ASSERT_TRUE(ParseJson(text, doc));
        ASSERT_TRUE(hub->WriteConfig(doc));
    }

    // Members are destroyed in reverse order, so host, and with it both panels, goes before hub,
    // sim and the temporary folders: the panels never outlive the hub they were given.
    test::TempDir media;
    test::TempDir dir;
    test::RecordingTarget target;
    std::unique_ptr<test::CloudSim> sim;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<QWidget> host;  // owns the panels
    CDlgSongSheet* grid = nullptr;
    CDlgSongSheet_SongList* songs = nullptr;
};

TEST_F(SongSheetPanelTest, SheetsArePagedEightAtATime) {
    ASSERT_TRUE(sim->running());
    struct Case {
        int sheets;
        int pages;
        int onLastPage;
    } cases[] = {{0, 1, 0}, {7, 1, 7}, {8, 1, 8}, {9, 2, 1}, {16, 2, 8}, {17, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheets);
        SetSheets(CSongSheet::kRecommended, c.sheets);
        ShowGrid(CSongSheet::kRecommended);
        ASSERT_EQ(grid->SheetButtons().size(), static_cast<size_t>(c.sheets));
        EXPECT_EQ(grid->PageCount(), c.pages);
        // The previous and next buttons appear only when there are two or more pages.
        EXPECT_EQ(grid->PreviousButton().IsVisible(), c.pages >= 2);
        EXPECT_EQ(grid->NextButton().IsVisible(), c.pages >= 2);
        EXPECT_EQ(Visible().size(), static_cast<size_t>(std::min(c.sheets, 8)));
        // NextPage is called pages minus one times, which lands on the last page.
        for (int p = 1; p < c.pages; ++p) {
            grid->NextPage();
        }
        EXPECT_EQ(Visible().size(), static_cast<size_t>(c.onLastPage));
        // With no sheets the name text is not empty, so it carries a message; with sheets it is
        // cleared.
        EXPECT_EQ(grid->NameText().Text().isEmpty(), c.sheets > 0);
    }
    // Four to a row: the fifth starts the second row under the first.
    const auto& b = grid->SheetButtons();
    // The loop ends on the 17-sheet case at page 3; two PreviousPage calls bring it back to page
    // 1, so the layout checks below look at the first row of eight.
    grid->PreviousPage();
    grid->PreviousPage();
    EXPECT_EQ(grid->Page(), 1);
    // Buttons 0 and 4 share a left edge and button 4 lies below button 0; buttons 0 and 3 share a
    // top and button 1 lies to the right of button 0, which gives four columns.
    EXPECT_EQ(b[4]->Rect().left(), b[0]->Rect().left());
    EXPECT_GT(b[4]->Rect().top(), b[0]->Rect().bottom());
    EXPECT_GT(b[1]->Rect().left(), b[0]->Rect().right());
    EXPECT_EQ(b[3]->Rect().top(), b[0]->Rect().top());
    EXPECT_EQ(b[0]->Caption(), QStringLiteral("歌单 1"));
}

TEST_F(SongSheetPanelTest, CoversComeFromTheCacheOrTheSkin) {
    const std::string base = sim->baseUrl();
    // In order: a real file, a URL that ends in a slash and so names no file, a file the simulator
    // does not have, and the real file again for sheet 4.
    SetSheets(CSongSheet::kRecommended, 4, [&](int i) {
        const char* urls[] = {"/media/cover.png", "/media/", "/media/missing.png",
                              "/media/cover.png"};
        return base + urls[i];
    });
    ShowGrid(CSongSheet::kRecommended);
    WaitForCovers();
    const auto& b = grid->SheetButtons();
    ASSERT_EQ(b.size(), 4U);
    const QString folder = QString::fromStdString(hub->SongSheet().CoverFolder());
    // A downloaded cover is kept in CoverFolder as "<sheet id>_cover.png": sheet 1 gets
    // 1_cover.png and sheet 4 gets 4_cover.png. The disabled image is the same file as the normal
    // one.
    EXPECT_EQ(b[0]->Image(CMyImageButton::kNormal), folder + QStringLiteral("/1_cover.png"));
    EXPECT_EQ(b[0]->Image(CMyImageButton::kDisabled), b[0]->Image(CMyImageButton::kNormal));
    // No file name, or no file: the skin's covers in order.
    EXPECT_EQ(b[1]->Image(CMyImageButton::kNormal), DefaultCover(0));
    EXPECT_EQ(b[1]->Image(CMyImageButton::kChecked), DefaultCover(0));
    EXPECT_EQ(b[2]->Image(CMyImageButton::kNormal), DefaultCover(1));
    EXPECT_EQ(b[3]->Image(CMyImageButton::kNormal), folder + QStringLiteral("/4_cover.png"));
    EXPECT_EQ(b[3]->Colour(CMyImageButton::kNormal), CDlgSongSheet::kCoverBack);

    // A click opens the sheet with the cover shown and asks for the song list.
    QTest::mouseClick(grid, Qt::LeftButton, {}, b[1]->Rect().center());
    EXPECT_EQ(hub->SongSheet().OpenSheetId(), 2);
    EXPECT_EQ(QString::fromStdString(hub->SongSheet().OpenSheetCover()), DefaultCover(0));
    // Opening a sheet posts exactly one kPanel message, with wParam kTemplate and lParam 1.
    const auto asked = target.WithId(msg::kPanel);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].wParam, CDlgSongSheet_SongList::kTemplate);
    EXPECT_EQ(asked[0].lParam, 1);
}

// Three cover servers that never send their picture once kept the grid
// empty for minutes: the sheets show at once, the skin's covers stand in,
// and the cover that comes is put in place on the page shown.
TEST_F(SongSheetPanelTest, StalledCoversDoNotKeepTheGridEmpty) {
    const std::string base = sim->baseUrl();
    SetSheets(CSongSheet::kRecommended, 10, [&](int i) {
        // Sheets 1 to 3 point at the three stalled paths, and sheets 4 to 10 at the real cover.
        return base + (i < 3 ? "/media/stalled" + std::to_string(i) + ".png" : "/media/cover.png");
    });
    test::CloudSimFault stall;
    stall.stallAfter = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sim->SetFault("/media/stalled" + std::to_string(i) + ".png", stall));
    }
    ShowGrid(CSongSheet::kRecommended);
    // Once ShowGrid returns, the covers are still loading, yet all ten buttons already exist and
    // eight of them are visible on page 1.
    EXPECT_TRUE(grid->CoversLoading()) << "the grid did not wait for the covers";
    ASSERT_EQ(grid->SheetButtons().size(), 10U);
    EXPECT_EQ(Visible().size(), 8U);
    // Sheet 1 is stalled, so while it waits it shows skin cover 0.
    EXPECT_EQ(Visible()[0]->Image(CMyImageButton::kNormal), DefaultCover(0));
    // The page is turned before the covers finish. WaitForCovers must still end within 20 s even
    // though three downloads stall, and the page must stay at 2.
    grid->NextPage();
    WaitForCovers();
    EXPECT_EQ(grid->Page(), 2) << "the page stays where the operator turned it";
    const QString folder = QString::fromStdString(hub->SongSheet().CoverFolder());
    const auto& b = grid->SheetButtons();
    // Sheet 10 is on page 2 and gets its downloaded file; sheet 1 keeps the skin cover.
    EXPECT_EQ(b[9]->Image(CMyImageButton::kNormal), folder + QStringLiteral("/10_cover.png"));
    EXPECT_EQ(b[0]->Image(CMyImageButton::kNormal), DefaultCover(0));
}

// Built by hand rather than with the fixture, so that the simulator can load a world file. Locals
// are destroyed in reverse order: host and the grid it owns first, then hub and sim.
TEST(SongSheetShopWorld, TwoPagesOfCoversWithTheSkinsForTheMissingOnes) {
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
    test::TempDir media;
    test::TempDir dir;
    QImage cover(32, 32, QImage::Format_RGB32);
    cover.fill(Qt::darkYellow);
    for (const char* name : {"cover301.jpg", "cover302.jpg"}) {
        ASSERT_TRUE(cover.save(QString::fromStdString((media.path() / name).string()), "JPG"));
    }
    test::CloudSimOptions o;
    o.worldFile = std::string(KOVA_SOURCE_DIR) + "/tools/cloudsim/worlds/shop.json";
    o.mediaDir = media.str();
    test::CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    // The hub is given no message target, so messages posted in this test are not recorded.
    auto hub = test::MakeSimHub(dir, sim.port(), nullptr);
    test::WriteEnrolled(dir);
    hub->ReadRegedit();
    QWidget host;
    host.resize(1280, 720);
    auto* grid = new CDlgSongSheet(*hub, &host, CDlgSongSheet::Options{0});
    grid->OnInitDialog();
    host.show();
    grid->Show(CSongSheet::kRecommended);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsLoading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->CoversLoading(); }, 20000));
    ASSERT_EQ(grid->SheetButtons().size(), 10U);
    EXPECT_EQ(grid->PageCount(), 2);
    // Skin covers resolve to paths under the skin folder's res/ directory; only indexes 3 and 5
    // should point there.
    const QString skinCovers = QString::fromStdString(SkinFolder()) + QStringLiteral("res/");
    for (size_t i = 0; i < 10; ++i) {
        const QString image = grid->SheetButtons()[i]->Image(CMyImageButton::kNormal);
        // The fourth sheet's file is missing, the sixth's URL names no file.
        EXPECT_EQ(image.startsWith(skinCovers), i == 3 || i == 5)
            << i << " " << image.toStdString();
    }
}

TEST_F(SongSheetPanelTest, SongListFindsAsYouType) {
    Json::Value list;
    ASSERT_TRUE(ParseJson(R"([{"id": 1, "name": "清晨的咖啡", "url": "{base}/media/a.mp3"},
                              {"id": 2, "name": "Coffee & Rain", "url": "{base}/media/b.mp3"},
                              {"id": 3, "name": "coffee time", "url": "{base}/media/c.mp3"},
                              {"id": 4, "name": "午后阳光", "url": "{base}/media/d.mp3"}])",
                          list));
    ASSERT_TRUE(sim->Set("songlists/301", list));
    // The fixture sets no sheets here, so the grid lists the simulator's own single sheet; sheet
    // 301's songs are the four set just above.
    ShowGrid(CSongSheet::kRecommended);  // the default world's sheet 301
    ASSERT_EQ(grid->SheetButtons().size(), 1U);
    // Clicking the sheet opens it in the hub first, so OpenSongs loads that sheet's list.
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->SheetButtons()[0]->Rect().center());
    OpenSongs();
    EXPECT_EQ(songs->NameText().Text(), QStringLiteral("Recommended"));
    EXPECT_TRUE(songs->IssueTimeText().Text().endsWith(QStringLiteral("2024-01-01")));
    EXPECT_TRUE(songs->List().horizontalHeaderItem(1)->text().endsWith(QStringLiteral(" (2)")));
    // The song list shows the same cover file that the grid button showed.
    EXPECT_EQ(songs->Cover().Image(), grid->SheetButtons()[0]->Image(CMyImageButton::kNormal));
    EXPECT_TRUE(songs->List().isVisibleTo(songs));
    EXPECT_TRUE(songs->FindEdit().isVisibleTo(songs));
    // The loading text is hidden once the list has arrived.
    EXPECT_FALSE(songs->LoadText().IsVisible());
    EXPECT_EQ(songs->List().CellColour(0, CDlgSongSheet_SongList::kColPlay),
              CDlgSongSheet_SongList::kPlayColour);

    struct Case {
        const char* text;
        QStringList names;
    } cases[] = {
        {"Coffee", {QStringLiteral("Coffee & Rain")}},  // case counts
        {"咖啡", {QStringLiteral("清晨的咖啡")}},
        {"no such song", {}},
        {"",
         {QStringLiteral("清晨的咖啡"), QStringLiteral("Coffee & Rain"),
          QStringLiteral("coffee time"), QStringLiteral("午后阳光")}},
    };
    // Matching is substring matching and case-sensitive: "Coffee" matches "Coffee & Rain" but not
    // "coffee time". No match empties the list, and empty text brings back all four rows in their
    // original order.
    for (const Case& c : cases) {
        songs->FindEdit().setText(QString::fromUtf8(c.text));
        EXPECT_EQ(SongNames(), c.names) << c.text;
    }
    // A click on the play cell, or a double-click anywhere, asks for the song.
    const auto cell = [&](int row, int column) {
        return songs->List().visualRect(songs->List().model()->index(row, column)).center();
    };
    // After the empty filter, row 1 is "Coffee & Rain" (id 2). A click on column 1 requests
    // nothing (0); column 2, the play cell, requests id 2.
    QTest::mouseClick(songs->List().viewport(), Qt::LeftButton, {}, cell(1, 1));
    EXPECT_EQ(hub->SongSheet().RequestedSong(), 0);
    QTest::mouseClick(songs->List().viewport(), Qt::LeftButton, {}, cell(1, 2));
    EXPECT_EQ(hub->SongSheet().RequestedSong(), 2);
    QTest::mouseClick(songs->List().viewport(), Qt::LeftButton, {}, cell(3, 1));
    // Row 3 is id 4. A double-click on column 1, which is not the play cell, requests it.
    QTest::mouseDClick(songs->List().viewport(), Qt::LeftButton, {}, cell(3, 1));
    EXPECT_EQ(hub->SongSheet().RequestedSong(), 4);
}

TEST_F(SongSheetPanelTest, PlayAllIsOfferedForRecommendedSheetsOnly) {
    struct Case {
        const char* config;
        int type;
        bool shown;
    } cases[] = {{"{}", CSongSheet::kRecommended, true},
                 {R"({"hideplaysonglist":true})", CSongSheet::kRecommended, false},
                 {R"({"hideplaysonglist":false})", CSongSheet::kRecommended, true},
                 {"{}", CSongSheet::kOnDemand, false}};
    for (const Case& c : cases) {
        // The configuration is written before each open, so OpenSongs reads the current value.
        // Sheet 301 is opened as recommended and 302 as on-demand.
        Config(c.config);
        hub->SongSheet().SetSheetType(c.type);
        hub->SongSheet().OpenSheet(c.type == CSongSheet::kRecommended ? 301 : 302, "");
        OpenSongs();
        EXPECT_EQ(songs->PlayAllButton().IsVisible(), c.shown) << c.type << " " << c.config;
    }

    // Play all: every schedule of the plan gets the sheet's songs, and the
    // panel says so and offers the way back.
    dir.Write("Plan.ini",
              R"({"plan": {"data": {"scheIds": ["1", "2"], "categoryIds": ["a", "b"]}}})");
    hub->Plan().ReadPlanSaveFile();
    ASSERT_EQ(hub->Plan().Model()->scheduleLists.size(), 2U);
    Config("{}");
    hub->SongSheet().SetSheetType(CSongSheet::kRecommended);
    hub->SongSheet().OpenSheet(301, "");
    OpenSongs();
    EXPECT_FALSE(songs->PlayAllNote().IsVisible());
    EXPECT_FALSE(songs->PlanBackButton().IsVisible());
    // This test sets no song list, so the simulator's own sheet 301 is used. Each of the two
    // schedules gets its two songs, with 7001 first.
    QTest::mouseClick(songs, Qt::LeftButton, {}, songs->PlayAllButton().Rect().center());
    for (const auto& [id, items] : hub->Plan().Model()->scheduleLists) {
        ASSERT_EQ(items.size(), 2U) << id;
        EXPECT_EQ(items[0].id, 7001U);
    }
    EXPECT_TRUE(songs->PlayAllNote().IsVisible());
    ASSERT_TRUE(songs->PlanBackButton().IsVisible());

    // Going back is asynchronous, so the test waits for the note to hide; afterwards both schedule
    // lists are empty.
    QTest::mouseClick(songs, Qt::LeftButton, {}, songs->PlanBackButton().Rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs->PlayAllNote().IsVisible(); }, 10000));
    EXPECT_FALSE(songs->PlanBackButton().IsVisible());
    for (const auto& [id, items] : hub->Plan().Model()->scheduleLists) {
        EXPECT_TRUE(items.empty()) << id;
    }
}

TEST_F(SongSheetPanelTest, AFailedListSaysSoInsteadOfTheOtherKindsSheets) {
    SetSheets(CSongSheet::kOnDemand, 2);
    SetSheets(CSongSheet::kRecommended, 3);
    // The failure message is read from the skin, and it must be non-empty so that the equality
    // check below means something.
    const QString failed = FromUtf8(SkinSection("DlgSongShee")["namestatic"]["text2"].asString());
    ASSERT_FALSE(failed.isEmpty());
    test::CloudSimFault refused;
    refused.refuse = true;
    test::CloudSimFault broken;
    broken.status = 500;
    test::CloudSimFault garbage;
    garbage.malformedJson = true;
    // Three faults are tried: a refused connection, HTTP 500 and malformed JSON. Both kinds of
    // sheet use the same endpoint, so the on-demand load runs before the fault is set and the
    // fault hits only the recommended load.
    for (const test::CloudSimFault& fault : {refused, broken, garbage}) {
        ASSERT_TRUE(sim->ClearFaults());
        ShowGrid(CSongSheet::kOnDemand);
        ASSERT_EQ(grid->SheetButtons().size(), 2U);
        ASSERT_TRUE(sim->SetFault("/api/songshee/list", fault));
        ShowGrid(CSongSheet::kRecommended);
        // The two on-demand buttons must be dropped rather than kept under the recommended title,
        // and the name text shows the failure message in the failure colour.
        EXPECT_TRUE(grid->SheetButtons().empty()) << "no on-demand sheets under this title";
        EXPECT_EQ(grid->NameText().Text(), failed);
        EXPECT_EQ(grid->NameText().Colour(), OutcomeColour(Outcome::Failure));
    }
    // Refresh once the service answers: the sheets, and no failure left.
    ASSERT_TRUE(sim->ClearFaults());
    // Refresh reloads the kind shown last, recommended, which yields its 3 sheets and a
    // non-failure colour.
    grid->Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->IsLoading(); }, 10000));
    EXPECT_EQ(grid->SheetButtons().size(), 3U);
    EXPECT_NE(grid->NameText().Colour(), OutcomeColour(Outcome::Failure));
}

TEST_F(SongSheetPanelTest, TurningToTheOtherKindWhileLoadingShowsThatKind) {
    SetSheets(CSongSheet::kOnDemand, 2);
    SetSheets(CSongSheet::kRecommended, 3);
    test::CloudSimFault slow;
    // Each list reply is delayed by 400 ms, so the second Show is issued while the first request
    // is still pending.
    slow.delayMs = 400;
    ASSERT_TRUE(sim->SetFault("/api/songshee/list", slow));
    grid->Show(CSongSheet::kRecommended);
    grid->Show(CSongSheet::kOnDemand);  // before the first reply
    // The grid must finish on the kind asked for last, with 2 on-demand buttons and no failure
    // colour.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !grid->IsLoading() && grid->SheetButtons().size() == 2U; }, 10000));
    EXPECT_NE(grid->NameText().Colour(), OutcomeColour(Outcome::Failure));
}

TEST_F(SongSheetPanelTest, RepliesAfterThePanelWentChangeNothing) {
    SetSheets(CSongSheet::kRecommended, 3);
    test::CloudSimFault slow;
    slow.delayMs = 400;
    ASSERT_TRUE(sim->SetFault("/api/songshee/list", slow));
    grid->Show(CSongSheet::kRecommended);
    EXPECT_TRUE(grid->IsLoading());
    // While a load is pending, Refresh sends no second request; this is shown by the request count
    // of 2 below.
    grid->Refresh();  // ignored while loading
    grid->hide();
    // Hiding the grid ends the pending load at once. After 800 ms, twice the delay, the late reply
    // has still added no buttons.
    EXPECT_FALSE(grid->IsLoading());
    QTest::qWait(800);
    EXPECT_TRUE(grid->SheetButtons().empty());
    // Shown again, it loads again.
    grid->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->SheetButtons().size() == 3; }, 10000));
    // Two list requests: the first Show and the show() after hiding. The Refresh added none.
    EXPECT_EQ(sim->Requests("/api/songshee/list").size(), 2U);

    // The song list: closing is ignored while it loads.
    ASSERT_TRUE(sim->SetFault("/api/songshee/songlist", slow));
    hub->SongSheet().OpenSheet(301, "");
    songs->Open();
    // Cleared so that only messages from this point on are counted.
    target.Clear();
    songs->Return();
    // Return while the list is loading posts nothing; after loading it posts one kPanel with
    // lParam 0.
    EXPECT_TRUE(target.WithId(msg::kPanel).empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !songs->IsLoading(); }, 10000));
    songs->Return();
    ASSERT_EQ(target.WithId(msg::kPanel).size(), 1U);
    EXPECT_EQ(target.WithId(msg::kPanel)[0].lParam, 0);

    // Panels destroyed while their loads run: nothing reaches them.
    grid->Show(CSongSheet::kOnDemand);
    songs->Open();
    host.reset();
    QTest::qWait(600);
}

}  // namespace
}  // namespace kova
