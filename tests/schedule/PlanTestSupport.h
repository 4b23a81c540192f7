#pragma once
// Plans made up in code for the plan tests, and a hub on a temporary folder
// whose clock the test moves. Local time is UTC so the moments below are fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/schedule/CPlan.h"

namespace kova::test {

// 2024-01-01 00:00:00 UTC, a Monday.
inline constexpr int64_t kMonday = 1704067200;
inline constexpr int64_t kDay = 86400;

inline int64_t At(int64_t day, int h, int m, int s = 0) {
    return day + h * 3600 + m * 60 + s;
}

// An item whose URL is a local absolute path: it plays without the cache.
inline STMusicInfo Item(uint64_t id, const std::string& name = "") {
    STMusicInfo m;
    m.id = id;
    m.musicName = name.empty() ? "Song " + std::to_string(id) : name;
    m.musicUrl = "/music/" + std::to_string(id) + ".mp3";
    m.musicDuration = 180;
    return m;
}

struct ScheduleSpec {
    std::string id;
    std::string day = "0";
    std::string start = "00:00:00";
    std::string end = "00:00:00";
    std::string volume = "100";
    std::vector<STMusicInfo> items;
    bool withList = true;
};

inline STPlanModel MakePlan(const std::vector<ScheduleSpec>& schedules) {
    STPlanModel m;
    m.id = 1001;
    m.planName = "Test plan";
    for (const ScheduleSpec& s : schedules) {
        m.scheIds.push_back(s.id);
        m.cycleTypes.push_back(s.day);
        m.startTimes.push_back(s.start);
        m.endTimes.push_back(s.end);
        m.categoryIds.push_back("c" + s.id);
        m.categoryNames.push_back("Category " + s.id);
        m.volumes.push_back(s.volume);
        if (s.withList) {
            m.scheduleLists.emplace(s.id, s.items);
        }
    }
    return m;
}

inline std::vector<STMusicInfo> Items(std::initializer_list<uint64_t> ids) {
    std::vector<STMusicInfo> out;
    for (const uint64_t id : ids) {
        out.push_back(Item(id));
    }
    return out;
}

class PlanFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
        tzset();
    }
    void SetUp() override { hub = MakeHub(); }

    std::unique_ptr<CKOVAData> MakeHub() {
        HubEnvironment env;
        env.appDir = dir.str();
        env.clock = &clock;
        auto h = std::make_unique<CKOVAData>(env);
        h->SetMessageTarget(&target);
        return h;
    }
    CPlan& plan() { return hub->Plan(); }

    // One tick with the player idle (an item just ended) at the clock's time;
    // the item chosen plays, as the player then says.
    PlanPick Choose(PlayMode mode = PlayMode::Order) {
        PlanTick t;
        t.terminalId = 100001;
        t.currentSource = ItemSource::Plan;
        t.playerState = PlayState::Ended;
        t.playMode = mode;
        t.now = clock.NowSeconds();
        PlanPick p = plan().GetPlayItem(t);
        plan().PlayReports().Confirm(static_cast<int64_t>(p.id), t.now);
        return p;
    }
    // Ids chosen by n ticks, the clock moving step seconds before each; 0 for none.
    std::vector<uint64_t> ChooseIds(int n, PlayMode mode = PlayMode::Order, int step = 1) {
        std::vector<uint64_t> ids;
        for (int i = 0; i < n; ++i) {
            clock.SetSeconds(clock.NowSeconds() + step);
            const PlanPick p = Choose(mode);
            ids.push_back(p.path.empty() && p.url.empty() ? 0 : p.id);
        }
        return ids;
    }

    TempDir dir;
    FakeClock clock{At(kMonday, 10, 0) * 1000};
    RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
};

}  // namespace kova::test
