// The choice of the next plan item on its own: no hub, no files, no clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "PlanTestSupport.h"
#include "terminal/schedule/PlanChooser.h"

namespace kova::test {
namespace {

// One schedule "s" over items 1..n; item ids in skip are passed over.
class Chooser {
  public:
    explicit Chooser(std::vector<STMusicInfo> items) {
        m_lists["s"] = std::move(items);
        for (size_t i = 0; i < m_lists["s"].size(); ++i) {
            m_first.emplace(m_lists["s"][i].id, static_cast<int64_t>(i));
        }
        m_schedule.id = "s";
        m_schedule.list = &m_lists["s"];
        m_schedule.firstIndex = &m_first;
        chooser.Restart(m_lists, true);
    }
    // The id chosen next (0 for none) and the markers passed on the way.
    uint64_t Next(PlayMode mode = PlayMode::Order, int64_t now = 0) {
        std::vector<const STMusicInfo*> passed;
        const int64_t pos = chooser.Next(
            m_schedule, mode, now,
            [&](const STMusicInfo& x) { return IsMarker(x) || skip.contains(x.id); }, passed);
        for (const STMusicInfo* m : passed) {
            markers.push_back(m->id);
        }
        if (pos < 0) {
            return 0;
        }
        const uint64_t id = m_lists["s"][static_cast<size_t>(pos)].id;
        chooser.Chose(id);
        return id;
    }
    std::vector<uint64_t> NextIds(int n, PlayMode mode = PlayMode::Order) {
        std::vector<uint64_t> ids;
        for (int i = 0; i < n; ++i) {
            ids.push_back(Next(mode, 1000 + i));
        }
        return ids;
    }

    PlanChooser chooser;
    std::set<uint64_t> skip;
    std::vector<uint64_t> markers;

  private:
    std::map<std::string, std::vector<STMusicInfo>> m_lists;
    std::unordered_map<uint64_t, int64_t> m_first;
    PlanSchedule m_schedule;
};

TEST(PlanChooser, OrderWrapsAndPassesOverSkippedItemsAndMarkers) {
    Chooser c({Item(1), Item(2, "x_VantorTG"), Item(3), Item(4)});
    c.skip = {3};
    EXPECT_EQ(c.NextIds(5), (std::vector<uint64_t>{1, 4, 1, 4, 1}));
    EXPECT_EQ(c.markers, (std::vector<uint64_t>{2, 2})) << "a marker passed is told each time";
    c.skip = {1, 3, 4};
    EXPECT_EQ(c.Next(), 2U) << "only the marker is left: its owner plays nothing";
}

TEST(PlanChooser, TheOperatorsCutIsTakenOnce) {
    struct Case {
        CutKind cut;
        int64_t item;
        uint64_t then;   // the choice after 1, 2, 3 and the cut
        uint64_t after;  // the next ORDER choice
    };
    const Case cases[] = {
        {CutKind::Next, 0, 4, 1},
        {CutKind::Previous, 0, 2, 3},
        {CutKind::ToItem, 1, 1, 2},
        {CutKind::ToItem, 99, 3, 4},  // an id not in the list leaves the position
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(ToInt(k.cut));
        Chooser c({Item(1), Item(2), Item(3), Item(4)});
        ASSERT_EQ(c.NextIds(3), (std::vector<uint64_t>{1, 2, 3}));
        c.chooser.RequestCut(k.cut, k.item);
        EXPECT_TRUE(c.chooser.CutPending());
        EXPECT_EQ(c.Next(), k.then);
        EXPECT_FALSE(c.chooser.CutPending());
        EXPECT_EQ(c.Next(), k.after);
    }
}

TEST(PlanChooser, RandomDrawsEachItemOncePerRoundAndSingleRepeats) {
    Chooser c({Item(1), Item(2), Item(3), Item(4), Item(5)});
    auto round = c.NextIds(5, PlayMode::Rand);
    std::sort(round.begin(), round.end());
    EXPECT_EQ(round, (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    const uint64_t last = c.Next(PlayMode::Rand);
    EXPECT_EQ(c.NextIds(3, PlayMode::Single), (std::vector<uint64_t>(3, last)));
}

}  // namespace
}  // namespace kova::test
