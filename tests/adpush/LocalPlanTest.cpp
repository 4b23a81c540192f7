/*
 * Exercises the local plan editor model against a hub with a fixed clock and no service, so only
 * local files and the installed plans matter. Each test builds a LocalPlanModel over the hub's
 * schedule host, music plan and ad plan, loads it, edits its pages of intervals and entries, then
 * saves. It then checks what the hub's plan models hold and what a fresh editor reads back. Saves
 * go through Save, which resets the header and fills in only name and cycle mode, so everything
 * else SaveLocalPlan writes comes from the pages. Validation is checked directly on headers built
 * from rows, without loading or saving.
 */
#include <gtest/gtest.h>

#include "AdPushSupport.h"
#include "terminal/schedule/LocalPlan.h"

namespace kova {
namespace {

class LocalPlanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pins the clock to one local time so every run sees the same now; port 0 below means
        // requests fail at once.
        clock.SetSeconds(test::LocalSeconds(2024, 5, 15, 10, 0));
        hub = test::MakeClockHub(dir, clock, 0, &target);
        // The folder holds two audio files, a text file and a sub-folder with another file,
        // written out of name order; the music save test expects only a.mp3 then c.wma to be
        // installed from it.
        folder = dir.str() + "music/pop";
        for (const char* name : {"c.wma", "b.txt", "a.mp3"}) {
            dir.Write(std::string("music/pop/") + name, "x");
        }
        dir.Write("music/pop/sub/d.mp3", "x");
    }
    // Every editor works on the same hub objects, so an editor made after a save reads what an
    // earlier one installed.
    LocalPlanModel Editor(LocalPlanKind kind) {
        return {kind, hub->ScheduleHost(), hub->Plan(), hub->AdPlan()};
    }
    // The editor's part of a save.
    int Save(LocalPlanModel& m, const std::string& cycleMode = "0") {
        // Resetting first keeps fields from an earlier load or save out of this one; the weekly
        // test passes "1" in place of the default "0".
        m.ResetHeader();
        m.header.name = "custom";
        m.header.cycleMode = cycleMode;
        return m.SaveLocalPlan();
    }
    // One interval on the daily page, the others left as loaded.
    static LocalPlanInterval& OnlyDaily(LocalPlanModel& m) {
        // Removes intervals from the back of the ordered map until one is left, so the kept
        // interval has the lowest row id; begin() assumes the page had at least one, as a fresh
        // load gives.
        auto& daily = m.pages.at(kDailyPage);
        while (daily.size() > 1) {
            daily.erase(std::prev(daily.end()));
        }
        return daily.begin()->second;
    }

    test::TempDir dir;
    test::FakeClock clock;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
    std::string folder;
};

// With no plan installed, load gives 8 pages, each with one default interval, and row ids count up
// from 10000 across the pages in page order.
TEST_F(LocalPlanTest, WithoutAPlanEveryPageStartsWithOneDefaultInterval) {
    for (const LocalPlanKind kind : {LocalPlanKind::Music, LocalPlanKind::Ads}) {
        LocalPlanModel m = Editor(kind);
        m.LoadLocalPlan();
        ASSERT_EQ(m.pages.size(), 8U);
        int row = 10000;
        for (const auto& [page, intervals] : m.pages) {
            ASSERT_EQ(intervals.size(), 1U) << page;
            const LocalPlanInterval& iv = intervals.begin()->second;
            EXPECT_EQ(iv.rowId, row++);
            EXPECT_EQ(iv.start, "09:00");
            EXPECT_EQ(iv.end, "22:00");
            EXPECT_EQ(iv.volume, 100);
            EXPECT_EQ(iv.playModel, 0);
            EXPECT_EQ(iv.musicNum, 3);
            // Each kind has its own control id: music intervals get a volume edit, ad intervals a
            // mode combo, and the other id stays 0.
            EXPECT_EQ(iv.volumeEditId != 0, kind == LocalPlanKind::Music);
            EXPECT_EQ(iv.modeComboId != 0, kind == LocalPlanKind::Ads);
        }
    }
}

TEST_F(LocalPlanTest, MusicSaveInstallsTheFolderMediaAndReloadsAsSaved) {
    LocalPlanModel m = Editor(LocalPlanKind::Music);
    m.LoadLocalPlan();
    LocalPlanInterval& iv = OnlyDaily(m);
    iv.start = "08:00:00";
    iv.end = "12:00:00";
    iv.volume = 60;
    // The entry is a folder; the save expands it into the folder's playable files.
    ASSERT_TRUE(m.AddEntry(kDailyPage, iv.rowId, "pop", folder));
    const int entryId = iv.entries.begin()->first;
    ASSERT_EQ(Save(m), kLocalPlanSaved);

    // One schedule per interval, keyed by the row id as text, and one category per entry, keyed by
    // the entry id and named by its path.
    const auto plan = hub->Plan().Model();
    EXPECT_EQ(plan->scheIds, std::vector<std::string>{std::to_string(iv.rowId)});
    EXPECT_EQ(plan->categoryIds, std::vector<std::string>{std::to_string(entryId)});
    EXPECT_EQ(plan->categoryNames, std::vector<std::string>{folder});
    EXPECT_EQ(plan->volumes, std::vector<std::string>{"60"});
    const auto& items = plan->scheduleLists.at(std::to_string(iv.rowId));
    ASSERT_EQ(items.size(), 2U) << "b.txt and the sub-folder are left out";
    EXPECT_EQ(items[0].musicUrl, folder + "/a.mp3");
    EXPECT_EQ(items[1].musicName, "c.wma");
    // Files taken from the folder carry id 0, and the plan id also reads 0 after a local save.
    EXPECT_EQ(items[1].id, 0U);
    EXPECT_EQ(hub->Plan().PlanId(), 0);
    EXPECT_EQ(hub->Plan().LastMusicUpdate(), 1);

    // A fresh editor rebuilds the folder entry from the category rather than from the expanded
    // files, and times keep their seconds.
    LocalPlanModel again = Editor(LocalPlanKind::Music);
    again.LoadLocalPlan();
    ASSERT_EQ(again.pages.at(kDailyPage).size(), 1U);
    const LocalPlanInterval& back = again.pages.at(kDailyPage).begin()->second;
    EXPECT_EQ(back.start, "08:00:00");
    EXPECT_EQ(back.end, "12:00:00");
    EXPECT_EQ(back.volume, 60);
    ASSERT_EQ(back.entries.size(), 1U);
    EXPECT_EQ(back.entries.begin()->second.name, "pop");
    EXPECT_EQ(back.entries.begin()->second.path, folder);
    // Unlike the no-plan load, pages absent from an installed plan load with no default interval.
    EXPECT_TRUE(again.pages.at(1005).empty()) << "pages the plan does not use start empty";
}

TEST_F(LocalPlanTest, AdSaveKeepsEntryIdsAsAdIdsAndReloads) {
    LocalPlanModel m = Editor(LocalPlanKind::Ads);
    m.LoadLocalPlan();
    LocalPlanInterval& iv = OnlyDaily(m);
    iv.start = "10:00:00";
    // Start equal to end with play model 2 is the continuous form the validator accepts.
    iv.end = "10:00:00";
    iv.playModel = 2;  // continuous, as the editor stores it for saving
    iv.musicNum = 0;
    ASSERT_TRUE(m.AddEntry(kDailyPage, iv.rowId, "a.mp3", folder + "/a.mp3"));
    ASSERT_TRUE(m.AddEntry(kDailyPage, iv.rowId, "c.wma", folder + "/c.wma"));
    // An every-N-songs interval from 09:00 to 18:00 enclosing the continuous one at 10:00; songs
    // is a copy, so edits go through pages.
    const LocalPlanInterval songs = m.AddInterval(kDailyPage);
    m.pages[kDailyPage][songs.rowId].start = "09:00:00";
    m.pages[kDailyPage][songs.rowId].end = "18:00:00";
    m.pages[kDailyPage][songs.rowId].playModel = 1;
    ASSERT_TRUE(m.AddEntry(kDailyPage, songs.rowId, "a.mp3", folder + "/a.mp3"));
    ASSERT_EQ(Save(m), kLocalPlanSaved) << "a continuous interval inside an every-N-songs one";

    const auto ad = hub->AdPlan().Model();
    // Intervals are written in row id order, so the continuous one comes first; the 3 is the added
    // interval's default song count.
    EXPECT_EQ(ad->playModels, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(ad->musicNums, (std::vector<std::string>{"0", "3"}));
    const auto& list = ad->adLists.at(std::to_string(iv.rowId));
    ASSERT_EQ(list.size(), 2U);
    // Each ad item keeps the editor's entry id as its ad id, so the last entry added maps to the
    // second item.
    EXPECT_EQ(list[1].adinfoId, std::to_string(std::prev(iv.entries.end())->first));
    EXPECT_EQ(list[1].adUrl, folder + "/c.wma");
    EXPECT_EQ(hub->AdPlan().AdplanId(), 0);
    EXPECT_EQ(hub->AdPlan().AdUpdateTime(), 1);

    LocalPlanModel again = Editor(LocalPlanKind::Ads);
    again.LoadLocalPlan();
    const auto& daily = again.pages.at(kDailyPage);
    ASSERT_EQ(daily.size(), 2U);
    // The saved 2 reads back as 1, so save and load translate between the stored play model and
    // the editor's index.
    EXPECT_EQ(daily.begin()->second.playModel, 1) << "back to the editor's index";
    EXPECT_EQ(daily.begin()->second.entries.size(), 2U);
    EXPECT_EQ(std::next(daily.begin())->second.musicNum, 3);
}

// One interval as the header stores it: day is the cycle type, model the play model, number the
// songs or minutes count, entries the entry id list; the defaults make an accepted every-N-songs
// interval with one entry.
struct Row {
    const char* day;
    const char* start;
    const char* end;
    const char* model = "1";
    const char* number = "3";
    const char* entries = "60000";
};

// Appends each row's fields to the header's comma-separated lists in row order; first only drops
// the leading comma, so no rows leave every list empty.
LocalPlanHeader HeaderOf(const std::vector<Row>& rows) {
    LocalPlanHeader h;
    bool first = true;
    auto join = [&](std::string& text, const std::string& v) { text += (first ? "" : ",") + v; };
    for (const Row& r : rows) {
        join(h.cycleTypes, r.day);
        join(h.startTimes, r.start);
        join(h.endTimes, r.end);
        join(h.playModels, r.model);
        join(h.musicNums, r.number);
        join(h.entryIds, r.entries);
        join(h.volumes, "100");
        join(h.scheIds, "1");
        first = false;
    }
    return h;
}

TEST_F(LocalPlanTest, Validation) {
    struct Case {
        const char* what;
        LocalPlanKind kind;
        std::vector<Row> rows;
        int expected;
    };
    const auto M = LocalPlanKind::Music;
    const auto A = LocalPlanKind::Ads;
    // Codes: 1 accepts, -2 no interval or no entries, -3 daily mixed with weekdays, -4 overlap, -5
    // to -8 the continuous and count rules. An end equal to the next start is allowed, but one
    // minute into the earlier interval is refused. A continuous interval may sit inside an
    // every-N-songs one, but not inside one counted by minutes.
    const Case cases[] = {
        {"no interval", M, {}, -2},
        {"interval without folder", M, {{"0", "08:00:00", "12:00:00", "1", "3", ""}}, -2},
        {"daily and weekday",
         M,
         {{"0", "08:00:00", "09:00:00"}, {"1", "10:00:00", "11:00:00"}},
         -3},
        {"back to back", M, {{"0", "08:00:00", "12:00:00"}, {"0", "12:00:00", "14:00:00"}}, 1},
        {"one minute over", M, {{"0", "08:00:00", "12:00:00"}, {"0", "11:59:00", "13:00:00"}}, -4},
        {"past midnight", M, {{"0", "22:00:00", "02:00:00"}, {"0", "01:00:00", "03:00:00"}}, -4},
        {"at midnight", M, {{"0", "22:00:00", "02:00:00"}, {"0", "00:00:00", "01:00:00"}}, 1},
        {"other weekdays", M, {{"1", "08:00:00", "12:00:00"}, {"2", "09:00:00", "10:00:00"}}, 1},
        {"continuous", A, {{"0", "10:00:00", "10:00:00", "2", "0"}}, 1},
        {"continuous span", A, {{"0", "10:00:00", "11:00:00", "2", "0"}}, -5},
        {"continuous number", A, {{"0", "10:00:00", "10:00:00", "2", "3"}}, -6},
        {"songs zero", A, {{"0", "10:00:00", "11:00:00", "1", "0"}}, -7},
        {"minutes zero", A, {{"0", "10:00:00", "11:00:00", "3", "0"}}, -8},
        {"two continuous at once",
         A,
         {{"0", "10:00:00", "10:00:00", "2", "0"}, {"0", "10:00:00", "10:00:00", "2", "0"}},
         -4},
        {"continuous in songs",
         A,
         {{"0", "09:00:00", "18:00:00", "1", "3"}, {"0", "10:00:00", "10:00:00", "2", "0"}},
         1},
        {"two by minutes",
         A,
         {{"0", "09:00:00", "18:00:00", "3", "5"}, {"0", "10:00:00", "11:00:00", "1", "2"}},
         -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The editor is never loaded: validation works on the given header alone.
        const LocalPlanModel m = Editor(c.kind);
        EXPECT_EQ(m.ValidateLocalPlan(HeaderOf(c.rows)), c.expected);
    }
}

TEST_F(LocalPlanTest, RefusedSavesLeaveTheInstalledPlan) {
    LocalPlanModel m = Editor(LocalPlanKind::Ads);
    m.LoadLocalPlan();
    LocalPlanInterval& iv = OnlyDaily(m);
    iv.start = "09:00:00";
    iv.end = "10:00:00";
    iv.playModel = 1;
    ASSERT_TRUE(m.AddEntry(kDailyPage, iv.rowId, "a.mp3", folder + "/a.mp3"));
    // A first good save installs a song count of 3.
    ASSERT_EQ(Save(m), kLocalPlanSaved);
    // Names holding the document's separators are refused, not misaligned.
    EXPECT_FALSE(m.AddEntry(kDailyPage, iv.rowId, "x;y.mp3", folder + "/x;y.mp3"));
    EXPECT_FALSE(m.AddEntry(kDailyPage, iv.rowId, "x,y.mp3", folder + "/x,y.mp3"));
    // Writing the map directly bypasses AddEntry, so the save's own separator check is reached.
    iv.entries[99999] = {99999, "x;y.mp3", folder + "/x;y.mp3"};
    EXPECT_EQ(Save(m), kLocalPlanSeparatorInName);
    iv.entries.erase(99999);
    // With the bad entry gone, a zero song count on an every-N-songs interval is refused too.
    iv.musicNum = 0;
    EXPECT_EQ(Save(m), kLocalPlanSongsZero);
    // Neither refusal touched the ad plan installed by the first save.
    EXPECT_EQ(hub->AdPlan().Model()->musicNums, std::vector<std::string>{"3"});
}

TEST_F(LocalPlanTest, CopyPageDrawsNewIdentifiers) {
    LocalPlanModel m = Editor(LocalPlanKind::Music);
    m.LoadLocalPlan();
    // After load, page 1005 holds one default interval.
    const int row = m.pages.at(1005).begin()->first;
    ASSERT_TRUE(m.AddEntry(1005, row, "pop", folder));
    m.pages[1005][row].volume = 40;
    m.AddInterval(1005);
    m.CopyPage(1005, 1006);
    const auto& copy = m.pages.at(1006);
    ASSERT_EQ(copy.size(), 2U);
    // Copies draw new row ids past those already drawn, so the first copy gets 10009 rather than
    // its source's id.
    EXPECT_EQ(copy.begin()->first, 10009);
    EXPECT_EQ(copy.begin()->second.volume, 40);
    ASSERT_EQ(copy.begin()->second.entries.size(), 1U);
    // Entries are copied with new ids too, so the two pages share no entry id.
    EXPECT_NE(copy.begin()->second.entries.begin()->first,
              m.pages.at(1005).at(row).entries.begin()->first);
    // Copying into a page that does not exist does not create it.
    m.CopyPage(1005, 1234);
    EXPECT_EQ(m.pages.count(1234), 0U);
    // Copying a page onto itself leaves it empty.
    m.CopyPage(1006, 1006);
    EXPECT_TRUE(m.pages.at(1006).empty());
    EXPECT_EQ(m.AddInterval(1234).rowId, 0) << "no such page: nothing stored";
}

TEST_F(LocalPlanTest, WeeklySaveAndStop) {
    LocalPlanModel m = Editor(LocalPlanKind::Music);
    m.LoadLocalPlan();
    // Only pages 1005 and 1011 keep an interval with an entry; emptying the pages between leaves
    // these two to be saved.
    for (const int page : {1005, 1011}) {
        LocalPlanInterval& iv = m.pages.at(page).begin()->second;
        iv.start = "08:00:00";
        iv.end = "12:00:00";
        ASSERT_TRUE(m.AddEntry(page, iv.rowId, "pop", folder));
    }
    for (int page = 1006; page <= 1010; ++page) {
        m.pages.at(page).clear();
    }
    ASSERT_EQ(Save(m, "1"), kLocalPlanSaved);
    // Each page is stored as its own cycle type: 1005 gives 1 and 1011 gives 7.
    EXPECT_EQ(hub->Plan().Model()->cycleTypes, (std::vector<std::string>{"1", "7"}));

    // Stop empties the editor and clears the installed schedules, leaving the plan id and update
    // stamp as a local save does.
    m.StopLocalPlan();
    EXPECT_TRUE(m.pages.empty());
    EXPECT_TRUE(hub->Plan().Model()->scheIds.empty());
    EXPECT_EQ(hub->Plan().PlanId(), 0);
    EXPECT_EQ(hub->Plan().LastMusicUpdate(), 1);
    // After a stop, load is back to the no-plan state: eight pages with one default interval each,
    // in the default cycle mode.
    m.LoadLocalPlan();
    EXPECT_EQ(m.pages.size(), 8U);
    EXPECT_EQ(m.pages.at(1010).size(), 1U);
    EXPECT_EQ(m.header.cycleMode, "0");
}

}  // namespace
}  // namespace kova
