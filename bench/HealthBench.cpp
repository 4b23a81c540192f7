// What publishing the health snapshot costs: the publisher's real loop (a
// sample a second, a snapshot and a metrics textfile every 15 s and on every
// change of what plays) on a hub with an open plan slot, an item that changes
// every 30 s, 2000 files in the cache and 100 play reports waiting. Prints
// the CPU the loop took as a share of one core and its ratio to the budget
// of 0.5%, and the cost of one sample and one publish.
//
// Usage: health_bench [seconds]   (default 60)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

#include "base/WorkerGroup.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/Health.h"
#include "terminal/core/HubPlayerHost.h"

namespace {

namespace fs = std::filesystem;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const fs::path root = fs::temp_directory_path() / ("health-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "KOVAVideo");
    fs::create_directories(root / "metrics");
    for (int i = 0; i < 2000; ++i) {
        kova::WriteFileAtomic(root / "KOVAVideo" / ("song" + std::to_string(i) + ".mp3"),
                              std::string(4096, 'x'));
    }
    kova::HubEnvironment env;
    env.appDir = root.string() + "/";
    kova::CKOVAData hub(env);
    hub.SetSaveMusicPath((root / "KOVAVideo").string());
    Json::Value config = hub.GetConfig();
    config["metricsdir"] = (root / "metrics").string();
    hub.WriteConfig(config);
    kova::STPlanModel plan;
    plan.id = 1;
    plan.scheIds = {"1"};
    plan.cycleTypes = {"0"};
    plan.startTimes = {"00:00:00"};
    plan.endTimes = {"00:00:00"};  // equal times: the whole day
    plan.categoryIds = {"c1"};
    plan.categoryNames = {"c"};
    plan.volumes = {"100"};
    kova::STMusicInfo item;
    item.id = 10;
    item.musicName = "Song";
    item.musicUrl = "/music/10.mp3";
    plan.scheduleLists.emplace("1", std::vector<kova::STMusicInfo>{item});
    hub.Plan().SetstPlanPlay(plan, true);
    for (int i = 0; i < 100; ++i) {
        kova::PlayReport r;
        r.dataId = i;
        r.playTime = 1'700'000'000 + i;
        hub.Reports().Outbox().Add(r, 1'700'000'000 + i);
    }
    kova::HubPlayerHost host(hub);
    host.PublishPlayState(kova::PlayState::Playing);
    host.SetPlayingSong("Song", "00:00:00", false);
    host.PublishItem(kova::ItemSource::Plan, 10, 0, 0);

    kova::HealthPublisher publisher(hub, kova::SystemProcesses());
    // One publish and one sample on their own.
    const int kRounds = 50;
    double t0 = CpuSeconds();
    for (int i = 0; i < kRounds; ++i) {
        publisher.Publish(publisher.Gather());
    }
    const double publishMs = (CpuSeconds() - t0) * 1000.0 / kRounds;
    t0 = CpuSeconds();
    for (int i = 0; i < kRounds * 20; ++i) {
        (void)hub.Plan().IsPlanTimeNow();
        (void)hub.PlayingSong();
    }
    const double sampleMs = (CpuSeconds() - t0) * 1000.0 / (kRounds * 20);

    // The real loop, with the item changing every 30 s as a plan's songs do
    // (a short song every half minute is more than a shop hears).
    kova::WorkerGroup workers("health-bench");
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    workers.Start([&] { publisher.Run(workers); });
    for (int s = 1; s <= seconds; ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (s % 30 == 0) {
            host.PublishItem(kova::ItemSource::Plan, 10 + s, 0, 0);
        }
    }
    workers.StopAndJoin();
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const double share = cpu / wall * 100.0;
    std::printf("one publish (snapshot + textfile; the cache walk once a minute): %.2f ms CPU\n",
                publishMs);
    std::printf("one sample (plan slot + play state): %.4f ms CPU\n", sampleMs);
    std::printf("loop for %.0f s: %.3f s CPU = %.4f%% of a core; ratio to the 0.5%% budget: %.3f\n",
                wall, cpu, share, share / 0.5);
    std::error_code ec;
    fs::remove_all(root, ec);
    return share < 0.5 ? 0 : 1;
}
