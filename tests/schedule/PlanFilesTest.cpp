/*
 * Tests how the plan is saved to and read back from files in the fixture's directory: Plan.ini
 * holding the installed plan, PlanStatus.ini holding per-item status, and media files under
 * KOVAVideo. Helpers build a plan document with three day slots and a schedule document whose item
 * ids run from 10 upward. Most tests install through `plan()`, then make a second hub with MakeHub
 * and call ReadPlanSaveFile or a status read, so that what one hub wrote is what the other loads.
 * ListIds flattens the model's schedule lists into a key-to-ids map that the tests compare.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "PlanTestSupport.h"
#include "base/Json.h"

namespace kova::test {
namespace {

// Builds a JSON array of strings, the form the plan document uses even for numbers such as cycle
// types and volumes.
Json::Value Texts(std::initializer_list<const char*> texts) {
    Json::Value a(Json::arrayValue);
    for (const char* t : texts) {
        a.append(t);
    }
    return a;
}

Json::Value ItemJson(uint64_t id) {
    Json::Value v;
    v["id"] = Json::UInt64(id);
    v["musicName"] = "Song " + std::to_string(id);
    v["musicUrl"] = "/music/" + std::to_string(id) + ".mp3";
    return v;
}

// The plan document of a local install (or of "Plan.ini") with schedules
// "1", "2", "3"; categories as given.
Json::Value PlanDoc(Json::Value categoryIds) {
    Json::Value data;
    data["id"] = 1001;
    data["planName"] = "Local";
    data["scheIds"] = Texts({"1", "2", "3"});
    data["cycleTypes"] = Texts({"0", "0", "0"});
    data["startTimes"] = Texts({"00:00:00", "08:00:00", "12:00:00"});
    data["endTimes"] = Texts({"07:59:59", "11:59:59", "23:59:59"});
    data["categoryIds"] = std::move(categoryIds);
    data["volumes"] = Texts({"100", "100", "100"});
    Json::Value doc;
    doc["plan"]["data"] = data;
    return doc;
}

// Schedule 1 holds ids 10-12, schedule 2 holds 13-15 and schedule 3 holds 16-18, because one
// counter runs across all three. Only schedule 2 takes `resultOfSecond` as its resultcode; the
// other two are always "1".
Json::Value Schedules(const char* resultOfSecond = "1") {
    Json::Value d;
    uint64_t id = 10;
    for (const char* s : {"1", "2", "3"}) {
        Json::Value sched;
        sched["resultcode"] = std::string(s) == "2" ? resultOfSecond : "1";
        for (int i = 0; i < 3; ++i) {
            sched["data"].append(ItemJson(id++));
        }
        d[std::string("scheId=") + s] = sched;
    }
    return d;
}

// Keys with an empty list still appear with an empty vector, so the expectation {"2", {}} is not
// the same as schedule 2 being absent.
std::map<std::string, std::vector<uint64_t>> ListIds(const CPlan& p) {
    std::map<std::string, std::vector<uint64_t>> out;
    for (const auto& [key, list] : p.Model()->scheduleLists) {
        auto& ids = out[key];
        for (const auto& m : list) {
            ids.push_back(m.id);
        }
    }
    return out;
}

class PlanFiles : public PlanFixture {};

TEST_F(PlanFiles, ReloadKeepsOnlySchedulesMarkedOkAndNeedsEqualIdsAndCategories) {
    struct Case {
        const char* what;
        Json::Value categories;
        std::map<std::string, std::vector<uint64_t>> afterRestart;
    };
    const std::map<std::string, std::vector<uint64_t>> all{
        {"1", {10, 11, 12}}, {"2", {13, 14, 15}}, {"3", {16, 17, 18}}};
    // With equal counts, the reload drops only schedule 2, whose resultcode is "0". With two
    // category ids for three schedule ids, the reload keeps no lists at all, yet the model still
    // holds all three scheIds.
    for (const Case& c : std::vector<Case>{
             {"equal",
              Texts({"a", "b", "c"}),
              {{"1", {10, 11, 12}}, {"2", {}}, {"3", {16, 17, 18}}}},
             {"fewer categories", Texts({"a", "b"}), {}},
         }) {
        SCOPED_TRACE(c.what);
        // Schedules("0") marks schedule 2 as not ok. The install still keeps its list in memory;
        // only the later reload drops it.
        ASSERT_TRUE(plan().InstallPlanDocument(1001, 1, PlanDoc(c.categories), Schedules("0")));
        EXPECT_EQ(ListIds(plan()), all) << "an install takes every list";
        EXPECT_EQ(hub->GetSavedState().planId, 1001);

        auto restarted = MakeHub();
        restarted->Plan().ReadPlanSaveFile();
        EXPECT_EQ(ListIds(restarted->Plan()), c.afterRestart);
        EXPECT_EQ(restarted->Plan().Model()->scheIds.size(), 3U);
    }
}

TEST_F(PlanFiles, ReloadShufflesWithOpenDisruptionPlanList) {
    // Twenty more items (100-119) give list 1 twenty-three entries, so an unchanged order after
    // the reload would show that no shuffle took place.
    Json::Value d = Schedules();
    for (uint64_t id = 100; id < 120; ++id) {
        d["scheId=1"]["data"].append(ItemJson(id));
    }
    ASSERT_TRUE(plan().InstallPlanDocument(1001, 1, PlanDoc(Texts({"a", "b", "c"})), d));
    const auto served = ListIds(plan());
    // Config.ini is written after the install and before the restart, so only the restarted hub
    // sees the option.
    dir.Write("Config.ini", R"({"OpenDisruptionPlanList": true})");
    auto restarted = MakeHub();
    restarted->Plan().ReadPlanSaveFile();
    auto shuffled = ListIds(restarted->Plan());
    // The order differs but the sorted ids match, so the reload reorders list 1 and neither adds
    // nor drops items.
    EXPECT_NE(shuffled["1"], served.at("1"));
    std::sort(shuffled["1"].begin(), shuffled["1"].end());
    EXPECT_EQ(shuffled["1"], served.at("1"));
}

TEST_F(PlanFiles, ReadingTheSavedPlanEndsASheetsPlayAll) {
    ASSERT_TRUE(plan().InstallPlanDocument(1001, 1, PlanDoc(Texts({"a", "b", "c"})), Schedules()));
    const auto served = ListIds(plan());
    EXPECT_FALSE(plan().ListsReplaced());
    // Every list is replaced, and schedule 1 now yields ids 8 and 9 instead of 10-12.
    plan().ReplaceAllLists(Items({8, 9}));
    EXPECT_TRUE(plan().ListsReplaced());
    EXPECT_EQ(ListIds(plan()).at("1"), (std::vector<uint64_t>{8, 9}));
    // Reading Plan.ini brings back the lists as installed and clears the replaced flag.
    plan().ReadPlanSaveFile();
    EXPECT_FALSE(plan().ListsReplaced());
    EXPECT_EQ(ListIds(plan()), served);
}

TEST_F(PlanFiles, BadOrMissingPlanIniInstallsNothing) {
    // List 1 holding item 10 is the state that each bad file below must leave as it is.
    plan().SetstPlanPlay(MakePlan({{.id = "1", .items = Items({10})}}), false);
    // The cases are empty text, truncated JSON, null, an array, numeric scheIds, and an item whose
    // id is text.
    for (const char* text :
         {"", "{\"plan\":", "null", "[1,2]", R"({"plan":{"data":{"scheIds":[1]}}})",
          R"({"plan":{"data":{"scheIds":["1"],"categoryIds":["a"]}},
                                 "scheId=1":[{"resultcode":"1","data":[{"id":"x"}]}]})"}) {
        dir.Write("Plan.ini", text);
        plan().ReadPlanSaveFile();
        EXPECT_EQ(ListIds(plan()).count("1"), 1U) << text;
    }
    // Missing with identifiers held: they are reset so the service's plan is fetched.
    std::filesystem::remove(dir.path() / "Plan.ini");
    // Ids are held while Plan.ini is absent. The read then sets both the plan id and the saved
    // plan id to 0.
    plan().WriteRegedit(1001, 1);
    plan().ReadPlanSaveFile();
    EXPECT_EQ(plan().PlanId(), 0);
    EXPECT_EQ(hub->GetSavedState().planId, 0);
}

TEST_F(PlanFiles, PlanIdZeroClearsThePlanAndPlanIni) {
    ASSERT_TRUE(plan().InstallPlanDocument(1001, 1, PlanDoc(Texts({"a", "b", "c"})), Schedules()));
    // Only a differing id or version counts as a change. Id 0 returns false but clears the lists,
    // writes null to Plan.ini, and zeroes the saved plan id; the next call with 0 also returns
    // false.
    EXPECT_FALSE(plan().IsPlanChanged(1001, 1));
    EXPECT_TRUE(plan().IsPlanChanged(1001, 2));
    EXPECT_TRUE(plan().IsPlanChanged(1002, 1));
    EXPECT_FALSE(plan().IsPlanChanged(0, 1));
    EXPECT_TRUE(plan().Model()->scheduleLists.empty());
    Json::Value saved;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "Plan.ini", saved));
    EXPECT_TRUE(saved.isNull());
    EXPECT_EQ(hub->GetSavedState().planId, 0);
    EXPECT_FALSE(plan().IsPlanChanged(0, 1)) << "cleared once";
}

TEST_F(PlanFiles, UnwritablePlanIniStillInstallsInMemory) {
    // A folder at the Plan.ini path makes the write fail. The test checks that the plan is still
    // held in memory.
    std::filesystem::create_directories(dir.path() / "Plan.ini");
    EXPECT_FALSE(plan().WritePlanSaveFile(MakePlan({{.id = "1", .items = Items({10})}})));
    EXPECT_EQ(ListIds(plan()).count("1"), 1U);
}

// Only a regular, non-empty file of the size the service gives counts as
// cached; anything else plays from the network and is fetched again.
TEST_F(PlanFiles, OnlyAWholeFileOfTheItemsSizeCountsAsCached) {
    const std::string url = "http://127.0.0.1:1/media/s.mp3";
    const std::string rel = "KOVAVideo/s.mp3";
    struct Case {
        const char* what;
        uint64_t fileSize;    // as the service gives it; 0 not given
        const char* content;  // nullptr: a folder; "-": nothing
        bool cached;
    };
    // "whole" is cached because its four bytes equal fileSize 4. With fileSize 0, any non-empty
    // regular file counts, but an empty file still does not.
    const Case cases[] = {
        {"missing", 4, "-", false},        {"empty", 4, "", false},
        {"a folder", 4, nullptr, false},   {"short", 4, "abc", false},
        {"longer", 4, "abcde", false},     {"whole", 4, "abcd", true},
        {"size not given", 0, "ab", true}, {"empty, size not given", 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from nothing at the media path and with no queued download for the url,
        // so the queue size reflects this case only.
        std::filesystem::remove_all(dir.path() / rel);
        if (c.content == nullptr) {
            std::filesystem::create_directories(dir.path() / rel);
        } else if (std::string(c.content) != "-") {
            dir.Write(rel, c.content);
        }
        hub->RemoveDownLoad(url);
        STMusicInfo item = Item(1);
        item.musicUrl = url;
        item.fileSize = c.fileSize;
        plan().SetstPlanPlay(MakePlan({{.id = "1", .items = {item}}}), true);

        const PlanPick p = Choose();
        // A cached item plays from `dir.str() + rel` with no url. Otherwise it plays the url with
        // an empty path and queues exactly one download.
        EXPECT_EQ(p.path, c.cached ? dir.str() + rel : "");
        EXPECT_EQ(p.url, c.cached ? "" : url);
        const auto queue = hub->QueueSnapshot();
        ASSERT_EQ(queue.size(), c.cached ? 0U : 1U);
        if (!c.cached) {
            EXPECT_EQ(queue[0].fileSize, c.fileSize) << "the worker checks the size too";
        }
    }
}

TEST_F(PlanFiles, PlanStatusRoundTrip) {
    // Setting item 9 back to 0 removes its entry, so the file keeps only item 7, with value 1.
    plan().SetMusicStatus(7, 1);
    plan().SetMusicStatus(9, 1);
    plan().SetMusicStatus(9, 0);
    Json::Value doc;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "PlanStatus.ini", doc));
    ASSERT_EQ(doc["data"].size(), 1U);
    EXPECT_EQ(doc["data"][0]["Id"].asUInt64(), 7U);
    EXPECT_EQ(doc["data"][0]["value"].asInt(), 1);

    auto restarted = MakeHub();
    // No explicit status read is made here; GetListPlay is relied on to load PlanStatus.ini.
    restarted->Plan().GetListPlay();  // reads the file
    EXPECT_EQ(restarted->Plan().GetMusicStatus(7), 1);
    EXPECT_EQ(restarted->Plan().GetMusicStatus(9), 0);

    // The bad entries are the text id "7" and the bare 5. They are skipped without losing the
    // valid entry for 8.
    dir.Write("PlanStatus.ini", R"({"data":[{"Id":"7","value":1},5,{"Id":8,"value":1}]})");
    auto third = MakeHub();
    third->Plan().ReadPlanStatusFile();
    EXPECT_EQ(third->Plan().GetMusicStatus(7), 0) << "a text id is not an id";
    EXPECT_EQ(third->Plan().GetMusicStatus(8), 1);
}

}  // namespace
}  // namespace kova::test
