/*
 * Tests the push queue a hub owns. Items are added as waiting, and GetPushPlayItem decides from a
 * tick, the current item's source and play state, whether the head of the queue may start. Play
 * reports are confirmed and then taken. Plan fetches the pushed list from a simulated cloud
 * service, which records each request. Setup enrols the terminal, pins the clock and points the
 * hub at the simulator's port, and every test item points at one local file.
 */
#include <gtest/gtest.h>

#include "AdPushSupport.h"
#include "terminal/schedule/CPush.h"

namespace kova {
namespace {

class PushTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The simulator must be up before the hub is pointed at its port.
        ASSERT_TRUE(sim.running());
        test::WriteEnrolled(dir);
        clock.SetSeconds(test::LocalSeconds(2024, 5, 15, 10, 0));
        hub = test::MakeClockHub(dir, clock, sim.port(), &target);
        push = &hub->Push();
        dir.Write("media/local.mp3", "x");
    }
    // dataId fills both numeric fields and names the item; all items share the local file written
    // in SetUp.
    STVodInfo Item(uint64_t dataId, const std::string& type) const {
        return {dataId, type, dataId, "item " + std::to_string(dataId),
                dir.str() + "media/local.mp3"};
    }
    // The table's numbers: those of the status report.
    PushTick Tick(int source, int state) const {
        return {100001, ItemSourceFromInt(source), PlayStateFromInt(state), clock.NowSeconds()};
    }
    std::vector<uint64_t> WaitingIds() const {
        std::vector<uint64_t> ids;
        for (const STVodInfo& v : push->Waiting()) {
            ids.push_back(v.dataId);
        }
        return ids;
    }

    test::CloudSim sim;
    test::TempDir dir;
    test::FakeClock clock;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
    CPush* push = nullptr;  // the hub's own
};

TEST_F(PushTest, WhenAPushedItemMayStart) {
    struct Case {
        bool waitForEnd;
        int source;
        int state;
        bool starts;
    };
    // With waitForEnd, the item starts only when the current item is in state 3. Without it, it
    // starts at once unless a pushed item (source 3) is current and not in state 3.
    const Case cases[] = {
        {true, 1, 1, false},  // waits for the song's end by default
        {true, 1, 3, true},   {true, 2, 1, false}, {false, 1, 1, true},  // interrupts at once
        {false, 2, 1, true},  {false, 4, 0, true}, {false, 1, 2, true},
        {false, 3, 1, false},  // never another pushed item
        {false, 3, 0, false}, {true, 3, 3, true},  {false, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.waitForEnd << " source " << c.source << " state " << c.state);
        push->curSongPlayEndPush = c.waitForEnd;
        // Adding as an announcement clears anything left from the previous case, so at most one
        // item waits.
        push->AddVodInfo(Item(1, "1"), true);
        const PushPick p = push->GetPushPlayItem(Tick(c.source, c.state));
        EXPECT_EQ(!p.Empty(), c.starts);
        EXPECT_EQ(push->Waiting().size(), c.starts ? 0U : 1U);
    }
}

TEST_F(PushTest, ItemsPlayInOrderWithTheirRecord) {
    push->AddVodInfo(Item(1, "1"), false);
    push->AddVodInfo(Item(2, "1"), false);
    // The pick carries the item's local path, id and name, with position 1.
    const PushPick first = push->GetPushPlayItem(Tick(1, 3));
    EXPECT_EQ(first.path, dir.str() + "media/local.mp3");
    EXPECT_EQ(first.id, 1U);
    EXPECT_EQ(first.name, "item 1");
    EXPECT_EQ(first.type, "3");
    EXPECT_EQ(first.position, 1);
    EXPECT_TRUE(push->GetPushPlayItem(Tick(3, 1)).Empty()) << "the first one plays";
    // Once the pushed item reports state 3, the next waiting one starts and the queue is then
    // empty.
    EXPECT_EQ(push->GetPushPlayItem(Tick(3, 3)).id, 2U);
    EXPECT_TRUE(push->GetPushPlayItem(Tick(3, 3)).Empty());
    // An announcement clears what waits.
    push->AddVodInfo(Item(3, "1"), false);
    push->AddVodInfo(Item(4, "1"), true);
    // The announcement, added with true, drops item 3 and leaves only 4.
    EXPECT_EQ(WaitingIds(), std::vector<uint64_t>{4});
}

TEST_F(PushTest, TypeTwoIsReportedAtEveryStartOthersOncePerTenSeconds) {
    struct Case {
        const char* type;
        std::vector<bool> reported;  // starts at 0 s, 5 s, 10 s, 22 s
    };
    const Case cases[] = {
        {"2", {true, true, true, true}},
        {"1", {true, false, false, true}},  // 10 s after the last report is not more than 10 s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A fresh CPush per case starts with no report history; t0 is 1000 s ahead of the clock.
        CPush fresh(hub->ScheduleHost());
        const int64_t t0 = clock.NowSeconds() + 1000;
        std::vector<bool> reported;
        // For type 1, the start at 0 s reports; 5 s and 10 s are held back because the last report
        // is not more than 10 s old; 22 s is 22 s after the report at 0 s, so it reports.
        for (const int64_t at : {0, 5, 10, 22}) {
            fresh.AddVodInfo(Item(7, c.type), false);
            PushTick t = Tick(1, 3);
            t.now = t0 + at;
            ASSERT_FALSE(fresh.GetPushPlayItem(t).Empty());
            // Each start is confirmed at its own time before checking whether a report came out.
            fresh.PlayReports().Confirm(7, t.now);
            const auto r = fresh.PlayReports().Take();
            reported.push_back(r.has_value());
            if (r) {
                EXPECT_EQ(r->dataType, std::stoi(c.type));
                EXPECT_EQ(r->playType, 1);
                EXPECT_EQ(r->dataId, 7);
            }
        }
        EXPECT_EQ(reported, c.reported);
    }
}

TEST_F(PushTest, FetchedListReplacesTheWaitingOneAndIsDownloaded) {
    push->AddVodInfo(Item(1, "1"), false);
    // Plan posts the id to the push list path and replaces the waiting list with the simulator's
    // default list, whose one item is 7002.
    ASSERT_TRUE(push->Plan(100001));
    const auto sent = sim.Requests("/api/terminal/pushlist");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].form["id"].asString(), "100001");
    EXPECT_EQ(WaitingIds(), std::vector<uint64_t>{7002});
    // That item's media is queued for download with priority.
    const auto queue = hub->QueueSnapshot();
    ASSERT_EQ(queue.size(), 1U);
    EXPECT_TRUE(queue[0].priority);
    // Not cached yet: it plays from the network meanwhile, and is asked for again.
    const PushPick p = push->GetPushPlayItem(Tick(1, 3));
    EXPECT_EQ(p.url, sim.MediaUrl("song2.mp3"));
    ASSERT_TRUE(push->PlayReports().Confirm(static_cast<int64_t>(p.id), clock.NowSeconds()));
    // The report for a play that is not cached is flagged as online.
    EXPECT_TRUE(push->PlayReports().Take()->playOnline);

    Json::Value list(Json::arrayValue);
    for (const int id : {11, 12}) {
        Json::Value item;
        item["id"] = id;
        item["type"] = "1";
        item["dataId"] = id;
        item["playname"] = "n";
        item["playurl"] = sim.MediaUrl("song1.mp3");
        list.append(item);
    }
    Json::Value bad = list[0];
    bad["dataId"] = "13";  // a text where a number belongs: left out
    list.append(bad);
    ASSERT_TRUE(sim.Set("pushlist", list));
    ASSERT_TRUE(push->Plan(100001));
    EXPECT_EQ(WaitingIds(), (std::vector<uint64_t>{11, 12}));

    // Failures leave the list; a successful empty list empties it.
    test::CloudSimFault fault;
    // One malformed reply, then a refusal: both make Plan return false and leave 11 and 12
    // waiting.
    fault.malformedJson = true;
    fault.times = 1;
    sim.SetFault("/api/terminal/pushlist", fault);
    EXPECT_FALSE(push->Plan(100001));
    ASSERT_TRUE(sim.Set("refusals", [] {
        Json::Value r;
        r["/api/terminal/pushlist"] = "no";
        return r;
    }()));
    EXPECT_FALSE(push->Plan(100001));
    EXPECT_EQ(WaitingIds(), (std::vector<uint64_t>{11, 12}));
    // With refusals cleared, an empty array is a success and empties the list.
    ASSERT_TRUE(sim.Set("refusals", Json::Value(Json::objectValue)));
    ASSERT_TRUE(sim.Set("pushlist", Json::Value(Json::arrayValue)));
    ASSERT_TRUE(push->Plan(100001));
    EXPECT_TRUE(push->Waiting().empty());
}

TEST_F(PushTest, SettingTakesAnyTruthyValueAndAbsentKeepsIt) {
    struct Case {
        const char* json;
        bool expected;
    };
    const Case cases[] = {
        {R"({"cursongplayendpush":0})", false},     {R"({"cursongplayendpush":2})", true},
        {R"({"cursongplayendpush":""})", false},    {R"({"cursongplayendpush":"x"})", true},
        {R"({"cursongplayendpush":[]})", false},    {R"({"cursongplayendpush":[0]})", true},
        {R"({"cursongplayendpush":false})", false}, {R"({"cursongplayendpush":{"a":1}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value cfg;
        ASSERT_TRUE(ParseJson(c.json, cfg));
        hub->WriteConfig(cfg);
        // The field is set to the opposite of the expected value first, so only a real read
        // passes.
        push->curSongPlayEndPush = !c.expected;
        push->ReadPushConfig();
        EXPECT_EQ(push->curSongPlayEndPush, c.expected);
    }
    // With the key absent, ReadPushConfig leaves the field as it was.
    hub->WriteConfig(Json::Value(Json::objectValue));
    push->curSongPlayEndPush = false;
    push->ReadPushConfig();
    EXPECT_FALSE(push->curSongPlayEndPush);
}

}  // namespace
}  // namespace kova
