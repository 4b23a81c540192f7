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

struct Outage {
    const char* kind;
    test::CloudSimFault fault;
    HttpSettings http;
    bool timeStatuses;  // a hung status cannot keep its pace
};

// A song of 2 s, then an ad, and so on, filed as the play path files them,
// while the service is away for the outage; every ad of it must arrive with
// its play time once the service is back.
void RunOutage(const Outage& o) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    test::TempDir dir;
    test::RecordingTarget target;
    test::WriteEnrolled(dir);
    auto hub = test::MakeSimHub(dir, sim.port(), &target, nullptr, o.http);
    ASSERT_NE(hub->Init(), InitResult::Unreachable);
    const int64_t terminalId = hub->GetStatus().terminalId;

    hub->SendReportsAsFiled();
    WorkerGroup workers("outage");
    Heartbeat beat(*hub);
    workers.Start([&] { beat.Run(workers); });
    workers.Start([&] { hub->Reports().RunFiler(workers); });
    workers.Start([&] { hub->Reports().RunDelivery(workers); });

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
    ASSERT_TRUE(sim.SetFault("*", o.fault));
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

    // A few statuses to time, and the reports' own back-off to run out.
    ASSERT_TRUE(sim.WaitForRequests("/api/terminal/statusex", statusesBefore + 4, 120000));
    playing = false;
    player.join();
    const auto allArrived = [&] {
        std::set<int64_t> arrived;
        for (const auto& r : sim.Requests("/api/terminal/play")) {
            const int64_t id = r.status == 200 ? std::stoll(r.form["dataId"].asString()) : 0;
            if (adsInOutage.count(id) != 0) {
                arrived.insert(id);
                if (r.playTime < 0) {
                    // Posted soon after it was filed: the described form is
                    // as true as the terminal without an outbox sent it.
                    EXPECT_LE(r.timeMs / 1000, outageEnd + PlayReports::kFreshFor.count()) << id;
                    continue;
                }
                EXPECT_GE(r.playTime, outageStart) << id;
                EXPECT_LE(r.playTime, outageEnd) << id;
            }
        }
        return arrived;
    };
    for (int i = 0; i < 120 && hub->Outbox().Count() > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    hub->CancelRequests();
    workers.StopAndJoin();

    EXPECT_GE(adsInOutage.size(), static_cast<size_t>(OutageSeconds() / 4 - 1));
    EXPECT_EQ(allArrived(), adsInOutage);
    EXPECT_EQ(hub->Outbox().Count(), 0);
    if (!o.timeStatuses) {
        return;
    }
    const auto statuses = sim.Requests("/api/terminal/statusex");
    for (size_t i = statusesBefore + 1; i < statuses.size(); ++i) {
        const int64_t gap = statuses[i].timeMs - statuses[i - 1].timeMs;
        EXPECT_GE(gap, 8000) << "status " << i;
        EXPECT_LE(gap, 11000) << "status " << i;
    }
}

TEST(OutboxOutage, EveryAdOfARefusingOutageArrivesAndTheStatusKeepsItsPace) {
    Outage o{"refused", {}, test::FastHttp(), true};
    o.fault.refuse = true;
    RunOutage(o);
}

// A line that takes connections and never answers holds each request for
// its whole time-out, far longer than an ad lasts.
TEST(OutboxOutage, EveryAdOfAHangingOutageArrives) {
    Outage o{"hanging", {}, test::FastHttp(), false};
    o.fault.delayMs = 25000;  // past the stall time-out, and over soon after the outage
    o.http.stallTimeout = std::chrono::milliseconds(20000);
    RunOutage(o);
}

}  // namespace
}  // namespace kova
