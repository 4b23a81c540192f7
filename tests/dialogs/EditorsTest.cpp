/*
 * Drives the local music and ad plan editors through a real hub, over a temporary program folder
 * and a fake clock. It covers page switching by cycle and date mode, choosing, clearing and
 * deleting cell entries, copying one weekday to another, saving and reloading, the texts a save
 * shows, continuous ad rows and the recorder. The fixture builds the hub, sends its messages to a
 * recording target and fills the folder with music and ad files. Open constructs an editor,
 * initialises it, installs a chooser that returns whatever Choose last set, and shows it. Tests
 * act through OnCommand and OnCellClick and read the results back from widgets, the editor's
 * model, the hub's plans and the recorded messages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <memory>

#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CDlgAdPlanLocal.h"
#include "terminal/dialogs/CDlgPlanLocal.h"
#include "terminal/dialogs/CDlgRecord.h"
#include "terminal/dialogs/CPlanTimeIntervalListCtrl.h"
#include "terminal/dialogs/CTimeIntervalListCtrl.h"
#include "terminal/model/Messages.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

using Editor = CLocalPlanEditor;

// Seconds since 1970 of a local time on 2024-05-15, a Wednesday.
int64_t Wednesday(int hour, int minute) {
    // Zeroed first so unset fields such as seconds are 0; tm_year counts from 1900 and tm_mon from
    // 0, so 124 and 4 give May 2024.
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 4;
    t.tm_mday = 15;
    t.tm_hour = hour;
    t.tm_min = minute;
    // -1 lets mktime decide whether daylight saving applies, so the result is exactly that local
    // wall-clock time.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

class EditorsTest : public ::testing::Test {
  protected:
    // Order matters: the skin folder is set before any dialog reads it, and the clock reads
    // Wednesday 10:00 before the hub takes it. The pop files are written in reverse name order;
    // the save test later expects a.mp3 to be the one played.
    void SetUp() override {
        SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/");
        clock.SetSeconds(Wednesday(10, 0));
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        hub = std::make_unique<CKOVAData>(env);
        // Every message the hub posts is recorded here, where tests find it with WithId.
        hub->SetMessageTarget(&target);
        window.resize(1280, 720);
        window.show();
        for (const char* name : {"c.wma", "b.txt", "a.mp3"}) {
            dir.Write(std::string("music/pop/") + name, "x");
        }
        dir.Write("music/rock/r.mp3", "x");
        dir.Write("ads/spot.mp3", "x");
    }
    void TearDown() override { hub->SetMessageTarget(nullptr); }

    // An opened editor of each kind; choices answer from `chosen`.
    template <class Dlg>
    std::unique_ptr<Dlg> Open() {
        // Only the ad editor also takes the fake process runner.
        std::unique_ptr<Dlg> dlg;
        if constexpr (std::is_same_v<Dlg, CDlgAdPlanLocal>) {
            dlg = std::make_unique<Dlg>(*hub, processes, &window);
        } else {
            dlg = std::make_unique<Dlg>(*hub, &window);
        }
        // The chooser lambda reads chosen when it is called, not when it is installed, so a later
        // Choose still takes effect; an empty chosen acts as a cancelled choice.
        dlg->OnInitDialog();
        dlg->SetChooser([this](QWidget*) { return chosen; });
        dlg->ShowEditor();
        return dlg;
    }
    // The next choice of a folder or file, below the program folder.
    void Choose(const std::string& rel) { chosen = QString::fromStdString(dir.str() + rel); }
    // The list control of whichever page the editor currently shows.
    static CIntervalListCtrl& Current(Editor& e) { return *e.List(e.CurrentPage()); }
    static void Times(CIntervalListCtrl& list, int row, QTime start, QTime end) {
        list.StartPicker(row)->setTime(start);
        list.EndPicker(row)->setTime(end);
    }
    // Maps the visible error text back to its key in the section's staticerror object, so tests
    // assert keys such as text4 rather than skin wording. A hidden label reads <hidden>, and text
    // that matches no key is returned as it is.
    QString ErrorShown(Editor& e, const char* section) const {
        if (!e.ErrorText().IsVisible()) {
            return QStringLiteral("<hidden>");
        }
        QString text = e.ErrorText().Text();
        const Json::Value texts = SkinSection(section)["staticerror"];
        for (const std::string& key : texts.getMemberNames()) {
            if (texts[key].isString() && FromUtf8(texts[key].asString()) == text) {
                return QString::fromStdString(key);
            }
        }
        return text;
    }

    // Temporary program folder; the hub's appDir and every chosen path are built from it.
    test::TempDir dir;
    test::FakeClock clock;
    test::RecordingTarget target;
    test::FakeProcesses processes;
    std::unique_ptr<CKOVAData> hub;
    QWidget window;
    QString chosen;
};

// Both editor kinds share the page logic, so every assertion runs once for the music editor and
// once for the ad editor.
TEST_F(EditorsTest, PagesFollowTheCycleAndDateModes) {
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<Editor> e;
        if (kind == 0) {
            e = Open<CDlgPlanLocal>();
        } else {
            e = Open<CDlgAdPlanLocal>();
        }
        // With no saved plan the editor opens on the daily page, with the weekday buttons and the
        // date pickers hidden.
        EXPECT_EQ(e->CurrentPage(), kDailyPage) << "no plan: by day";
        EXPECT_FALSE(e->Button(Editor::kMonday).IsVisible());
        EXPECT_FALSE(e->StartDate().isVisibleTo(e.get()));

        // By week switches to Monday's page and shows the weekday buttons and the copy-to
        // controls.
        e->OnCommand(Editor::kByWeek);
        EXPECT_EQ(e->CurrentPage(), Editor::kMonday);
        EXPECT_TRUE(e->Button(Editor::kSunday).IsVisible());
        EXPECT_TRUE(e->CopyToText().IsVisible());
        EXPECT_TRUE(e->CopyTo().isVisibleTo(e.get()));
        e->OnCommand(Editor::kSunday);
        // The weekday button makes its own page current; of all pages from kDailyPage to
        // kLastPage, only that list is visible.
        EXPECT_EQ(e->CurrentPage(), 1011);
        for (int page = kDailyPage; page <= kLastPage; ++page) {
            EXPECT_EQ(e->List(page)->isVisibleTo(e.get()), page == 1011) << page;
        }

        // Going back to by day hides the weekday controls and shows the daily list again.
        e->OnCommand(Editor::kByDay);
        EXPECT_FALSE(e->Button(Editor::kMonday).IsVisible());
        EXPECT_FALSE(e->CopyToText().IsVisible());
        EXPECT_FALSE(e->CopyTo().isVisibleTo(e.get()));
        EXPECT_TRUE(e->List(kDailyPage)->isVisibleTo(e.get()));
        EXPECT_FALSE(e->List(1011)->isVisibleTo(e.get()));

        // Appoint checks its own button, leaves every-day unchecked, and shows both date pickers
        // with the text between them.
        e->OnCommand(Editor::kAppoint);
        EXPECT_TRUE(e->StartDate().isVisibleTo(e.get()));
        EXPECT_TRUE(e->EndDate().isVisibleTo(e.get()));
        EXPECT_TRUE(e->ToText().IsVisible());
        EXPECT_EQ(e->Button(Editor::kAppoint).GetState(), CMyImageButton::kChecked);
        EXPECT_EQ(e->Button(Editor::kEveryDay).GetState(), CMyImageButton::kNormal);

        // Return posts a kPanel message carrying the editor's template id in wParam and 0 in
        // lParam.
        e->OnCommand(Editor::kReturn);
        const auto back = target.WithId(msg::kPanel);
        ASSERT_FALSE(back.empty());
        EXPECT_EQ(back.back().wParam, e->TemplateId());
        EXPECT_EQ(back.back().lParam, 0);
    }
}

// rowId is the model's key for the first row; pages map a page id to row ids and then to
// intervals, so this key is checked across the later edits.
TEST_F(EditorsTest, CellsChooseClearAndDeleteEntries) {
    auto e = Open<CDlgPlanLocal>();
    CIntervalListCtrl& list = Current(*e);
    const int rowId = list.RowId(0);
    using Col = CPlanTimeIntervalListCtrl::Column;

    // Two choices append, in order, to the same cell: the names join with commas and the model
    // holds two entries.
    Choose("music/pop");
    e->OnCellClick(0, Col::kChoose);
    Choose("music/rock");
    e->OnCellClick(0, Col::kChoose);
    EXPECT_EQ(list.EntryNames(0), QStringLiteral("pop,rock"));
    EXPECT_EQ(e->Model().pages.at(kDailyPage).at(rowId).entries.size(), 2U);

    // An empty choice counts as cancelled and leaves the cell unchanged.
    chosen.clear();  // cancelled
    e->OnCellClick(0, Col::kChoose);
    EXPECT_EQ(list.EntryNames(0), QStringLiteral("pop,rock"));

    // A folder whose name contains a comma, the separator of the entry list, is refused with
    // text10, and the cell keeps its earlier entries.
    Choose("music/a,b");
    e->OnCellClick(0, Col::kChoose);
    EXPECT_EQ(ErrorShown(*e, "DlgPlanLocal"), "text10") << "a name the plan cannot hold";
    EXPECT_EQ(list.EntryNames(0), QStringLiteral("pop,rock"));

    // Clear empties both the cell and the model's entries but keeps the row.
    e->OnCellClick(0, Col::kClear);
    EXPECT_EQ(list.EntryNames(0), QString());
    EXPECT_TRUE(e->Model().pages.at(kDailyPage).at(rowId).entries.empty());

    // Add appends a second row, so deleting the first leaves one; the model drops the deleted id
    // and keeps the survivor's, which is read at its new position 0.
    e->OnCommand(Editor::kAdd);
    ASSERT_EQ(list.rowCount(), 2);
    e->OnCellClick(0, Col::kDelete);
    EXPECT_EQ(list.rowCount(), 1);
    EXPECT_EQ(e->Model().pages.at(kDailyPage).count(rowId), 0U);
    EXPECT_EQ(e->Model().pages.at(kDailyPage).count(list.RowId(0)), 1U);
}

// Copying gives the target weekday the source's rows, with their times and modes, and copying a
// day onto itself makes no change.
TEST_F(EditorsTest, CopyToAnotherWeekdayOnly) {
    auto e = Open<CDlgAdPlanLocal>();
    e->OnCommand(Editor::kByWeek);
    CIntervalListCtrl& monday = Current(*e);
    // After Add, Monday has two rows; row 1 is given 13:00-14:00 and play mode index 2.
    e->OnCommand(Editor::kAdd);
    Times(monday, 1, QTime(13, 0), QTime(14, 0));
    auto& ads = static_cast<CTimeIntervalListCtrl&>(monday);
    ads.ModeCombo(1)->setCurrentIndex(2);
    // A copy would draw new row ids; the counter is saved here to show that copying Monday onto
    // itself draws none.
    const int drawn = e->Model().nextRowId;

    // Index 0 of the copy-to choice is Monday, the page being copied.
    e->CopyTo().setCurrentIndex(0);
    e->OnCopyTo(0);  // Monday onto itself
    EXPECT_EQ(e->Model().nextRowId, drawn) << "nothing copied";
    EXPECT_EQ(monday.rowCount(), 2);

    // Index 2 is Wednesday, whose list the test reads as page 1007; that page is filled without
    // the editor switching to it.
    e->OnCopyTo(2);  // Wednesday
    CIntervalListCtrl* wednesday = e->List(1007);
    ASSERT_EQ(wednesday->rowCount(), 2);
    EXPECT_EQ(wednesday->StartPicker(1)->time(), QTime(13, 0));
    EXPECT_EQ(static_cast<CTimeIntervalListCtrl*>(wednesday)->ModeCombo(1)->currentIndex(), 2);
    EXPECT_EQ(e->CurrentPage(), Editor::kMonday) << "the current page stays shown";
    EXPECT_FALSE(wednesday->isVisibleTo(e.get()));
}

// A save written by the editor is read back by a fresh model, played by the hub's plan and shown
// again when the editor reopens; Stop then empties the plan.
TEST_F(EditorsTest, MusicSaveIsWhatTheModelLoadsAndThePlayerPlays) {
    auto e = Open<CDlgPlanLocal>();
    CIntervalListCtrl& list = Current(*e);
    // Row 0 of the daily page is set to 08:00-12:00, volume 60 and the pop folder.
    Times(list, 0, QTime(8, 0), QTime(12, 0));
    static_cast<CPlanTimeIntervalListCtrl&>(list).VolumeEdit(0)->setText(QStringLiteral("60"));
    Choose("music/pop");
    e->OnCellClick(0, CPlanTimeIntervalListCtrl::kChoose);
    e->OnCommand(Editor::kSave);
    // text is the skin's key for a successful save.
    EXPECT_EQ(ErrorShown(*e, "DlgPlanLocal"), "text");

    // A separate music-kind model loads from the same hub objects, so it sees only what the save
    // stored.
    LocalPlanModel loaded(LocalPlanKind::Music, hub->ScheduleHost(), hub->Plan(), hub->AdPlan());
    loaded.LoadLocalPlan();
    ASSERT_EQ(loaded.pages.at(kDailyPage).size(), 1U);
    const LocalPlanInterval& iv = loaded.pages.at(kDailyPage).begin()->second;
    // Times are stored with seconds, as hh:mm:ss, although the pickers were set to minutes.
    EXPECT_EQ(iv.start, "08:00:00");
    EXPECT_EQ(iv.end, "12:00:00");
    EXPECT_EQ(iv.volume, 60);
    EXPECT_EQ(loaded.header.name, "");  // the model keeps no name of its own

    // The clock reads Wednesday 10:00, inside 08:00-12:00, so the plan picks from pop; a.mp3 is
    // expected even though b.txt and c.wma sit beside it and it was written last.
    PlanTick tick;
    tick.now = Wednesday(10, 0);
    const PlanPick pick = hub->Plan().GetPlayItem(tick);
    EXPECT_EQ(pick.path, dir.str() + "music/pop/a.mp3");

    // Opened again, the editor shows what was saved.
    e->ShowEditor();
    EXPECT_EQ(Current(*e).StartPicker(0)->time(), QTime(8, 0));
    EXPECT_EQ(Current(*e).EntryNames(0), QStringLiteral("pop"));
    EXPECT_FALSE(e->ErrorText().IsVisible());

    // Stop clears the saved plan so nothing plays, and rebuilds every page with a single row.
    e->OnCommand(Editor::kStop);
    EXPECT_EQ(hub->Plan().GetPlayItem(tick).path, "") << "stopped: nothing plays";
    for (int page = kDailyPage; page <= kLastPage; ++page) {
        EXPECT_EQ(e->List(page)->rowCount(), 1) << page;
    }
}

// Each case opens a fresh editor, arranges its rows, saves, and checks the key and colour of the
// text shown. Stop after each case clears the saved plan so the next one starts empty.
TEST_F(EditorsTest, SaveResultsBecomeTheirTexts) {
    struct Case {
        const char* what;
        std::function<void(Editor&)> arrange;
        const char* key;
    };
    // Gives every row of the current page the pop folder, so a case can only fail for its own
    // reason.
    const auto folder = [this](Editor& e) {
        Choose("music/pop");
        for (int row = 0; row < Current(e).rowCount(); ++row) {
            e.OnCellClick(row, CPlanTimeIntervalListCtrl::kChoose);
        }
    };
    const std::vector<Case> cases = {
        {"no folder", [](Editor&) {}, "text2"},
        {"overlap",
         [&](Editor& e) {
             // Two rows that overlap by one minute, 11:59 against 12:00, are refused with text4.
             e.OnCommand(Editor::kAdd);
             Times(Current(e), 0, QTime(8, 0), QTime(12, 0));
             Times(Current(e), 1, QTime(11, 59), QTime(13, 0));
             folder(e);
         },
         "text4"},
        {"end date first",
         [&](Editor& e) {
             folder(e);
             // An end date before the start date gives text9; in the next case the same date for
             // both is accepted.
             e.OnCommand(Editor::kAppoint);
             e.StartDate().setDate(QDate(2024, 6, 2));
             e.EndDate().setDate(QDate(2024, 6, 1));
         },
         "text9"},
        {"one day",
         [&](Editor& e) {
             folder(e);
             e.OnCommand(Editor::kAppoint);
             e.StartDate().setDate(QDate(2024, 6, 1));
             e.EndDate().setDate(QDate(2024, 6, 1));
         },
         "text"},
    };
    for (const Case& c : cases) {
        auto e = Open<CDlgPlanLocal>();
        c.arrange(*e);
        e->OnCommand(Editor::kSave);
        EXPECT_EQ(ErrorShown(*e, "DlgPlanLocal"), c.key) << c.what;
        // Saved is good news; only the refusals are warnings.
        EXPECT_EQ(
            e->ErrorText().Colour(),
            OutcomeColour(std::string_view(c.key) == "text" ? Outcome::Success : Outcome::Warning))
            << c.what;
        // Clears what a successful case saved, before the next editor opens.
        e->OnCommand(Editor::kStop);
    }
    // Nothing to save stops the local plan and shows nothing.
    auto e = Open<CDlgPlanLocal>();
    // Deleting the only row leaves nothing to save, and the save then acts like Stop: no text is
    // shown and a single row is rebuilt.
    e->OnCellClick(0, CPlanTimeIntervalListCtrl::kDelete);
    e->OnCommand(Editor::kSave);
    EXPECT_FALSE(e->ErrorText().IsVisible());
    EXPECT_EQ(Current(*e).rowCount(), 1) << "rebuilt after the stop";
}

// A continuous ad row is saved with its end time equal to its start, whatever end the picker
// showed, and with play model 2. On reopening, its end and number fields are disabled.
TEST_F(EditorsTest, ContinuousAdsEndWhereTheyStart) {
    auto e = Open<CDlgAdPlanLocal>();
    auto& list = static_cast<CTimeIntervalListCtrl&>(Current(*e));
    Times(list, 0, QTime(10, 30), QTime(22, 0));
    // Changing the mode alone does not disable the end picker; only reopening the editor applies
    // the mode to the row's widgets.
    list.ModeCombo(0)->setCurrentIndex(CTimeIntervalListCtrl::kContinuous);
    EXPECT_TRUE(list.EndPicker(0)->isEnabled()) << "a changed mode waits for the next opening";
    // A count of 0 passes in continuous mode but is refused with text7 once the mode is every N
    // songs.
    list.NumberEdit(0)->setText(QStringLiteral("0"));
    Choose("ads/spot.mp3");
    e->OnCellClick(0, CTimeIntervalListCtrl::kChoose);
    EXPECT_EQ(list.EntryNames(0), QStringLiteral("spot.mp3"));
    e->OnCommand(Editor::kSave);
    EXPECT_EQ(ErrorShown(*e, "DlgAdPlanLocal"), "text");
    // The saved ad plan keeps parallel vectors with one index per row; index 0 is the only row
    // here.
    const auto plan = hub->AdPlan().Model();
    ASSERT_EQ(plan->startTimes.size(), 1U);
    EXPECT_EQ(plan->startTimes[0], "10:30:00");
    EXPECT_EQ(plan->endTimes[0], "10:30:00");
    EXPECT_EQ(plan->playModels[0], "2");

    e->ShowEditor();
    auto& again = static_cast<CTimeIntervalListCtrl&>(Current(*e));
    EXPECT_EQ(again.ModeCombo(0)->currentIndex(), CTimeIntervalListCtrl::kContinuous);
    EXPECT_FALSE(again.EndPicker(0)->isEnabled());
    EXPECT_FALSE(again.NumberEdit(0)->isEnabled());
    EXPECT_EQ(again.NumberEdit(0)->text(), QStringLiteral("0"));

    // Every N songs with N = 0.
    again.ModeCombo(0)->setCurrentIndex(0);
    e->OnCommand(Editor::kSave);
    EXPECT_EQ(ErrorShown(*e, "DlgAdPlanLocal"), "text7");
}

// Only the ad editor shows a record button, and the music editor ignores the record command.
TEST_F(EditorsTest, OnlyTheAdEditorRecords) {
    auto music = Open<CDlgPlanLocal>();
    EXPECT_FALSE(music->Button(Editor::kRecord).IsVisible());
    music->OnCommand(Editor::kRecord);  // nothing opens, nothing blocks

    auto ads = Open<CDlgAdPlanLocal>();
    EXPECT_TRUE(ads->Button(Editor::kRecord).IsVisible());
    bool shown = false;
    // The recorder runs modally inside OnCommand, so the check and the close are queued with a
    // zero timer. They run inside the modal loop, and closing the recorder lets OnCommand return.
    QTimer::singleShot(0, ads.get(), [&] {
        shown = ads->Recorder().isVisible() && ads->Recorder().isModal();
        ads->Recorder().OnCommand(CDlgRecord::kClose);
    });
    ads->OnCommand(Editor::kRecord);
    // shown is true only if the recorder was both visible and modal when the timer fired.
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ads->Recorder().isVisible());
}

}  // namespace
}  // namespace kova
