/*
 * Tests the plan model's pure helpers on their own, without a hub. These cover time-of-day numbers
 * and slot tests, weekday codes, the plan date range against a fixed day, slot text, typed JSON
 * parsing of items and plans, and the seeded list shuffle. Each test runs a table of cases through
 * one helper and prints the inputs on failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "base/Json.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {
namespace {

TEST(PlanTimes, SlotTestCoversDayEndMidnightAndWholeDay) {
    struct Case {
        const char* start;
        const char* end;
        const char* now;
        bool in;
    };
    // End times are inclusive (17:00:00 is in). A start later than the end wraps past midnight.
    // 00:00:00 to 00:00:00 means all day, but any other equal start and end covers only that one
    // second.
    for (const Case& c : std::vector<Case>{
             {"08:00:00", "23:59:00", "23:59:30", true},  // 235900 counts as 235959
             {"08:00:00", "23:58:00", "23:58:30", false},
             {"08:00:00", "17:00:00", "17:00:00", true},
             {"08:00:00", "17:00:00", "07:59:59", false},
             {"22:00:00", "06:00:00", "23:00:00", true},  // across midnight
             {"22:00:00", "06:00:00", "05:00:00", true},
             {"22:00:00", "06:00:00", "12:00:00", false},
             {"00:00:00", "00:00:00", "13:14:15", true},  // all day
             {"09:00:00", "09:00:00", "09:00:00", true},
             {"09:00:00", "09:00:01", "09:00:02", false},
             {"09:00:00", "09:00:00", "09:00:01", false},
         }) {
        EXPECT_EQ(
            TimeInSlot(TimeOfDayNumber(c.now), TimeOfDayNumber(c.start), TimeOfDayNumber(c.end)),
            c.in)
            << c.start << "-" << c.end << " at " << c.now;
    }
    // "08:30:00" becomes 83000, the digits read as HHMMSS; text that cannot be read gives 0.
    EXPECT_EQ(TimeOfDayNumber("08:30:00"), 83000);
    EXPECT_EQ(TimeOfDayNumber("garbage"), 0);
}

TEST(PlanTimes, DayCodesAgainstWeekdays) {
    // weekday 1 = Sunday .. 7 = Saturday, 0 = unknown
    struct Case {
        int64_t code;
        int weekday;
        bool match;
    };
    // Code 0 matches any weekday, even the unknown 0. Code 7 matches weekday 1, and codes 1-6
    // match the next weekday (1 to 2, 6 to 7). Codes 8 and -1 never match, and weekday 0 matches
    // only code 0.
    for (const Case& c : std::vector<Case>{{0, 1, true},
                                           {0, 0, true},
                                           {7, 1, true},
                                           {7, 2, false},
                                           {1, 2, true},
                                           {1, 1, false},
                                           {6, 7, true},
                                           {8, 1, false},
                                           {8, 2, false},
                                           {-1, 1, false},
                                           {1, 0, false}}) {
        EXPECT_EQ(DayCodeMatches(c.code, c.weekday), c.match) << c.code << " on " << c.weekday;
    }
    EXPECT_STREQ(DayText(7), "星期天");
    EXPECT_STREQ(DayText(1), "星期一");
    EXPECT_STREQ(DayText(9), "每天");
}

TEST(PlanTimes, DateValidity) {
    struct Case {
        const char* start;
        const char* end;
        bool valid;
    };
    // Measured against 20240101: a start with no end fails, a start after today fails, and an end
    // before today fails. A range of a single day that includes today passes.
    for (const Case& c : std::vector<Case>{{"", "", true},
                                           {"", "2020-01-01", true},  // no start: any end
                                           {"2024-01-01", "", false},
                                           {"2024-01-01", "2024-01-01", true},
                                           {"2024-01-02", "2024-12-31", false},
                                           {"2023-01-01", "2023-12-31", false}}) {
        EXPECT_EQ(PlanDateValid(c.start, c.end, "20240101"), c.valid) << c.start << ".." << c.end;
    }
    // The seconds are dropped only from the full HH:MM:SS form; "8:00" is kept as given.
    EXPECT_EQ(SlotText("08:00:00", "09:30:00"), "08:00-09:30");
    EXPECT_EQ(SlotText("8:00", "09:30:00"), "8:00-09:30");
}

TEST(PlanJson, WrongTypesAreRefusedAndAbsentMembersKeepDefaults) {
    struct Case {
        const char* json;
        bool ok;
    };
    // A null member counts as absent and keeps its default. Any other wrong type is refused, as is
    // an id that is a string, negative or fractional, and a document that is not an object.
    for (const Case& c : std::vector<Case>{
             {R"({"id":7,"musicName":"A","musicUrl":"http://h/a.mp3","fileSize":10})", true},
             {R"({"id":7,"musicName":null})", true},
             {R"({"id":7,"musicName":5})", false},
             {R"({"id":"7"})", false},
             {R"({"id":-7})", false},
             {R"({"id":7.5})", false},
             {R"({"id":7,"musicDuration":"3"})", false},
             {R"([7])", false},
         }) {
        Json::Value v;
        ASSERT_TRUE(ParseJson(c.json, v)) << c.json;
        STMusicInfo m;
        EXPECT_EQ(ParseMusicInfo(v, m), c.ok) << c.json;
    }
    // A null document is accepted as an empty plan. A string document, a non-array scheIds, a
    // number inside scheIds, an array planName and a string planType are all refused.
    for (const Case& c : std::vector<Case>{
             {R"({"id":1,"scheIds":["1","2"],"volumes":["80"],"planType":2})", true},
             {R"({"scheIds":["1",2]})", false},
             {R"({"scheIds":"1"})", false},
             {R"({"planName":["x"]})", false},
             {R"({"planType":"1"})", false},
             {R"(null)", true},
             {R"("plan")", false},
         }) {
        Json::Value v;
        ASSERT_TRUE(ParseJson(c.json, v)) << c.json;
        STPlanModel m;
        EXPECT_EQ(jsonToSTPlanModel(v, m), c.ok) << c.json;
    }
    Json::Value v;
    ASSERT_TRUE(ParseJson(R"({"id":1,"scheIds":["1","2","3"],"cycleTypes":["0","0"],
        "startTimes":["0","0","0"],"endTimes":["0","0","0"],"volumes":["1","2","3"]})",
                          v));
    STPlanModel m;
    ASSERT_TRUE(jsonToSTPlanModel(v, m));
    // scheIds has three entries but cycleTypes only two, so only two schedules are complete.
    EXPECT_EQ(m.CompleteSchedules(), 2U) << "the shortest array bounds the schedules";
}

TEST(PlanJson, ShuffleIsAPermutation) {
    std::vector<STMusicInfo> list(20);
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].id = i;
    }
    // The seed is fixed, so the result can be repeated. The checks then require the ids 0-19 once
    // each and an order that is not sorted.
    const auto shuffled = ShuffleList(list, 12345);
    std::vector<uint64_t> ids;
    ids.reserve(shuffled.size());
    for (const auto& m : shuffled) {
        ids.push_back(m.id);
    }
    std::vector<uint64_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted.size(), 20U);
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(sorted[i], i);
    }
    EXPECT_FALSE(std::is_sorted(ids.begin(), ids.end()));
}

}  // namespace
}  // namespace kova
