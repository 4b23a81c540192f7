/*
 * Tests how the plan picks what to play at a given moment, and what each pick reports and posts.
 * The fixture's clock sets the time; Choose and ChooseIds make picks in a play mode, with
 * ChooseIds spacing them by a step in seconds. The tests cover order, single and random modes, cut
 * requests, disabled and marker items, slot ends, schedule precedence and volume, weekday and date
 * limits, cached versus network media, and list replacement. Each test installs a plan with
 * SetstPlanPlay, then reads picks, play reports taken from PlayReports, messages posted to
 * `target`, and the download queue.
 */
#include <gtest/gtest.h>

#include <set>

#include "PlanTestSupport.h"
#include "terminal/model/Messages.h"

namespace kova::test {
namespace {

using Ids = std::vector<uint64_t>;

class PlanSchedule : public PlanFixture {};

TEST_F(PlanSchedule, OrderPlaysInTurnAndStartsOverAfterAnInstall) {
    // Order mode walks 10, 11, 12 and then wraps back to 10.
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12})}}), true);
    EXPECT_EQ(ChooseIds(4), (Ids{10, 11, 12, 10}));
    const PlanPick p = Choose();
    // The fifth pick is item 11 at position 2. Type "0" and 180 seconds are the values Items
    // gives.
    EXPECT_EQ(p.path, "/music/11.mp3");
    EXPECT_EQ(p.position, 2);
    EXPECT_EQ(p.type, "0");
    EXPECT_EQ(p.duration, 180U);

    // Installing the same plan again restarts order mode at 10. It also posts kUpdatePlan exactly
    // once, with wParam 1 and lParam 1.
    target.Clear();
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12})}}), true);
    EXPECT_EQ(ChooseIds(2), (Ids{10, 11}));
    const auto posted = target.WithId(msg::kUpdatePlan);
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].wParam, 1);
    EXPECT_EQ(posted[0].lParam, 1);
}

TEST_F(PlanSchedule, OrderPassesOverDisabledAndMarkerItemsReportingTheMarker) {
    struct Case {
        const char* what;
        bool marker;
    };
    // Item 11 is skipped in both cases: in the first it is disabled by status 1, in the second its
    // name makes it a marker while its status stays 0.
    for (const Case& c : {Case{"disabled", false}, Case{"marker", true}}) {
        SCOPED_TRACE(c.what);
        auto items = Items({10, 11, 12});
        if (c.marker) {
            items[1].musicName = "Jingle_VantorTG";
        }
        plan().SetstPlanPlay(MakePlan({{.id = "1", .items = items}}), true);
        // The report from the install-time state is taken first, so only the four picks below fill
        // `reported`.
        plan().SetMusicStatus(11, c.marker ? 0 : 1);
        (void)plan().PlayReports().Take();
        // Three seconds apart: the items' own reports are held back by the
        // ten-second rule, the marker's report is not.
        Ids chosen;
        Ids reported;
        for (int i = 0; i < 4; ++i) {
            chosen.push_back(ChooseIds(1, PlayMode::Order, 3)[0]);
            const auto r = plan().PlayReports().Take();
            reported.push_back(r ? static_cast<uint64_t>(r->dataId) : 0);
        }
        EXPECT_EQ(chosen, (Ids{10, 12, 10, 12}));
        if (c.marker) {
            // The passed-over marker is reported on the second and fourth picks even inside ten
            // seconds. Items 12 and 10 that follow the first report are held back.
            EXPECT_EQ(reported, (Ids{10, 11, 0, 11}));
        } else {
            EXPECT_EQ(reported, (Ids{10, 0, 0, 0}));
        }
        // Moving the clock a minute ahead makes the next case's first report fall outside the
        // ten-second window.
        clock.SetSeconds(clock.NowSeconds() + 60);
    }
}

// What the next pick will give, asked while an item plays (for opening it
// ahead): the same file as the pick, in order past disabled items, and it
// neither moves the plan nor reports.
TEST_F(PlanSchedule, PeekNextFileForetellsThePickAndTakesNothing) {
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12, 13})}}), true);
    plan().SetMusicStatus(12, 1);
    // A tick at twenty seconds on, with the plan item ended, is the state in which the next file
    // would be chosen.
    const auto peek = [&](PlayMode mode) {
        PlanTick t;
        t.terminalId = 100001;
        t.currentSource = ItemSource::Plan;
        t.playerState = PlayState::Ended;
        t.playMode = mode;
        t.now = clock.NowSeconds() + 20;
        return plan().PeekNextFile(t);
    };
    std::vector<std::string> foretold;
    std::vector<std::string> picked;
    // Each round pushes the chosen path twice so that it lines up with the two peeks. With 12
    // disabled, the rounds pick 10, 11, 13, so `picked[4]` is 13.
    for (int i = 0; i < 6; ++i) {
        foretold.push_back(peek(PlayMode::Order));
        foretold.push_back(peek(PlayMode::Order));  // asking twice changes nothing
        EXPECT_FALSE(plan().PlayReports().Take().has_value());
        clock.SetSeconds(clock.NowSeconds() + 20);
        picked.push_back(Choose().path);
        picked.push_back(picked.back());
        (void)plan().PlayReports().Take();
    }
    EXPECT_EQ(foretold, picked);
    EXPECT_EQ(picked[4], "/music/13.mp3");

    EXPECT_EQ(peek(PlayMode::Single), Choose(PlayMode::Single).path);
    // Single mode repeats the last pick, so it can be foretold. A random draw or a pending cut
    // gives an empty peek.
    EXPECT_EQ(peek(PlayMode::Rand), "") << "a draw cannot be foretold";
    plan().RequestCut(CutKind::Next, 0);
    EXPECT_EQ(peek(PlayMode::Order), "") << "a cut decides";
}

TEST_F(PlanSchedule, ReportsAtMostOnceInTenSeconds) {
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12})}}), true);
    Ids reported;
    // Picks come 5, 6 and 11 seconds apart. Item 11 falls 5 seconds after the report for 10 and is
    // held back. Item 12 comes 11 seconds after that report and is sent, and 10 comes 11 seconds
    // after 12.
    for (const int step : {1, 5, 6, 11}) {
        ChooseIds(1, PlayMode::Order, step);
        const auto r = plan().PlayReports().Take();
        reported.push_back(r ? static_cast<uint64_t>(r->dataId) : 0);
        if (r) {
            EXPECT_EQ(r->terminalId, 100001);
            EXPECT_EQ(r->dataType, 1);
            EXPECT_EQ(r->playType, 0);
            EXPECT_FALSE(r->playOnline);
        }
    }
    EXPECT_EQ(reported, (Ids{10, 0, 12, 10}));
}

TEST_F(PlanSchedule, RandPlaysEveryItemOnceBeforeRepeating) {
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({1, 2, 3, 4, 5, 6, 7})}}), true);
    for (int round = 0; round < 3; ++round) {
        // Seven draws from seven items give seven distinct ids in each of three rounds, so no item
        // repeats within a round.
        const Ids ids = ChooseIds(7, PlayMode::Rand, 1);
        EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), 7U) << "round " << round;
    }
}

TEST_F(PlanSchedule, RandBagOfOneScheduleDoesNotSilenceAnother) {
    plan().SetstPlanPlay(
        MakePlan({{.id = "A",
                   .start = "00:00:00",
                   .end = "11:59:59",
                   .items = Items({1, 2, 3, 4, 5, 6, 7, 8})},
                  {.id = "B", .start = "12:00:00", .end = "23:59:59", .items = Items({90})}}),
        true);
    // One random draw at 11:00 comes from schedule A's eight items.
    clock.SetSeconds(At(kMonday, 11, 0));
    EXPECT_NE(ChooseIds(1, PlayMode::Rand)[0], 0U);
    clock.SetSeconds(At(kMonday, 13, 0));
    // At 13:00 only schedule B matches. It keeps giving item 90, so A's partly used draws do not
    // leave B without anything to play.
    EXPECT_EQ(ChooseIds(6, PlayMode::Rand, 7), (Ids{90, 90, 90, 90, 90, 90}));
}

TEST_F(PlanSchedule, SingleStaysOnTheItemChosenLast) {
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12})}}), true);
    // After the picks 10 and 11, single mode stays on 11.
    ChooseIds(2);
    EXPECT_EQ(ChooseIds(3, PlayMode::Single), (Ids{11, 11, 11}));
}

TEST_F(PlanSchedule, CutRequestsMoveThePositionAndAreConsumed) {
    struct Case {
        const char* what;
        CutKind cut;
        int64_t item;
        int picksBefore;
        Ids expected;  // the pick with the cut, then the next ORDER pick
    };
    // Previous at the first item gives nothing (0), and order then resumes at 10. An unknown
    // ToItem id is not found; the pick after it is 10 again rather than 11.
    for (const Case& c : std::vector<Case>{
             {"previous at the first item", CutKind::Previous, 0, 1, {0, 10}},
             {"previous", CutKind::Previous, 0, 3, {11, 12}},
             {"next", CutKind::Next, 0, 1, {11, 12}},
             {"next wraps", CutKind::Next, 0, 3, {10, 11}},
             {"to item", CutKind::ToItem, 12, 1, {12, 10}},
             {"to unknown item", CutKind::ToItem, 99, 1, {10, 11}},
         }) {
        SCOPED_TRACE(c.what);
        plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10, 11, 12})}}), true);
        ChooseIds(c.picksBefore);
        plan().RequestCut(c.cut, c.item);
        Ids ids = ChooseIds(1);
        // One pick uses up the cut, so the second pick is a plain order pick.
        EXPECT_FALSE(plan().CutPending());
        ids.push_back(ChooseIds(1)[0]);
        EXPECT_EQ(ids, c.expected);
    }
}

TEST_F(PlanSchedule, SlotEndStopsThePlayingItemUnlessPlayEndScheCutSong) {
    for (const bool playToEnd : {false, true}) {
        SCOPED_TRACE(playToEnd);
        plan().SetPlayEndScheCutSong(playToEnd);
        plan().SetstPlanPlay(
            MakePlan({{.id = "1", .start = "08:00:00", .end = "09:00:00", .items = Items({10})}}),
            true);
        clock.SetSeconds(At(kMonday, 8, 59, 58));
        ASSERT_EQ(Choose().id, 10U);
        EXPECT_EQ(plan().GetSlotText(), "08:00-09:00");
        // The tick comes at 09:00:00, the slot's last second, so the slot has not yet ended.
        PlanTick playing{100001, ItemSource::Plan, PlayState::Playing, PlayMode::Order,
                         At(kMonday, 9, 0, 0)};
        EXPECT_FALSE(plan().GetPlayItem(playing).slotEnded) << "the end second is in the slot";
        playing.now = At(kMonday, 9, 0, 1);
        // One second past the end, the slot reports ended only when playing to the end is off.
        EXPECT_EQ(plan().GetPlayItem(playing).slotEnded, !playToEnd);
        playing.currentSource = ItemSource::Ad;  // an ad plays: the plan keeps out of it
        EXPECT_FALSE(plan().GetPlayItem(playing).slotEnded);
    }
}

TEST_F(PlanSchedule, FirstMatchingScheduleWithItemsWinsAndGivesItsVolume) {
    // Schedule A has no items, so B is the first matching schedule that can play; both the item
    // and the volume come from B.
    plan().SetstPlanPlay(MakePlan({{.id = "A", .volume = "30", .items = {}},
                                   {.id = "B", .volume = "60", .items = Items({20})},
                                   {.id = "C", .volume = "90", .items = Items({30})}}),
                         true);
    PlanPick p = Choose();
    EXPECT_EQ(p.id, 20U);
    EXPECT_EQ(p.volume, 60) << "the one that plays has the last word";

    // A matching schedule without items still gives its volume.
    plan().SetstPlanPlay(MakePlan({{.id = "A", .volume = "30", .items = {}}}), true);
    p = Choose();
    EXPECT_TRUE(p.path.empty() && p.url.empty());
    EXPECT_EQ(p.volume, 30);

    plan().SetstPlanPlay(MakePlan({{.id = "B", .volume = "60", .items = Items({20, 21})}}), true);
    EXPECT_EQ(Choose().volume, 60);
    // The volume is given only when it changes. The second pick in the same schedule gives no
    // volume, and no kSetVolume message is posted.
    EXPECT_EQ(Choose().volume, std::nullopt) << "nothing while the volume stays";
    EXPECT_TRUE(target.WithId(msg::kSetVolume).empty()) << "the pick sends nothing";
}

TEST_F(PlanSchedule, WeekWalkAcrossMidnightWithDayCodes) {
    // Monday only, 22:00 to 06:00; the day test uses the weekday of the moment.
    plan().SetstPlanPlay(MakePlan({{.id = "night",
                                    .day = "1",
                                    .start = "22:00:00",
                                    .end = "06:00:00",
                                    .items = Items({1})},
                                   {.id = "sunday",
                                    .day = "7",
                                    .start = "12:00:00",
                                    .end = "12:30:00",
                                    .items = Items({7})},
                                   {.id = "never", .day = "8", .items = Items({8})}}),
                         true);
    int plays = 0;
    // Every half hour from the Sunday before kMonday through the following Sunday is checked
    // against a hand-computed expectation.
    for (int64_t t = kMonday - kDay; t < kMonday + 7 * kDay; t += 1800) {
        clock.SetSeconds(t);
        const std::tm lt = LocalTime(t);
        const int hms = lt.tm_hour * 10000 + lt.tm_min * 100;
        uint64_t expected = 0;
        // A moment counts as Monday when `tm_wday` is 1. Night play therefore covers Monday
        // 00:00-06:00 and Monday 22:00 onward, not Tuesday morning.
        if (lt.tm_wday == 1 && (hms >= 220000 || hms <= 60000)) {
            expected = 1;
        } else if (lt.tm_wday == 0 && hms >= 120000 && hms <= 123000) {
            expected = 7;
        }
        const PlanPick p = Choose();
        ASSERT_EQ(p.id, expected) << "at " << t;
        ASSERT_EQ(plan().IsPlanTimeNow(), expected != 0) << "at " << t;
        plays += expected != 0 ? 1 : 0;
    }
    EXPECT_EQ(plays, 13 + 4 + 2 + 2);  // Monday 00:00-06:00, 22:00-23:30; two Sundays
}

TEST_F(PlanSchedule, DatesAndIncompleteSchedules) {
    struct Case {
        const char* what;
        std::string start;
        std::string end;
        uint64_t expected;
    };
    // "within" plays only if the clock's date is 2024-01-01, since the range is that single day.
    // "start only" gives 0 because a start date without an end is refused.
    for (const Case& c : std::vector<Case>{{"no dates", "", "", 10},
                                           {"start only", "2020-01-01", "", 0},
                                           {"no start, past end", "", "2020-01-01", 10},
                                           {"within", "2024-01-01", "2024-01-01", 10},
                                           {"expired", "2023-01-01", "2023-12-31", 0}}) {
        STPlanModel m = MakePlan({{.id = "1", .items = Items({10})}});
        m.startDate = c.start;
        m.endDate = c.end;
        plan().SetstPlanPlay(m, true);
        EXPECT_EQ(ChooseIds(1)[0], c.expected) << c.what;
    }
    // A third schedule without times or volume is skipped, the others play.
    STPlanModel m =
        MakePlan({{.id = "A", .start = "00:00:00", .end = "09:00:00", .items = Items({10})},
                  {.id = "B", .start = "09:00:01", .end = "23:59:59", .items = Items({20})},
                  {.id = "C", .items = Items({30})}});
    // The arrays now have 3, 2 and 1 entries, so only schedule A is complete.
    m.startTimes.pop_back();
    m.volumes.resize(1);
    plan().SetstPlanPlay(m, true);
    clock.SetSeconds(At(kMonday, 8, 0));
    EXPECT_EQ(ChooseIds(1)[0], 10U);
    clock.SetSeconds(At(kMonday, 12, 0));
    EXPECT_EQ(ChooseIds(1)[0], 0U) << "B has no volume entry, C no times";
}

TEST_F(PlanSchedule, MissingMediaPlaysFromTheNetworkAndIsQueued) {
    STMusicInfo remote = Item(40);
    // Only the cached item has a file under KOVAVideo, named after the last part of its url.
    remote.musicUrl = "http://127.0.0.1:1/media/remote%20song.mp3";
    STMusicInfo cached = Item(41);
    cached.musicUrl = "http://127.0.0.1:1/media/cached.mp3";
    dir.Write("KOVAVideo/cached.mp3", "x");
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = {remote, cached}}}), true);
    // The item that is not cached plays from its url, is queued once at normal priority, and is
    // reported as played online.
    const PlanPick p = Choose();
    EXPECT_TRUE(p.path.empty());
    EXPECT_EQ(p.url, remote.musicUrl);
    const auto queue = hub->QueueSnapshot();
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_EQ(queue[0].url, remote.musicUrl);
    EXPECT_FALSE(queue[0].priority);
    const auto r = plan().PlayReports().Take();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->playOnline);

    // One second later, order mode moves to item 41, whose local file is used with no url.
    clock.SetSeconds(clock.NowSeconds() + 1);
    const PlanPick c = Choose();
    EXPECT_EQ(c.path, dir.str() + "KOVAVideo/cached.mp3");
    EXPECT_TRUE(c.url.empty());
}

TEST_F(PlanSchedule, ViewerListAndDisablingInASlot) {
    auto items = Items({10, 11, 12});
    items.push_back(Item(13, "Tag_VantorTG"));
    plan().SetstPlanPlay(
        MakePlan({{.id = "5", .day = "7", .start = "08:00:00", .end = "09:30:00", .items = items}}),
        true);
    const auto row = [](uint64_t id) {
        return PlanListRow{"Song " + std::to_string(id),           id, 7, "08:00:00", "09:30:00",
                           "/music/" + std::to_string(id) + ".mp3"};
    };
    // Each row carries the name, id, day code 7, the slot times and the url. Marker item 13 is
    // left out.
    EXPECT_EQ(plan().GetListPlay(), (std::vector<PlanListRow>{row(10), row(11), row(12)}))
        << "markers are not listed";
    EXPECT_TRUE(plan().CanDisableInSlot("08:00-09:30"));
    plan().SetMusicStatus(10, 1);
    EXPECT_TRUE(plan().CanDisableInSlot("08:00-09:30"));
    plan().SetMusicStatus(11, 1);
    // With 10 and 11 disabled, only 12 remains in the slot, so no further item can be disabled
    // there. A slot the plan does not use is not limited.
    EXPECT_FALSE(plan().CanDisableInSlot("08:00-09:30")) << "one eligible item must remain";
    EXPECT_TRUE(plan().CanDisableInSlot("10:00-11:00"));
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

TEST_F(PlanSchedule, SongSheetReplacesEveryListAndLookupsSeeTheNewLists) {
    // Schedule C has no list and plays nothing. Lookups by id and the url list see only A's and
    // B's items, in schedule order.
    plan().SetstPlanPlay(MakePlan({{.id = "A", .items = Items({1, 2})},
                                   {.id = "B", .items = Items({3})},
                                   {.id = "C", .withList = false}}),
                         false);
    STMusicInfo found;
    ASSERT_TRUE(plan().FindMusicById(3, found));
    EXPECT_EQ(found.musicUrl, "/music/3.mp3");
    std::vector<std::string> urls;
    plan().GetPlayListMusicUrl(urls);
    EXPECT_EQ(urls, (std::vector<std::string>{"/music/1.mp3", "/music/2.mp3", "/music/3.mp3"}));

    for (int i = 0; i < 5; ++i) {
        plan().CountSongFinished();
    }
    // Each schedule key, C included, now holds 8 and 9. The finished count goes back to 0, and the
    // old item 3 can no longer be found.
    plan().ReplaceAllLists(Items({8, 9}));
    EXPECT_EQ(plan().SongsFinished(), 0) << "a replacement is an install with reset";
    EXPECT_FALSE(plan().FindMusicById(3, found));
    STPlanModel copy;
    plan().CopyPlanModel(copy);
    ASSERT_EQ(copy.scheduleLists.size(), 3U);
    for (const auto& [key, list] : copy.scheduleLists) {
        ASSERT_EQ(list.size(), 2U) << key;
        EXPECT_EQ(list[1].id, 9U) << key;
    }
    // Order mode starts again from the new list's first item.
    EXPECT_EQ(ChooseIds(3), (Ids{8, 9, 8}));
}

}  // namespace
}  // namespace kova::test
