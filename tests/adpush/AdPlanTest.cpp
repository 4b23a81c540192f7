/*
 * Tests CAdPlan, the ad plan held by a CKOVAData hub. The AdPlanTest fixture installs documents
 * built by AdDoc under a fake clock and plays a simulated player: Tick reports the fixture's
 * player state, Choose asks for an ad, and EndItem ends the current item, so a test can trace
 * which ad plays after which song count or minute. AdPlanServiceTest instead fetches plans from a
 * simulated cloud service and checks the receipt, the saved AdPlan.ini, the queued downloads and
 * the reload by a second hub on the same folder. One plain test parses the parallel arrays of a
 * plan directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "AdPushSupport.h"
#include "terminal/model/Messages.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPush.h"

namespace kova {
namespace {

// One schedule, with one value for each of AdDoc's nine arrays in the same order; ids, names and
// urls are ';'-separated lists that pair up item by item.
struct Sched {
    std::string id, day, model, start, end, num, ids, names, urls;
};

// An ad plan document as the service sends it.
Json::Value AdDoc(const std::vector<Sched>& list, const std::string& startDate = "",
                  const std::string& endDate = "") {
    Json::Value data(Json::objectValue);
    data["id"] = 7;
    data["name"] = "ads";
    data["startDate"] = startDate;
    data["endDate"] = endDate;
    // The pointer list in the loop below must keep this order, because index k pairs each key with
    // one Sched field.
    const char* keys[] = {"scheIds",   "cycleTypes", "playModels",  "startTimes", "endTimes",
                          "musicNums", "adinfoIds",  "adinfoNames", "adUrls"};
    for (const char* k : keys) {
        data[k] = Json::Value(Json::arrayValue);
    }
    for (const Sched& s : list) {
        const std::string* v[] = {&s.id,  &s.day, &s.model, &s.start, &s.end,
                                  &s.num, &s.ids, &s.names, &s.urls};
        // Nine is the length of both keys and v, so every array gains exactly one entry per
        // schedule and the arrays stay aligned.
        for (size_t k = 0; k < 9; ++k) {
            data[keys[k]].append(*v[k]);
        }
    }
    Json::Value doc(Json::objectValue);
    // The text "1" is one of the result codes that installs; ResultCodeOneAsTextOrNumberInstalls
    // tries the others.
    doc["resultcode"] = "1";
    doc["data"] = data;
    return doc;
}

class AdPlanTest : public ::testing::Test {
  protected:
    // Every test starts on Wednesday at 10:00 with three one-byte files under ads/, so the local
    // ads resolve to files. The weekday, hour and date cases in PlansThatInsertNothing depend on
    // this moment.
    void SetUp() override {
        t0 = test::LocalSeconds(2024, 5, 15, 10, 0);  // a Wednesday
        clock.SetSeconds(t0);
        hub = test::MakeClockHub(dir, clock, 0, &target);
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            dir.Write(std::string("ads/") + name, "x");
        }
    }
    CAdPlan& ad() { return hub->AdPlan(); }
    std::string Url(const char* name) const { return dir.str() + "ads/" + name; }
    // One schedule all day every day with the three local ads.
    Sched AllDay(const std::string& model, const std::string& n) const {
        // Ids 11, 12 and 13 pair with names A, B and C and with the three files by position, so
        // the status tests refer to B as "12".
        return {"1",        "0",        model,
                "00:00:00", "23:59:59", n,
                "11;12;13", "A;B;C",    Url("a.mp3") + ";" + Url("b.mp3") + ";" + Url("c.mp3")};
    }
    // Tests with several cases call this again for each case, so each case runs against its own
    // document.
    void Install(const Json::Value& doc) { ASSERT_TRUE(ad().InstallAdPlanDocument(0, 1, doc)); }
    void AllPlay(bool on) {
        Json::Value cfg = hub->GetConfig();
        // With "aplanallplay" on, one trigger plays the whole block of ads instead of only the
        // next ad in turn.
        cfg["aplanallplay"] = on;
        hub->WriteConfig(cfg);
    }

    // A player that asks the ad plan as the arbitration does and otherwise plays songs.
    AdTick Tick() const {
        AdTick t;
        t.terminalId = 100001;
        t.currentSource = source;
        t.playerState = state;
        t.planSongsFinished = songs;
        t.lastAdEndTime = lastAdEnd;
        t.now = clock.NowSeconds();
        t.cutPending = cut;
        t.adSync = adSync;
        t.duckMode = duckMode;
        return t;
    }
    // Returns true only when an ad was picked, and records it as name@count, for example "A@3".
    // With no ad and an ended player it starts the next plan song; a plan song that is still
    // playing goes on.
    bool Choose() {
        const AdPick p = ad().ReadMusicPlay(Tick());
        if (!p.Empty()) {
            source = ItemSource::Ad;
            state = PlayState::Playing;
            played.push_back(p.name + "@" + std::to_string(songs));
            return true;
        }
        if (state == PlayState::Ended) {
            source = ItemSource::Plan;
            state = PlayState::Playing;
        }
        return false;
    }
    // Only plan songs raise the count, so ads between songs never count. Only the end of an ad
    // under model "3" moves lastAdEnd, which is the point the minutes rule measures from.
    void EndItem() {
        if (source == ItemSource::Plan) {
            ++songs;
        }
        if (source == ItemSource::Ad && ad().AdPlayModel() == "3") {
            lastAdEnd = clock.NowSeconds();
        }
        state = PlayState::Ended;
    }
    // Ends items until n more plan songs have played to their end.
    void PlaySongs(uint32_t n) {
        // Each outer pass ends the current item, which is a plan song so the count rises, and then
        // asks for an ad. Every picked ad is ended at once and the plan asked again, so a whole
        // block plays between two songs and the loop leaves a plan song playing.
        const uint32_t target = songs + n;
        while (songs < target) {
            EndItem();
            while (Choose() && state == PlayState::Playing && source == ItemSource::Ad) {
                EndItem();  // ads of a block end one after the other
            }
        }
    }

    test::TempDir dir;
    test::FakeClock clock;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
    int64_t t0 = 0;
    // The ad-sync helper as the player would say.
    bool adSync = false;
    // AdEnded lets the ad plan choose; AdSyncPreAnnouncesTheDuckInThePick shows StaysDucked
    // holding it back.
    DuckMode duckMode = DuckMode::AdEnded;
    ItemSource source = ItemSource::Plan;
    PlayState state = PlayState::Ended;
    uint32_t songs = 0;
    // The minutes rule measures from this time; tests that use it set it first.
    int64_t lastAdEnd = 0;
    // Stands for a cut that the plan has not yet taken; while it is set, ReadMusicPlay returns no
    // ad.
    bool cut = false;
    std::vector<std::string> played;
};

TEST_F(AdPlanTest, SongCountAfterEveryThirdSongOnePerTriggerOrWholeBlock) {
    struct Case {
        bool allPlay;
        std::vector<std::string> expected;
    };
    // With N at 3, ten songs reach the due counts 3, 6 and 9. Without all-play each trigger plays
    // the next ad in turn; with it, all three play in order.
    const Case cases[] = {
        {false, {"A@3", "B@6", "C@9"}},
        {true, {"A@3", "B@3", "C@3", "A@6", "B@6", "C@6", "A@9", "B@9", "C@9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allPlay);
        AllPlay(c.allPlay);
        Install(AdDoc({AllDay("1", "3")}));
        // Fixture state carries over from the previous case, so it is reset before each case.
        songs = 0;
        played.clear();
        source = ItemSource::Plan;
        state = PlayState::Playing;
        PlaySongs(10);
        EXPECT_EQ(played, c.expected);
    }
}

TEST_F(AdPlanTest, PeekForetellsEachRulesChoiceWithoutTakingIt) {
    struct Case {
        std::string model, n;
        bool allPlay;
    };
    const Case cases[] = {
        {"1", "2", false}, {"1", "2", true}, {"2", "0", false}, {"3", "1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + (c.allPlay ? " all" : ""));
        AllPlay(c.allPlay);
        Install(AdDoc({AllDay(c.model, c.n)}));
        ad().SetAdStatus("12", 1);  // B is passed over by both
        songs = 0;
        source = ItemSource::Plan;
        state = PlayState::Ended;
        // Starts the minutes rule's measure at this step's time.
        lastAdEnd = clock.NowSeconds();
        int ads = 0;
        for (int step = 0; step < 24; ++step) {
            // Peeking comes first and must not consume the choice: the ReadMusicPlay that follows
            // has to return the same path.
            const std::optional<AdPick> peek = ad().PeekAd(Tick());
            // While adSync is off a peek always has a value, even when no ad is due; in that case
            // it holds an empty pick that matches the empty ReadMusicPlay.
            ASSERT_TRUE(peek.has_value());
            const AdPick pick = ad().ReadMusicPlay(Tick());
            EXPECT_EQ(peek->path, pick.path) << "step " << step;
            EXPECT_NE(pick.name, "B");
            if (!pick.Empty()) {
                ++ads;
                source = ItemSource::Ad;
                state = PlayState::Playing;
            } else if (state == PlayState::Ended) {
                source = ItemSource::Plan;
                state = PlayState::Playing;
            }
            // Twenty-four steps of 25 s cover 600 s, which is enough for at least four ads under
            // each model tried here.
            clock.SetSeconds(clock.NowSeconds() + 25);
            EndItem();
        }
        EXPECT_GE(ads, 4);
    }
    // Ads the helper plays leave the music going: nothing to foretell.
    adSync = true;
    // A missing value differs from an empty pick: it means there is nothing to foretell, not that
    // no ad is due.
    EXPECT_FALSE(ad().PeekAd(Tick()).has_value());
}

TEST_F(AdPlanTest, CutSongsDoNotCountAndAPendingCutSuppressesAds) {
    Install(AdDoc({AllDay("1", "3")}));
    source = ItemSource::Plan;
    state = PlayState::Playing;
    PlaySongs(2);
    // The third song is cut: the stop leaves the count at 2 and the pending
    // cut keeps the ads away until the plan has taken it.
    cut = true;
    // The song is marked ended without EndItem, so the count stays at 2.
    state = PlayState::Ended;
    EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty());
    cut = false;
    source = ItemSource::Plan;
    state = PlayState::Playing;
    // The first song of this call brings the count to 3 and plays A.
    PlaySongs(1);
    EXPECT_EQ(played, std::vector<std::string>{"A@3"});
    // Even at a due count, a cut pending on that tick suppresses the ad.
    played.clear();
    PlaySongs(2);
    // PlaySongs(2) raises the count to 5 with a song playing; EndItem then makes it 6 and ends it,
    // a due count.
    EndItem();
    cut = true;
    EXPECT_EQ(songs, 6U);
    EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty());
    cut = false;
    // Once the cut is gone, the same tick plays the due ad.
    EXPECT_FALSE(ad().ReadMusicPlay(Tick()).Empty());
}

TEST_F(AdPlanTest, NewPlanResetsTheCountAndAFailedOpenDoesNotRepeatTheAd) {
    Install(AdDoc({AllDay("1", "3")}));
    source = ItemSource::Plan;
    state = PlayState::Playing;
    PlaySongs(3);
    ASSERT_EQ(played, std::vector<std::string>{"A@3"});
    // The ad ended, the next plan item failed to open: still count 3.
    ASSERT_EQ(source, ItemSource::Plan);
    state = PlayState::Ended;
    // Count 3 has already had its ad, so asking again at that count gives none.
    EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty());
    // A new plan resets the count; ads come after its third song again.
    songs = 0;
    state = PlayState::Playing;
    // The played list is not cleared, so the earlier A@3 comes first; the new plan's third song
    // plays B, the next in turn.
    PlaySongs(4);
    EXPECT_EQ(played, (std::vector<std::string>{"A@3", "B@3"}));
}

TEST_F(AdPlanTest, MinutesRuleIsDueEveryThirtyMinutesAndInterruptsTheSong) {
    Install(AdDoc({AllDay("3", "30")}));
    lastAdEnd = t0;  // start-up
    source = ItemSource::Plan;
    state = PlayState::Playing;  // a long song plays throughout
    std::vector<int64_t> adMinutes;
    int64_t adStarted = 0;
    // Ticks come every 10 s for 100 minutes, and each ad ends 20 s after it starts. After the ad
    // at 1800 s ends at 1820 s the next is due at 3620 s (minute 60), and then at 5440 s (minute
    // 90). The ad that ends at 5460 s would next be due at 7260 s, after the loop.
    for (int64_t s = 0; s <= int64_t{100} * 60; s += 10) {
        clock.SetSeconds(t0 + s);
        if (source == ItemSource::Ad && clock.NowSeconds() - adStarted >= 20) {
            EndItem();
        }
        const AdPick p = ad().ReadMusicPlay(Tick());
        if (!p.Empty()) {
            // At minute 30 the ad is picked while the plan song is still playing, so the minutes
            // rule cuts into the song.
            EXPECT_TRUE(source == ItemSource::Plan || state == PlayState::Ended)
                << "an ad never cuts another ad";
            adMinutes.push_back(s / 60);
            adStarted = clock.NowSeconds();
            source = ItemSource::Ad;
            state = PlayState::Playing;
        } else if (state == PlayState::Ended) {
            source = ItemSource::Plan;
            state = PlayState::Playing;
        }
    }
    EXPECT_EQ(adMinutes, (std::vector<int64_t>{30, 60, 90}));
}

TEST_F(AdPlanTest, ContinuousPlaysTheListInTurnAndNeverRestartsAPlayingAd) {
    Install(AdDoc({AllDay("2", "0")}));
    source = ItemSource::Plan;
    state = PlayState::Playing;
    std::vector<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const AdPick p = ad().ReadMusicPlay(Tick());
        ASSERT_FALSE(p.Empty());
        names.push_back(p.name);
        source = ItemSource::Ad;
        // While an ad opens, plays or is paused, the continuous model returns no pick, so it never
        // restarts the ad. Only Ended lets the next ad come.
        for (const PlayState st : {PlayState::Opening, PlayState::Playing, PlayState::Paused}) {
            state = st;
            EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty()) << "state " << ToInt(st);
        }
        state = PlayState::Ended;
    }
    // Five picks wrap around the three-ad list.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "A", "B"}));
}

TEST_F(AdPlanTest, PlansThatInsertNothing) {
    const std::string urls = Url("a.mp3") + ";" + Url("b.mp3");
    struct Case {
        const char* what;
        std::vector<Sched> schedules;
        std::string startDate, endDate;
    };
    // Each case breaks one condition of a plan that would otherwise insert: day "1" is not the
    // fixture's Wednesday, 11:00 to 12:00 leaves out 10:00, and the June dates leave out May 15.
    const Case cases[] = {
        {"two ids, three names",
         {{"1", "0", "2", "00:00:00", "23:59:59", "0", "1;2", "A;B;C", urls}}},
        {"zero N by songs", {{"1", "0", "1", "00:00:00", "23:59:59", "0", "1;2", "A;B", urls}}},
        {"unreadable N by songs",
         {{"1", "0", "1", "00:00:00", "23:59:59", "x", "1;2", "A;B", urls}}},
        {"zero N by minutes", {{"1", "0", "3", "00:00:00", "23:59:59", "0", "1;2", "A;B", urls}}},
        {"another weekday", {{"1", "1", "2", "00:00:00", "23:59:59", "0", "1;2", "A;B", urls}}},
        {"outside the hours", {{"1", "0", "2", "11:00:00", "12:00:00", "0", "1;2", "A;B", urls}}},
        {"unknown model", {{"1", "0", "4", "00:00:00", "23:59:59", "1", "1;2", "A;B", urls}}},
        {"outside the dates",
         {{"1", "0", "2", "00:00:00", "23:59:59", "0", "1;2", "A;B", urls}},
         "2024-06-01",
         "2024-06-30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Install(AdDoc(c.schedules, c.startDate, c.endDate));
        // Every tick of a day's minute, at song ends with every count, and long after the last ad.
        for (uint32_t n = 0; n <= 6; ++n) {
            songs = n;
            source = ItemSource::Plan;
            state = PlayState::Ended;
            // One hour since the last ad, so a valid minutes rule would be due.
            lastAdEnd = t0 - int64_t{3600};
            EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty()) << "count " << n;
        }
    }
    // The same plan inside its dates and on its day does insert.
    Install(AdDoc({{"1", "3", "2", "00:00:00", "23:59:59", "0", "1;2", "A;B", urls}}, "2024-05-01",
                  "2024-05-31"));
    EXPECT_FALSE(ad().ReadMusicPlay(Tick()).Empty());
}

TEST_F(AdPlanTest, DisabledAdsNeverPlay) {
    Install(AdDoc({AllDay("2", "0")}));
    // With B disabled, the continuous model skips it: A, C, A, C.
    ad().SetAdStatus("12", 1);
    std::vector<std::string> names(4);
    for (std::string& name : names) {
        name = ad().ReadMusicPlay(Tick()).name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "A", "C"}));
    ad().SetAdStatus("11", 1);
    ad().SetAdStatus("13", 1);
    // With all three ads disabled, nothing plays.
    EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty());
    // The viewer's change is kept, ascending, status 1 only; and it stops the ad playing.
    ad().SetAdStatus("13", 0);
    Json::Value file;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "AdPlanStatus.ini", file));
    // After 13 is set back to 0, only 11 and 12 remain in the file.
    EXPECT_EQ(CompactJson(file),
              R"({"data":[{"adinfoId":"11","value":1},{"adinfoId":"12","value":1}]})");
    const auto updates = target.WithId(msg::kUpdatePlan);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().wParam, 2);
    EXPECT_EQ(updates.back().lParam, 1);
}

TEST_F(AdPlanTest, ChosenAdFillsRecordReportAndModelAndMissingFilesPlayFromTheNetwork) {
    Install(AdDoc({{"5", "0", "2", "00:00:00", "23:59:59", "0", "42;43", "Net;Gone",
                    "http://127.0.0.1:1/media/net.mp3;nofile"}}));
    const AdPick p = ad().ReadMusicPlay(Tick());
    // An empty path with a URL means the ad plays from the network; the one queued entry is its
    // priority download.
    EXPECT_TRUE(p.path.empty());
    EXPECT_EQ(p.url, "http://127.0.0.1:1/media/net.mp3");
    EXPECT_EQ(p.id, 42);
    EXPECT_EQ(p.type, "2");
    EXPECT_EQ(p.position, 1);
    EXPECT_EQ(p.playModel, "2");
    EXPECT_EQ(ad().AdPlayModel(), "2");
    EXPECT_EQ(ad().CurrentAdName(), "Net");
    const auto queue = hub->QueueSnapshot();
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_TRUE(queue[0].priority);
    // Filed when the ad plays, not when it is chosen.
    EXPECT_FALSE(ad().PlayReports().Take().has_value());
    // Confirming with the ad's id and the current time releases exactly one report.
    ASSERT_TRUE(ad().PlayReports().Confirm(42, Tick().now));
    const auto report = ad().PlayReports().Take();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->dataId, 42);
    EXPECT_EQ(report->dataType, 2);
    EXPECT_EQ(report->playType, 0);
    EXPECT_TRUE(report->playOnline);
    // An ad without a file name is dropped; the list then starts over.
    source = ItemSource::Ad;
    state = PlayState::Ended;
    // Gone's turn comes after Net ends and gives no pick.
    EXPECT_TRUE(ad().ReadMusicPlay(Tick()).Empty());
    EXPECT_EQ(ad().ReadMusicPlay(Tick()).name, "Net");
}

// A 0-byte file or a folder at the cache path is no cached item: the ad and
// the pushed item play from the network and are fetched again.
TEST_F(AdPlanTest, OnlyAWholeFileInTheCacheCountsForAdsAndPushedItems) {
    const std::string adUrl = "http://127.0.0.1:1/media/ad.mp3";
    const std::string pushUrl = "http://127.0.0.1:1/media/pushed.mp3";
    Install(AdDoc({{"5", "0", "2", "00:00:00", "23:59:59", "0", "42", "Ad", adUrl}}));
    const std::string folder = hub->GetSaveFolder() + "/";
    ASSERT_EQ(folder, dir.str() + "KOVAVideo/");
    enum class File { Missing, Empty, Folder, Whole };
    for (const File f : {File::Missing, File::Empty, File::Folder, File::Whole}) {
        SCOPED_TRACE(static_cast<int>(f));
        const bool cached = f == File::Whole;
        // Both cache entries are given the same state in each pass.
        for (const std::string name : {"KOVAVideo/ad.mp3", "KOVAVideo/pushed.mp3"}) {
            std::filesystem::remove_all(dir.path() / name);
            if (f == File::Empty || f == File::Whole) {
                dir.Write(name, f == File::Whole ? "data" : "");
            } else if (f == File::Folder) {
                std::filesystem::create_directories(dir.path() / name);
            }
        }
        // Drops the downloads queued in the previous pass, so QueueLength counts only this pass.
        hub->RemoveDownLoad(adUrl);
        hub->RemoveDownLoad(pushUrl);

        const AdPick a = ad().ReadMusicPlay(Tick());
        EXPECT_EQ(a.path, cached ? folder + "ad.mp3" : "");
        EXPECT_EQ(a.url, cached ? "" : adUrl);
        hub->Push().AddVodInfo({1, "1", 1, "Pushed", pushUrl}, true);
        const PushPick p = hub->Push().GetPushPlayItem(
            {100001, ItemSource::Plan, PlayState::Ended, clock.NowSeconds()});
        EXPECT_EQ(p.path, cached ? folder + "pushed.mp3" : "");
        EXPECT_EQ(p.url, cached ? "" : pushUrl);
        // Without a whole file, the ad and the pushed item each queue one download again, two in
        // all.
        EXPECT_EQ(hub->QueueLength(), cached ? 0U : 2U) << "fetched again";
    }
}

// The pick says what must happen and waits for nothing: the player ducks.
TEST_F(AdPlanTest, AdSyncPreAnnouncesTheDuckInThePick) {
    adSync = true;
    Install(AdDoc({AllDay("2", "0")}));
    AdPick p = ad().ReadMusicPlay(Tick());
    EXPECT_EQ(p.name, "A");  // the queue now holds B and C
    EXPECT_FALSE(p.duckSoon) << "nothing queued yet to announce";
    duckMode = DuckMode::StaysDucked;  // the helper plays A: nothing is announced or chosen
    p = ad().ReadMusicPlay(Tick());
    EXPECT_TRUE(p.Empty());
    EXPECT_FALSE(p.duckSoon);
    duckMode = DuckMode::AdEnded;
    // Once A is over, B comes with duckSoon set, because a queued ad now exists to announce.
    p = ad().ReadMusicPlay(Tick());
    EXPECT_EQ(p.name, "B");
    EXPECT_TRUE(p.duckSoon);
    AdTick moving = Tick();
    moving.duckMoving = true;  // a ramp runs: no second announcement
    EXPECT_FALSE(ad().ReadMusicPlay(moving).duckSoon);
    EXPECT_TRUE(target.WithId(msg::kDuck).empty()) << "the ad plan sends nothing";
}

TEST_F(AdPlanTest, ViewerRowsCarryEachAdsScheduleAndTheCleanerGetsEveryUrl) {
    Sched one = AllDay("1", "3");
    Sched two = {"2", "7", "3", "08:00:00", "09:00:00", "15", "21", "D", Url("a.mp3")};
    // Both schedules share the plan's dates, which each row repeats.
    Install(AdDoc({one, two}, "2024-01-01", "2024-12-31"));
    const std::vector<AdPlanRow> rows = ad().GetListPlay();
    const auto row = [](const char* id, const char* name, int64_t day, const char* start,
                        const char* end, const char* model, const char* num) {
        return AdPlanRow{id, name, "2024-01-01", "2024-12-31", day, start, end, model, num};
    };
    // There is one row per ad, expanded from each schedule in order and carrying that schedule's
    // day, hours, model and N.
    EXPECT_EQ(rows, (std::vector<AdPlanRow>{
                        row("11", "A", 0, "00:00:00", "23:59:59", "1", "3"),
                        row("12", "B", 0, "00:00:00", "23:59:59", "1", "3"),
                        row("13", "C", 0, "00:00:00", "23:59:59", "1", "3"),
                        row("21", "D", 7, "08:00:00", "09:00:00", "3", "15"),
                    }));
    std::vector<std::string> urls;
    ad().GetPlayListMusicUrl(urls);
    // There is one URL per ad in row order, so a.mp3 appears twice because two ads use it.
    EXPECT_EQ(urls,
              (std::vector<std::string>{Url("a.mp3"), Url("b.mp3"), Url("c.mp3"), Url("a.mp3")}));
}

TEST(AdPlanModelTest, ListsAreBuiltOnlyFromAlignedArrays) {
    Json::Value data;
    data["scheIds"] = test::Texts({"1", "2", "1"});
    // "c;" splits into two ids, "c" and an empty one, against the single name "C".
    data["adinfoIds"] = test::Texts({"a;b", "c;", "z"});
    data["adinfoNames"] = test::Texts({"A;B", "C", "Z"});
    data["adUrls"] = test::Texts({"u1;u2", "u3;", "uz"});
    STAdplanModel m;
    ASSERT_TRUE(jsonToSTAdplanModel(data, m));
    ASSERT_EQ(m.adLists.size(), 2U);
    ASSERT_EQ(m.adLists["1"].size(), 2U) << "an existing key keeps its first list";
    EXPECT_EQ(m.adLists["1"][1].adUrl, "u2");
    EXPECT_EQ(m.adLists["1"][1].index, 1);
    EXPECT_TRUE(m.adLists["2"].empty()) << "\"c;\" is two ids against one name";
    // adUrls is now shorter than scheIds, so no list is built; reusing m also shows that the
    // earlier lists are cleared.
    data["adUrls"] = test::Texts({"u1;u2", "u3"});
    ASSERT_TRUE(jsonToSTAdplanModel(data, m));
    EXPECT_TRUE(m.adLists.empty());
    data["id"] = "7";
    EXPECT_FALSE(jsonToSTAdplanModel(data, m)) << "a text where a number belongs";
}

// --- against the simulated service ---------------------------------------------------

class AdPlanServiceTest : public ::testing::Test {
  protected:
    // The simulator must be running. The terminal is enrolled with id 100001, which the receipt
    // later carries.
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        test::WriteEnrolled(dir);
        clock.SetSeconds(test::LocalSeconds(2024, 5, 15, 10, 0));
        hub = test::MakeClockHub(dir, clock, sim.port(), &target);
        hub->ReadRegedit();
        hub->UpdateStatus([](TerminalStatus& st) { st.terminalId = 100001; });
    }
    CAdPlan& ad() { return hub->AdPlan(); }

    test::CloudSim sim;
    test::TempDir dir;
    test::FakeClock clock;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
};

TEST_F(AdPlanServiceTest, FetchInstallsSavesReportsAndQueuesDownloads) {
    // Fetches plan 2001 with update time 1700000000; both numbers must come back in the saved
    // state and the receipt.
    ASSERT_TRUE(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000));
    const auto model = ad().Model();
    EXPECT_EQ(model->id, 2001U);
    ASSERT_EQ(model->adLists.at("6001").size(), 2U);
    EXPECT_EQ(model->adLists.at("6001")[1].adinfoName, "Ad Two");
    EXPECT_EQ(ad().AdplanId(), 2001);
    EXPECT_EQ(hub->GetSavedState().adUpdateTime, 1700000000);
    const auto receipts = sim.Requests("/api/terminal/reportadplan");
    ASSERT_EQ(receipts.size(), 1U);
    EXPECT_EQ(receipts[0].form["id"].asString(), "100001");
    EXPECT_EQ(receipts[0].form["adplanId"].asString(), "2001");
    EXPECT_EQ(receipts[0].form["adUpdateTime"].asString(), "1700000000");
    const auto queue = hub->QueueSnapshot();
    ASSERT_EQ(queue.size(), 2U);
    EXPECT_TRUE(queue[0].priority && queue[1].priority);
    Json::Value saved;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "AdPlan.ini", saved));
    EXPECT_EQ(saved["data"]["name"].asString(), "Demo ads");
    const auto updates = target.WithId(msg::kUpdatePlan);
    ASSERT_FALSE(updates.empty());
    // After a fetch the message carries lParam 1; a reload from the file sends 0 instead.
    EXPECT_EQ(updates.back().wParam, 2);
    EXPECT_EQ(updates.back().lParam, 1);

    // A refused fetch keeps the ad plan; a restart reloads it from the file.
    EXPECT_FALSE(ad().FetchPlan(PlanFetch::Changed, 2999, 5));
    EXPECT_EQ(ad().Model()->id, 2001U);
    // A second hub on the same folder stands for a restart.
    auto again = test::MakeClockHub(dir, clock, sim.port(), &target);
    again->ReadRegedit();
    EXPECT_TRUE(again->AdPlan().ReadAdPlanSaveFile());
    EXPECT_EQ(again->AdPlan().Model()->adLists.at("6001").size(), 2U);
    EXPECT_EQ(target.WithId(msg::kUpdatePlan).back().lParam, 0);
}

// The number 1 is success as much as the text "1", also when AdPlan.ini,
// which keeps the whole reply, is read again after a restart.
TEST_F(AdPlanServiceTest, ResultCodeOneAsTextOrNumberInstalls) {
    // The simulator's stored plan 2001 as compact text, placed after each result code under test.
    const std::string data = CompactJson(sim.World()["adplans"]["2001"]);
    struct Case {
        const char* code;  // JSON text; nullptr = member absent
        bool installs;
    };
    for (const Case& c : std::vector<Case>{{R"("1")", true},
                                           {"1", true},
                                           {"1.0", true},
                                           {R"("0")", false},
                                           {"0", false},
                                           {nullptr, false},
                                           {"null", false},
                                           {R"({"v":1})", false}}) {
        const std::string label = c.code != nullptr ? c.code : "absent";
        // With no code given, the member is left out of the reply entirely.
        const std::string code =
            c.code != nullptr ? std::string(R"("resultcode":)") + c.code + "," : "";
        Json::Value w = sim.World();
        std::string reply = "{" + code;
        reply += R"("message":"","data":)";
        reply += data;
        reply += "}";
        w["replies"]["/api/terminal/adplan"] = reply;
        ASSERT_TRUE(sim.SetWorld(w));
        // The file is removed so that the reload can succeed only from this case's own write.
        std::filesystem::remove(dir.path() / "AdPlan.ini");

        EXPECT_EQ(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000), c.installs) << label;
        if (c.installs) {
            auto again = test::MakeClockHub(dir, clock, sim.port(), &target);
            again->ReadRegedit();
            EXPECT_TRUE(again->AdPlan().ReadAdPlanSaveFile());
            EXPECT_EQ(again->AdPlan().Model()->adLists.count("6001"), 1U) << label;
        }
    }
}

// An ad plan whose file is larger than 10 MiB (many ads with long locations)
// reads back whole after a restart.
TEST_F(AdPlanTest, AnAdPlanFileOverTenMiBReadsBackWhole) {
    constexpr int kAds = 30000;
    std::string ids;
    std::string names;
    std::string urls;
    for (int i = 1; i <= kAds; ++i) {
        const char* sep = i == 1 ? "" : ";";
        ids += sep + std::to_string(i);
        names += sep + ("Ad " + std::to_string(i));
        // Each URL has 15 + 340 + digits + 4, or 360 to 364, characters, so 30000 of them make
        // about 10.9 million bytes, more than 10 MiB (10,485,760).
        urls += sep + ("http://h/media/" + std::string(340, 'u') + std::to_string(i) + ".mp3");
    }
    Install(AdDoc({{"1", "0", "2", "00:00:00", "23:59:59", "0", ids, names, urls}}));
    ASSERT_GT(std::filesystem::file_size(dir.path() / "AdPlan.ini"), 10U * 1024 * 1024);

    // A fresh hub on the same folder reads the large file back.
    auto again = test::MakeClockHub(dir, clock, 0, &target);
    again->AdPlan().WriteRegedit(0, 1);
    ASSERT_TRUE(again->AdPlan().ReadAdPlanSaveFile());
    const auto model = again->AdPlan().Model();
    ASSERT_EQ(model->adLists.count("1"), 1U);
    ASSERT_EQ(model->adLists.at("1").size(), static_cast<size_t>(kAds));
    EXPECT_EQ(model->adLists.at("1").back().adinfoName, "Ad 30000");
}

// "ClearTakeoff" forgets the operator's removals of both plans at once, not
// only their files: the switched-off items play again without a restart.
TEST_F(AdPlanServiceTest, ClearTakeoffForgetsTheRemovalsOfBothPlans) {
    ad().SetAdStatus("11", 1);
    hub->Plan().SetMusicStatus(7, 1);
    ASSERT_TRUE(dir.Exists("AdPlanStatus.ini"));
    ASSERT_TRUE(dir.Exists("PlanStatus.ini"));

    hub->Init();
    // The command returns the text before "&", here the shop name.
    EXPECT_EQ(hub->ShopNameCMD("Shop&popup:ClearTakeoff"), "Shop");
    EXPECT_FALSE(dir.Exists("AdPlanStatus.ini"));
    EXPECT_FALSE(dir.Exists("PlanStatus.ini"));
    EXPECT_EQ(ad().GetAdStatus("11"), 0);
    EXPECT_EQ(hub->Plan().GetMusicStatus(7), 0);
    // A removal made afterwards is the only one written.
    ad().SetAdStatus("12", 1);
    // The cleared removal of 11 is not written back.
    EXPECT_EQ(dir.Read("AdPlanStatus.ini").find("\"11\""), std::string::npos);
}

TEST_F(AdPlanServiceTest, ServiceWithoutAdPlanClearsItAndBadFilesAreSurvived) {
    ASSERT_TRUE(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000));
    EXPECT_FALSE(ad().IsAdPlanChanged(2001, 1700000000));
    EXPECT_TRUE(ad().IsAdPlanChanged(2002, 1700000000));
    // Plan id 0 clears the installed plan and records time 5 but reports no change, so nothing is
    // fetched.
    EXPECT_FALSE(ad().IsAdPlanChanged(0, 5));
    EXPECT_TRUE(ad().Model()->scheIds.empty());
    EXPECT_EQ(dir.Read("AdPlan.ini").substr(0, 4), "null");
    EXPECT_EQ(ad().AdUpdateTime(), 5);

    dir.Write("AdPlan.ini", "{\"resultcode\":\"1\",\"data\":{\"scheIds\":");
    // A truncated file still reads as success but leaves no schedules.
    EXPECT_TRUE(ad().ReadAdPlanSaveFile());
    EXPECT_TRUE(ad().Model()->scheIds.empty());
    std::filesystem::remove(dir.path() / "AdPlan.ini");
    EXPECT_FALSE(ad().ReadAdPlanSaveFile());
    EXPECT_EQ(ad().AdplanId(), 0);
    EXPECT_EQ(ad().AdUpdateTime(), 0) << "identifiers reset so that the service's plan is fetched";
}

// An ad plan whose file cannot be written plays from memory but is not
// recorded, so the next status fetches it again; fetching it again only
// tries the file, and once written it is recorded and reloads.
TEST_F(AdPlanServiceTest, AnAdPlanWhoseFileCannotBeWrittenIsNotRecordedAndIsFetchedAgain) {
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::function<void()> mend;
    };
    // Both faults stop the write: a folder stands where the file belongs, or the cap of 100 bytes
    // is smaller than the plan.
    const std::vector<Case> cases = {
        {"a folder in place of AdPlan.ini", [&] { dir.Write("AdPlan.ini/held", "x"); },
         [&] { std::filesystem::remove_all(dir.path() / "AdPlan.ini"); }},
        {"an ad plan over the size cap", [&] { ad().SetSaveFileCap(100); },
         [&] { ad().SetSaveFileCap(kMaxSaveFile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path() / "AdPlan.ini");
        // A fresh hub and cleared simulator requests for each case, so receipts and records do not
        // carry over from the case before.
        hub = test::MakeClockHub(dir, clock, sim.port(), &target);
        hub->ReadRegedit();
        hub->UpdateStatus([](TerminalStatus& st) { st.terminalId = 100001; });
        ASSERT_TRUE(sim.ClearRequests());
        c.fault();
        EXPECT_FALSE(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000));
        EXPECT_EQ(ad().Model()->id, 2001U) << "the new ad plan plays meanwhile";
        EXPECT_EQ(ad().AdplanId(), 0);
        EXPECT_EQ(hub->GetSavedState().adUpdateTime, 0);
        EXPECT_TRUE(ad().IsAdPlanChanged(2001, 1700000000));
        EXPECT_TRUE(sim.Requests("/api/terminal/reportadplan").empty()) << "no receipt";

        const size_t installs = target.WithId(msg::kUpdatePlan).size();
        // A repeated fetch with the same ids still fails and sends no new kUpdatePlan message;
        // only the file write is tried again.
        EXPECT_FALSE(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000));
        EXPECT_EQ(target.WithId(msg::kUpdatePlan).size(), installs) << "not installed again";

        c.mend();
        // With the fault mended, the same fetch records the plan, sends one receipt and lets a
        // restart reload it.
        EXPECT_TRUE(ad().FetchPlan(PlanFetch::Changed, 2001, 1700000000));
        EXPECT_EQ(ad().AdplanId(), 2001);
        EXPECT_EQ(hub->GetSavedState().adUpdateTime, 1700000000);
        EXPECT_EQ(sim.Requests("/api/terminal/reportadplan").size(), 1U);
        auto again = test::MakeClockHub(dir, clock, sim.port(), &target);
        again->ReadRegedit();
        EXPECT_TRUE(again->AdPlan().ReadAdPlanSaveFile());
        EXPECT_EQ(again->AdPlan().Model()->id, 2001U);
        EXPECT_FALSE(again->AdPlan().IsAdPlanChanged(2001, 1700000000));
    }
}

}  // namespace
}  // namespace kova
