// The plan and ad plan viewers over a real hub and its schedule objects: the
// slot buttons and their pages by weekday, the current item, the status
// column under its lock, the double-click, and an ad listed twice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <ctime>
#include <string>
#include <vector>

#include "../core/SimHub.h"
#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CDlgAdvPlan.h"
#include "terminal/dialogs/CDlgPlayPlan.h"
#include "terminal/dialogs/SkinWords.h"
#include "terminal/model/Messages.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/ui/MyListCtrl.h"

namespace kova {
namespace {

// Seconds of a local date and time.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute = 0) {
    // tm_year counts from 1900 and tm_mon from 0; tm_isdst set to -1 lets mktime decide daylight
    // saving, so the result is that local wall-clock time.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

// Days of June 2024.
constexpr int kSunday = 2;
// Counting on from Sunday the 2nd, the 3rd is a Monday and the 5th a Wednesday.
constexpr int kMonday = 3;
constexpr int kWednesday = 5;

// Pads to two digits, so 7 gives 07 and 12 stays 12; used for schedule ids and for hh:mm:ss texts.
std::string TwoDigits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// One schedule of a plan: its cycle code, start and end texts, and the ids of its items.
struct Slot {
    std::string day;  // cycle code
    std::string start;
    std::string end;
    std::vector<uint64_t> items;
};

// Schedules "s01", "s02", ... (their lists sort in schedule order); item n is
// called "item n".
STPlanModel MakePlan(const std::vector<Slot>& schedules) {
    // Each schedule fills one index of the parallel vectors scheIds, cycleTypes, startTimes,
    // endTimes and volumes, with its items under the same id in scheduleLists. Every volume is
    // 100.
    STPlanModel m;
    int n = 0;
    for (const Slot& s : schedules) {
        const std::string id = "s" + TwoDigits(++n);
        m.scheIds.emplace_back(id);
        m.cycleTypes.emplace_back(s.day);
        m.startTimes.emplace_back(s.start);
        m.endTimes.emplace_back(s.end);
        m.volumes.emplace_back("100");
        auto& list = m.scheduleLists[id];
        for (const uint64_t item : s.items) {
            STMusicInfo info;
            info.id = item;
            info.musicName = "item " + std::to_string(item);
            // Each URL embeds the item id, which lets ShowDownload later find item 120 by its URL.
            info.musicUrl = "http://127.0.0.1:1/media/" + std::to_string(item) + ".mp3";
            list.push_back(info);
        }
    }
    return m;
}

// An hour-long slot from hour h, with one item 100 + h.
Slot Hourly(int h, const char* day = "0") {
    // Hourly(9) gives 09:00:00-09:59:00 holding item 109, with cycle code 0 unless a day is given.
    return {
        day, TwoDigits(h) + ":00:00", TwoDigits(h) + ":59:00", {static_cast<uint64_t>(100 + h)}};
}

class ViewerTest : public ::testing::Test {
  protected:
    void SetUp() override { SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/"); }

    // Config.ini is written before the hub is made, so keys such as musicremove take effect. Both
    // viewers are children of host, so host.reset() before a second Make destroys them.
    void Make(const std::string& config = "{}") {
        dir.Write("Config.ini", config);
        hub = test::MakeSimHub(dir, 1, &target, &clock);
        host = std::make_unique<QWidget>();
        host->resize(1280, 720);
        viewer = new CDlgPlayPlan(*hub, host.get());  // owned by host
        viewer->OnInitDialog();
        ads = new CDlgAdvPlan(*hub, host.get());
        ads->OnInitDialog();
        host->show();
    }
    void At(int day, int hour, int minute = 0) {
        clock.SetSeconds(LocalSeconds(2024, 6, day, hour, minute));
    }
    // The viewer reads the plan only in UpdatePlan, so every install is followed by a rebuild.
    void Install(const std::vector<Slot>& schedules) {
        hub->Plan().SetstPlanPlay(MakePlan(schedules), true);
        viewer->UpdatePlan();
    }
    // The plan chooses now, which makes its slot the one now playing.
    void PlayNow() {
        // The returned pick is ignored; only the plan's record of its current slot matters to the
        // viewer.
        PlanTick tick;
        tick.now = clock.NowSeconds();
        hub->Plan().GetPlayItem(tick);
    }
    // All slot buttons in order, or only the ones on the page shown.
    std::vector<QString> Captions(bool visibleOnly = false) const {
        std::vector<QString> out;
        for (CMyImageButton* b : viewer->SlotButtons()) {
            if (!visibleOnly || b->IsVisible()) {
                out.push_back(b->Caption());
            }
        }
        return out;
    }
    static QString Cell(const CMyListCtrl& list, int row, int column) {
        const QTableWidgetItem* item = list.item(row, column);
        return item != nullptr ? item->text() : QString();
    }
    // A double-click is a click followed by the second press.
    static void Click(CMyListCtrl& list, int row, int column, bool twice = false) {
        // Clicks the centre of the cell in viewport coordinates, where the table receives mouse
        // events.
        const QPoint at = list.visualRect(list.model()->index(row, column)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
        if (twice) {
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
        }
    }
    // Finds the row by the item n name that MakePlan gives, or returns -1 when no row has it.
    int RowOf(uint64_t id) const {
        for (int r = 0; r < viewer->List().rowCount(); ++r) {
            if (Cell(viewer->List(), r, CDlgPlayPlan::kColName) ==
                QString::fromStdString("item " + std::to_string(id))) {
                return r;
            }
        }
        return -1;
    }

    test::TempDir dir;
    test::RecordingTarget target;
    test::FakeClock clock;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<QWidget> host;
    CDlgPlayPlan* viewer = nullptr;
    CDlgAdvPlan* ads = nullptr;
};

// Only slots whose cycle code applies today get buttons, five to a page. The previous and next
// buttons appear only from two pages up, and an empty plan still counts as one page.
TEST_F(ViewerTest, TodaysSlotsArePagedFiveAtATime) {
    struct Case {
        const char* what;
        std::vector<Slot> schedules;
        size_t buttons;
        int pages;
    };
    // On a Wednesday (code 3): codes 0 and 3 apply, the others do not.
    std::vector<Slot> twelve;
    // Hours 8 to 19 in order; codes 0 and 3 occur at seven positions, which gives seven buttons
    // over two pages.
    for (const char* day : {"0", "1", "3", "2", "0", "4", "3", "5", "3", "7", "0", "3"}) {
        twelve.push_back(Hourly(static_cast<int>(twelve.size()) + 8, day));
    }
    std::vector<Slot> five;
    for (int h = 8; h < 13; ++h) {
        five.push_back(Hourly(h));
    }
    const Case cases[] = {{"seven of twelve apply today", twelve, 7, 2},
                          {"exactly five", five, 5, 1},
                          {"an empty plan", {}, 0, 1}};
    Make();
    At(kWednesday, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(c.schedules);
        ASSERT_EQ(viewer->SlotButtons().size(), c.buttons);
        EXPECT_EQ(viewer->PageCount(), c.pages);
        EXPECT_EQ(viewer->PreviousButton().IsVisible(), c.pages >= 2);
        EXPECT_EQ(viewer->NextButton().IsVisible(), c.pages >= 2);
        EXPECT_EQ(Captions(true).size(), std::min<size_t>(c.buttons, 5));
    }

    // The first button is hour 8's slot, since its code 0 applies every day.
    Install(twelve);
    const std::vector<QString> all = Captions();
    EXPECT_EQ(all.front(), QStringLiteral("08:00-08:59"));
    // Left to right from the skin's slot area, neighbours sharing a pixel column.
    const auto buttons = viewer->SlotButtons();
    // Neighbouring buttons share an edge: the second's left equals the first's right, on the same
    // row.
    EXPECT_EQ(buttons[1]->Rect().left(), buttons[0]->Rect().right());
    EXPECT_EQ(buttons[1]->Rect().top(), buttons[0]->Rect().top());
    // Page two shows buttons 5 and 6 where buttons 0 and 1 stood, and paging stops at both ends.
    viewer->NextPage();
    EXPECT_EQ(viewer->Page(), 2);
    EXPECT_EQ(Captions(true), std::vector<QString>(all.begin() + 5, all.end()));
    EXPECT_EQ(buttons[5]->Rect().topLeft(), buttons[0]->Rect().topLeft());
    viewer->NextPage();
    EXPECT_EQ(viewer->Page(), 2) << "no page beyond the last";
    viewer->PreviousPage();
    viewer->PreviousPage();
    EXPECT_EQ(viewer->Page(), 1);
    EXPECT_EQ(Captions(true), std::vector<QString>(all.begin(), all.begin() + 5));

    // The page survives a rebuild, unless the new plan has no such page.
    viewer->NextPage();
    // Page 2 survives a rebuild with the same twelve slots; five slots fill one page only, so the
    // viewer falls back to page 1.
    Install(twelve);
    EXPECT_EQ(viewer->Page(), 2);
    Install(five);
    EXPECT_EQ(viewer->Page(), 1);
    EXPECT_EQ(Captions(true).size(), 5U);
}

// Code 0 applies every day, 7 on Sunday and 1 on Monday, so on Wednesday only the every-day slot
// gets a button.
TEST_F(ViewerTest, CycleCodesGiveButtonsOnTheirWeekdays) {
    Make();
    const std::vector<Slot> schedules = {Hourly(8, "7"), Hourly(9, "0"), Hourly(10, "1")};
    struct Case {
        int day;
        std::vector<QString> captions;
    } cases[] = {
        {kSunday, {QStringLiteral("08:00-08:59"), QStringLiteral("09:00-09:59")}},
        {kMonday, {QStringLiteral("09:00-09:59"), QStringLiteral("10:00-10:59")}},
        {kWednesday, {QStringLiteral("09:00-09:59")}},
    };
    for (const Case& c : cases) {
        At(c.day, 7);
        Install(schedules);
        EXPECT_EQ(Captions(), c.captions) << "June " << c.day;
    }
    // The list shows every schedule with its day text, whatever the day.
    EXPECT_EQ(viewer->List().rowCount(), 3);
    EXPECT_EQ(Cell(viewer->List(), 0, CDlgPlayPlan::kColDay), QStringLiteral("星期天"));
    EXPECT_EQ(Cell(viewer->List(), 2, CDlgPlayPlan::kColDay), QStringLiteral("星期一"));
}

// Times stored with or without seconds both show as hh:mm in captions and in the time column.
TEST_F(ViewerTest, CaptionsAndTimeTextsCutSecondsOnly) {
    Make();
    At(kMonday, 7);
    Install({{"0", "08:00:00", "12:30:00", {1}}, {"0", "08:00", "12:30", {2}}});
    EXPECT_EQ(Captions(), std::vector<QString>(2, QStringLiteral("08:00-12:30")));
    EXPECT_EQ(Cell(viewer->List(), 0, CDlgPlayPlan::kColTime), QStringLiteral("08:00-12:30"));
    EXPECT_EQ(Cell(viewer->List(), 1, CDlgPlayPlan::kColTime), QStringLiteral("08:00-12:30"));
    EXPECT_EQ(Cell(viewer->List(), 0, CDlgPlayPlan::kColName), QStringLiteral("item 1"));
    // A freshly listed item shows an empty status cell.
    EXPECT_EQ(Cell(viewer->List(), 0, CDlgPlayPlan::kColStatus), QString());
}

// Seven hourly slots from 08:00 put 13:30 in the sixth, index 5, which is on page 2. The viewer
// turns to that page, checks only that button and selects item 113's row.
TEST_F(ViewerTest, CurrentItemInTheSixthSlotTurnsToItsPage) {
    Make();
    std::vector<Slot> schedules;
    for (int h = 8; h < 15; ++h) {
        schedules.push_back(Hourly(h));
    }
    At(kMonday, 13, 30);  // the sixth slot, 13:00-13:59, item 113
    // The plan is set and asked to pick before UpdatePlan, so the rebuild sees a slot already
    // playing.
    hub->Plan().SetstPlanPlay(MakePlan(schedules), true);
    PlayNow();
    viewer->UpdatePlan();  // marks the plan's current item
    EXPECT_EQ(viewer->Page(), 2);
    const auto buttons = viewer->SlotButtons();
    ASSERT_EQ(buttons.size(), 7U);
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->GetState(), i == 5 ? CMyImageButton::kChecked : 0) << i;
        EXPECT_EQ(buttons[i]->IsVisible(), i >= 5) << i;
    }
    const auto selected = viewer->List().selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), RowOf(113));

    // An item of no row today selects nothing more and keeps the page.
    viewer->PreviousPage();
    // 999 is in no row, so nothing is turned to and the page stays 1.
    viewer->ShowCurrentItem(999);
    EXPECT_EQ(viewer->Page(), 1);

    // A slot button checks itself and brings its rows into view.
    viewer->OnButtonTimeSlot(CDlgPlayPlan::kFirstSlotCommand + 2);
    // kFirstSlotCommand + 2 addresses the third button, which becomes checked while the sixth is
    // no longer checked.
    EXPECT_EQ(viewer->SlotButtons()[2]->GetState(), CMyImageButton::kChecked);
    EXPECT_EQ(viewer->SlotButtons()[5]->GetState(), 0);
}

// The status column is unlocked only when musicremove is false; a missing key, as in {}, counts as
// locked.
TEST_F(ViewerTest, StatusColumnFollowsTheRemoveLock) {
    struct Case {
        const char* config;
        bool locked;
    } cases[] = {
        {"{}", true}, {R"({"musicremove":true})", true}, {R"({"musicremove":false})", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        host.reset();
        Make(c.config);
        At(kMonday, 7);
        Install({{"0", "08:00:00", "09:00:00", {1, 2, 3}}});
        CMyListCtrl& list = viewer->List();
        EXPECT_EQ(viewer->RemoveLocked(), c.locked);
        EXPECT_EQ(list.CellColour(0, CDlgPlayPlan::kColStatus),
                  c.locked ? CDlgPlayPlan::kLockedColour : CDlgPlayPlan::kUnlockedColour);
        // While locked, a click changes neither the cell nor the stored status, and PlanStatus.ini
        // is never written.
        Click(list, 0, CDlgPlayPlan::kColStatus);
        if (c.locked) {
            EXPECT_EQ(Cell(list, 0, CDlgPlayPlan::kColStatus), QString());
            EXPECT_EQ(hub->Plan().GetMusicStatus(1), 0);
            EXPECT_FALSE(dir.Exists("PlanStatus.ini"));
            continue;
        }
        // Unlocked, a click sets item 1 to status 1, writes that value to PlanStatus.ini and shows
        // StatusText(0); a second click restores status 0 and shows StatusText(1).
        EXPECT_EQ(Cell(list, 0, CDlgPlayPlan::kColStatus), viewer->StatusText(0));
        EXPECT_EQ(hub->Plan().GetMusicStatus(1), 1);
        EXPECT_NE(dir.Read("PlanStatus.ini").find("\"value\" : 1"), std::string::npos);
        Click(list, 0, CDlgPlayPlan::kColStatus);
        EXPECT_EQ(Cell(list, 0, CDlgPlayPlan::kColStatus), viewer->StatusText(1));
        EXPECT_EQ(hub->Plan().GetMusicStatus(1), 0);
        // Other columns are no switch.
        Click(list, 1, CDlgPlayPlan::kColName);
        // Row 1 was clicked in its name column, not its status column, so item 2 keeps status 0.
        EXPECT_EQ(hub->Plan().GetMusicStatus(2), 0);
    }
}

// With items 1 and 2 switched off, the last item still on in the first slot cannot be switched
// off, and neither can the only item of the second slot; the refused cells stay empty.
TEST_F(ViewerTest, TheLastPlayableItemOfASlotStays) {
    Make(R"({"musicremove":false})");
    At(kMonday, 7);
    Install({{"0", "08:00:00", "09:00:00", {1, 2, 3}}, {"0", "10:00:00", "11:00:00", {4}}});
    CMyListCtrl& list = viewer->List();
    Click(list, 0, CDlgPlayPlan::kColStatus);
    Click(list, 1, CDlgPlayPlan::kColStatus);
    Click(list, 2, CDlgPlayPlan::kColStatus);  // the last one left: refused
    EXPECT_EQ(hub->Plan().GetMusicStatus(1), 1);
    EXPECT_EQ(hub->Plan().GetMusicStatus(2), 1);
    EXPECT_EQ(hub->Plan().GetMusicStatus(3), 0);
    EXPECT_EQ(Cell(list, 2, CDlgPlayPlan::kColStatus), QString());
    Click(list, 3, CDlgPlayPlan::kColStatus);  // a slot of one item
    EXPECT_EQ(hub->Plan().GetMusicStatus(4), 0);
}

// A double-click sends kCutSong only when disabledoubleclickcutsong is false, the item belongs to
// the slot now playing and the item is enabled; the message carries 3 in wParam and the item id in
// lParam.
TEST_F(ViewerTest, DoubleClickPlaysAnItemOfTheSlotNowPlaying) {
    struct Case {
        const char* what;
        const char* config;
        uint64_t item;
        bool disabled;
        bool plays;
    } cases[] = {
        {"without the key", "{}", 1, false, false},
        {"with the key on", R"({"disabledoubleclickcutsong":true})", 1, false, false},
        {"key off, slot now playing", R"({"disabledoubleclickcutsong":false})", 2, false, true},
        {"key off, another slot", R"({"disabledoubleclickcutsong":false})", 4, false, false},
        {"key off, a disabled item", R"({"disabledoubleclickcutsong":false})", 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.reset();
        Make(c.config);
        // 08:30 is inside the first slot, so items 1 to 3 belong to the slot now playing and item
        // 4 does not.
        At(kMonday, 8, 30);
        Install({{"0", "08:00:00", "09:00:00", {1, 2, 3}}, {"0", "10:00:00", "11:00:00", {4}}});
        PlayNow();
        if (c.disabled) {
            // Status 1 switches the item off before the click.
            hub->Plan().SetMusicStatus(c.item, 1);
        }
        // Cleared so that only messages caused by the double-click are counted.
        target.Clear();
        Click(viewer->List(), RowOf(c.item), CDlgPlayPlan::kColName, true);
        const auto sent = target.WithId(msg::kCutSong);
        if (c.plays) {
            ASSERT_EQ(sent.size(), 1U);
            EXPECT_EQ(sent[0].wParam, 3);
            EXPECT_EQ(sent[0].lParam, static_cast<int64_t>(c.item));
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// --- ad plan viewer -------------------------------------------------------------------------

STAdplanModel MakeAdPlan() {
    // Two ad schedules, one with code 0 and one with code 3, in modes 1 and 2. Ad 8101 is in both
    // lists, so the viewer lists three rows with 8101 at rows 0 and 2.
    STAdplanModel m;
    m.startDate = "2024-05-01";
    m.endDate = "2024-12-31";
    m.scheIds = {"a1", "a2"};
    m.cycleTypes = {"0", "3"};
    m.playModels = {"1", "2"};
    m.startTimes = {"09:00:00", "18:00:00"};
    m.endTimes = {"21:00:00", "22:00:00"};
    m.musicNums = {"3", "0"};
    m.adLists["a1"] = {{"8101", "新品上市", "http://127.0.0.1:1/ad1.mp3", 0},
                       {"8102", "会员日", "http://127.0.0.1:1/ad2.mp3", 1}};
    m.adLists["a2"] = {{"8101", "新品上市", "http://127.0.0.1:1/ad1.mp3", 0}};
    return m;
}

// The description joins a validity range, present only when startDate is set, with the day text,
// the times and the rule of the play model. Model 1 is every N songs, 2 back to back, 3 every N
// minutes, and any other model leaves nothing after the comma.
TEST(AdRowDescription, ValidityDayTimesAndRule) {
    const AdRuleTexts t = {"V:", "~", "every ", " songs", "back to back", " min"};
    struct Case {
        const char* start;
        int64_t day;
        const char* model;
        const char* text;
    } cases[] = {
        {"2024-05-01", 0, "1", "V:2024-05-01~2024-12-31,每天09:00:00-21:00:00,every 3 songs"},
        {"", 3, "2", "星期三09:00:00-21:00:00,back to back"},
        {"", 7, "3", "星期天09:00:00-21:00:00,every 3 min"},
        {"", 9, "4", "每天09:00:00-21:00:00,"},
    };
    for (const Case& c : cases) {
        AdPlanRow row;
        row.startDate = c.start;
        row.endDate = "2024-12-31";
        row.dayCode = c.day;
        row.startTime = "09:00:00";
        row.endTime = "21:00:00";
        row.playModel = c.model;
        row.musicNum = "3";
        EXPECT_EQ(AdRowDescription(row, t), c.text);
    }
}

// The day texts are the skin's: English in the English skin.
TEST(SkinDayText, SpeaksTheSkinsLanguage) {
    // SkinDayText reads the loaded skin, so the folder is switched and reloaded here, then
    // restored and reloaded for later tests.
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/en/");
    LoadSkinFile();
    EXPECT_EQ(SkinDayText(0), "Every day");
    EXPECT_EQ(SkinDayText(3), "Wednesday");
    EXPECT_EQ(SkinDayText(9), "Every day") << "an unknown code is every day";
    AdPlanRow row;
    row.dayCode = 7;
    row.startTime = "09:00:00";
    row.endTime = "21:00:00";
    row.playModel = "2";
    EXPECT_EQ(AdRowDescription(row, SkinAdRuleTexts()), "Sunday 09:00:00-21:00:00,back to back");
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
    LoadSkinFile();
    EXPECT_EQ(SkinDayText(0), "每天");
}

// Both rows of ad 8101 follow one stored status: a click on row 0 changes row 2 as well, but not
// row 1, which is ad 8102. The column is locked by default, and adremove false unlocks it.
TEST_F(ViewerTest, AnAdListedTwiceIsSwitchedInBothRows) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        host.reset();
        Make(locked ? "{}" : R"({"adremove":false})");
        hub->AdPlan().SetstAdPlanPlay(MakeAdPlan(), true);
        ads->UpdatePlan();
        CMyListCtrl& list = ads->List();
        ASSERT_EQ(list.rowCount(), 3);
        EXPECT_EQ(Cell(list, 0, CDlgAdvPlan::kColId), QStringLiteral("8101"));
        // Ad names are shown with three leading spaces.
        EXPECT_EQ(Cell(list, 0, CDlgAdvPlan::kColName), QStringLiteral("   新品上市"));
        EXPECT_EQ(Cell(list, 0, CDlgAdvPlan::kColRule),
                  QStringLiteral("有效期2024-05-01至2024-12-31,每天09:00:00-21:00:00,每3首歌插播"));
        // Each row keeps its ad id as UserRole data in column 0.
        EXPECT_EQ(list.item(2, 0)->data(Qt::UserRole).toLongLong(), 8101);
        // Grey while locked; unlocked, an ad that plays reads like its row.
        EXPECT_EQ(list.CellColour(0, CDlgAdvPlan::kColStatus), locked ? 0xFF808080U : 0xFF8FA3B5U);
        target.Clear();
        Click(list, 0, CDlgAdvPlan::kColStatus);
        // ... and one switched off stands out in the warning colour.
        EXPECT_EQ(list.CellColour(2, CDlgAdvPlan::kColStatus), locked ? 0xFF808080U : 0xFFE39D29U);
        EXPECT_EQ(list.CellColour(1, CDlgAdvPlan::kColStatus), locked ? 0xFF808080U : 0xFF8FA3B5U);
        const QString expected = ads->StatusText(locked ? 1 : 0);
        EXPECT_EQ(Cell(list, 0, CDlgAdvPlan::kColStatus), expected);
        EXPECT_EQ(Cell(list, 2, CDlgAdvPlan::kColStatus), expected);
        EXPECT_EQ(Cell(list, 1, CDlgAdvPlan::kColStatus), ads->StatusText(1));
        EXPECT_EQ(hub->AdPlan().GetAdStatus("8101"), locked ? 0 : 1);
        // An accepted switch posts exactly one kUpdatePlan message; a locked column posts none.
        EXPECT_EQ(target.WithId(msg::kUpdatePlan).size(), locked ? 0U : 1U);
        if (!locked) {
            // A rebuild shows the stored status; a second click enables both again.
            ads->UpdatePlan();
            // The stored status survives a rebuild, and clicking row 2 switches the ad back on,
            // with row 0 following.
            EXPECT_EQ(Cell(list, 2, CDlgAdvPlan::kColStatus), ads->StatusText(0));
            Click(list, 2, CDlgAdvPlan::kColStatus);
            EXPECT_EQ(Cell(list, 0, CDlgAdvPlan::kColStatus), ads->StatusText(1));
            EXPECT_EQ(hub->AdPlan().GetAdStatus("8101"), 0);
        }
    }
}

// The play mark is set only by SetPlaying, whatever the selection is, and -1 clears it.
TEST_F(ViewerTest, ThePlayMarkFollowsThePlayerNotTheSelection) {
    Make();
    At(kMonday, 9, 30);
    // The first slot holds items 108 and 120, so item 120 is in row 1, as asserted below.
    Install({{"0", "08:00:00", "08:59:00", {108, 120}}, Hourly(9)});
    PlayNow();
    viewer->SetPlaying(109);
    CMyListCtrl& list = viewer->List();
    EXPECT_EQ(list.PlayingRow(), RowOf(109));
    Click(list, RowOf(108), CDlgPlayPlan::kColName);  // a click moves the selection only
    EXPECT_EQ(list.PlayingRow(), RowOf(109));
    viewer->UpdatePlan();  // a rebuild keeps it
    EXPECT_EQ(list.PlayingRow(), RowOf(109));
    viewer->SetPlaying(-1);  // another source plays, or nothing
    EXPECT_EQ(list.PlayingRow(), -1);

    // The download under way shows its percentage in its row, which loses
    // it when the download ends; a rebuild keeps it meanwhile.
    const std::string url = "http://127.0.0.1:1/media/120.mp3";
    ASSERT_EQ(RowOf(120), 1);
    // ShowDownload finds the row by the item URL and adds the percentage to its name; an empty URL
    // removes the percentage again.
    viewer->ShowDownload(url, 45);
    EXPECT_EQ(Cell(list, 1, CDlgPlayPlan::kColName), QStringLiteral("item 120  下载中 45%"));
    viewer->UpdatePlan();
    EXPECT_EQ(Cell(list, 1, CDlgPlayPlan::kColName), QStringLiteral("item 120  下载中 45%"));
    viewer->ShowDownload({}, 0);
    EXPECT_EQ(Cell(list, 1, CDlgPlayPlan::kColName), QStringLiteral("item 120"));

    // The ad viewer marks the first row of the ad playing.
    hub->AdPlan().SetstAdPlanPlay(MakeAdPlan(), true);
    ads->UpdatePlan();
    // 8101 is listed twice, and the mark goes to its first row, row 0, in the name column.
    ads->SetPlaying(8101);
    EXPECT_EQ(ads->List().PlayingRow(), 0);
    EXPECT_EQ(ads->List().PlayingColumn(), CDlgAdvPlan::kColName);
    ads->SetPlaying(-1);
    EXPECT_EQ(ads->List().PlayingRow(), -1);
}

}  // namespace
}  // namespace kova
