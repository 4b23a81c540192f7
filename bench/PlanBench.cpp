// Per-tick cost of choosing from the play plan, for a small and a large plan:
// the two should cost about the same, as the tick copies no part of the plan.
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "terminal/core/CKOVAData.h"
#include "terminal/schedule/CPlan.h"

namespace {

using namespace kova;

class BenchClock final : public IClock {
  public:
    int64_t NowMs() const override { return 1704103200000; }  // Monday 2024-01-01 10:00 UTC
};

// A hub on a scratch folder with one all-day schedule of n local items.
class PlanWorld {
  public:
    explicit PlanWorld(int64_t n)
        : m_dir(std::filesystem::temp_directory_path() /
                ("kova-planbench-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(m_dir);
        HubEnvironment env;
        env.appDir = m_dir.string() + "/";
        env.clock = &m_clock;
        m_hub = std::make_unique<CKOVAData>(env);
        STPlanModel m;
        for (const char* id : {"morning", "day", "night"}) {
            m.scheIds.emplace_back(id);
            m.cycleTypes.emplace_back("0");
            m.volumes.emplace_back("100");
            m.categoryIds.emplace_back("1");
        }
        m.startTimes = {"00:00:00", "08:00:00", "18:00:00"};
        m.endTimes = {"07:59:59", "17:59:59", "23:59:59"};
        for (const std::string& id : m.scheIds) {
            auto& list = m.scheduleLists[id];
            for (int64_t i = 0; i < n; ++i) {
                STMusicInfo item;
                item.id = static_cast<uint64_t>(i + 1);
                item.musicName = "Song " + std::to_string(i);
                item.musicUrl = "/music/" + std::to_string(i) + ".mp3";
                list.push_back(std::move(item));
            }
        }
        m_hub->Plan().SetstPlanPlay(m, true);
    }
    ~PlanWorld() {
        m_hub.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    PlanWorld(const PlanWorld&) = delete;
    PlanWorld& operator=(const PlanWorld&) = delete;

    CPlan& plan() { return m_hub->Plan(); }
    PlanTick Tick(PlayState state, PlayMode mode) const {
        return {100001, ItemSource::Plan, state, mode, m_clock.NowSeconds()};
    }

  private:
    std::filesystem::path m_dir;
    BenchClock m_clock;
    std::unique_ptr<CKOVAData> m_hub;
};

void Setup() {
    static const bool done = [] {
        setenv("TZ", "UTC", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
        tzset();
        FLAGS_minloglevel = 3;  // the hub's start-up lines would swamp the timings
        return true;
    }();
    (void)done;
}

// An item just ended: the tick chooses the next one (ORDER or RAND).
void BM_GetPlayItemChoose(benchmark::State& state, PlayMode mode) {
    Setup();
    PlanWorld world(state.range(0));
    const PlanTick tick = world.Tick(PlayState::Ended, mode);
    for (auto _ : state) {
        PlanPick pick = world.plan().GetPlayItem(tick);
        benchmark::DoNotOptimize(pick);
    }
}
BENCHMARK_CAPTURE(BM_GetPlayItemChoose, order, PlayMode::Order)->Arg(100)->Arg(10000);
BENCHMARK_CAPTURE(BM_GetPlayItemChoose, rand, PlayMode::Rand)->Arg(100)->Arg(10000);

// A plan item plays: the tick only checks that its slot still lasts.
void BM_GetPlayItemPlaying(benchmark::State& state) {
    Setup();
    PlanWorld world(state.range(0));
    const PlanTick tick = world.Tick(PlayState::Playing, PlayMode::Order);
    for (auto _ : state) {
        PlanPick pick = world.plan().GetPlayItem(tick);
        benchmark::DoNotOptimize(pick);
    }
}
BENCHMARK(BM_GetPlayItemPlaying)->Arg(100)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
