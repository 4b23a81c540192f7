// The service goes away while ads play every second song; when it is back,
// every ad report of the outage arrives with its play time and the status
// keeps its pace. KOVA_OUTAGE_SECONDS sets the outage (default 15 s;
// scripts/campaign/outbox-outage.sh runs it with 90).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "SimHub.h"
#include "base/WorkerGroup.h"
#include "terminal/core/Heartbeat.h"

namespace kova {
namespace {

using std::chrono::seconds;

int OutageSeconds() {
    const char* text = std::getenv("KOVA_OUTAGE_SECONDS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 15;
}

TEST(OutboxOutage, EveryAdOfTheOutageArrivesWithItsPlayTimeAndTheStatusKeepsItsPace) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    test::TempDir dir;
    test::RecordingTarget target;
    test::WriteEnrolled(dir);
    auto hub = test::MakeSimHub(dir, sim.port(), &target);
    ASSERT_NE(hub->Init(), InitResult::Unreachable);
    const int64_t terminalId = hub->GetStatus().terminalId;

    WorkerGroup workers("outage");
    Heartbeat beat(*hub);
    workers.Start([&] { beat.Run(workers); });

    // A song of 2 s, then an ad, and so on, filed as the play path files them.
    std::mutex mutex;
    std::set<int64_t> adsInOutage;
    bool outage = false;
    std::atomic<bool> playing{true};
    std::thread player([&] {
        for (int64_t n = 1; playing; ++n) {
            const int64_t now = SystemClock().NowSeconds();
            if (n % 2 == 0) {
                hub->AdPlan().PlayReports().Report(now, 50000 + n, terminalId, 0, 2, false, false);
                const std::lock_guard<std::mutex> lock(mutex);
                if (outage) {
                    adsInOutage.insert(50000 + n);
                }
            } else {
                hub->Plan().PlayReports().Report(now, 70000 + n, terminalId, 0, 1, false, false);
            }
            std::this_thread::sleep_for(seconds(2));
        }
    });

    std::this_thread::sleep_for(seconds(5));
    test::CloudSimFault away;
    away.refuse = true;
    ASSERT_TRUE(sim.SetFault("*", away));
    const int64_t outageStart = SystemClock().NowSeconds();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        outage = true;
    }
    std::this_thread::sleep_for(seconds(OutageSeconds()));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        outage = false;
    }
    const int64_t outageEnd = SystemClock().NowSeconds();
    ASSERT_TRUE(sim.ClearFaults());
    const size_t statusesBefore = sim.Requests("/api/terminal/statusex").size();

    // A few status rounds for the drain, and three statuses to time.
    ASSERT_TRUE(sim.WaitForRequests("/api/terminal/statusex", statusesBefore + 4, 60000));
    playing = false;
    player.join();
    workers.StopAndJoin();

    std::set<int64_t> arrived;
    for (const auto& r : sim.Requests("/api/terminal/play")) {
        if (r.status != 200) {
            continue;
        }
        const int64_t id = std::stoll(r.form["dataId"].asString());
        if (adsInOutage.count(id) != 0) {
            arrived.insert(id);
            EXPECT_GE(r.playTime, outageStart) << id;
            EXPECT_LE(r.playTime, outageEnd) << id;
        }
    }
    EXPECT_GE(adsInOutage.size(), static_cast<size_t>(OutageSeconds() / 4 - 1));
    EXPECT_EQ(arrived, adsInOutage);
    EXPECT_EQ(hub->Outbox().Count(), 0);

    const auto statuses = sim.Requests("/api/terminal/statusex");
    for (size_t i = statusesBefore + 1; i < statuses.size(); ++i) {
        const int64_t gap = statuses[i].timeMs - statuses[i - 1].timeMs;
        EXPECT_GE(gap, 8000) << "status " << i;
        EXPECT_LE(gap, 11000) << "status " << i;
    }
}

}  // namespace
}  // namespace kova
