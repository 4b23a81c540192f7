// The road of a play report from the player to the service: filed reports
// reach the outbox whatever the delivery is doing, and reach the service
// even when the outbox cannot keep them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/WorkerGroup.h"
#include "terminal/core/PlayReports.h"

namespace kova {
namespace {

using namespace std::chrono_literals;

PlayReport Ad(int64_t dataId, int64_t playTime) {
    PlayReport r;
    r.dataId = dataId;
    r.terminalId = 100001;
    r.dataType = 2;
    r.playTime = playTime;
    return r;
}

// A service reached through the poster: it records every body and can be
// made to hang until released, as a line that takes connections and never
// answers does.
struct Service {
    PlayReports::Poster Poster() {
        return [this](const std::string& body, std::string& reply) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !hang; });
            bodies.push_back(body);
            reply = R"({"resultcode":"1"})";
            HttpResult r;
            r.outcome = HttpOutcome::Answered;
            r.status = 200;
            return r;
        };
    }
    void SetHang(bool on) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            hang = on;
        }
        changed.notify_all();
    }
    std::vector<std::string> Bodies() {
        const std::lock_guard<std::mutex> lock(mutex);
        return bodies;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool hang = false;
    std::vector<std::string> bodies;
};

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(PlayReports, FiledReportsReachTheOutboxWhileADeliveryHangs) {
    test::TempDir dir;
    Service service;
    PlayReports reports(dir.str() + "PlayReports.db", service.Poster(), SystemClock());
    service.SetHang(true);
    WorkerGroup workers("reports");
    workers.Start([&] { reports.RunFiler(workers); });
    workers.Start([&] { reports.RunDelivery(workers); });

    // An ad every few milliseconds while the first post hangs: none waits
    // in memory for long, none is overwritten.
    constexpr int kAds = 15;
    for (int i = 0; i < kAds; ++i) {
        reports.File(Ad(500 + i, 1000 + i));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(WaitFor([&] { return reports.Outbox().Count() == kAds; }, 1s))
        << reports.Outbox().Count() << " of " << kAds << " on disk";
    EXPECT_EQ(reports.InMemory(), 0U);

    service.SetHang(false);
    EXPECT_TRUE(WaitFor([&] { return reports.Outbox().Count() == 0; }, 20s));
    workers.StopAndJoin();
    const auto bodies = service.Bodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kAds));
    for (int i = 0; i < kAds; ++i) {
        EXPECT_EQ(bodies[static_cast<size_t>(i)].rfind("dataId=" + std::to_string(500 + i), 0), 0U)
            << bodies[static_cast<size_t>(i)];
    }
}

// A full disk or a lock can keep the outbox from writing its file: the
// reports it holds in memory go to the service all the same, oldest first.
TEST(PlayReports, ReportsTheOutboxCannotWriteAreDeliveredFromMemory) {
    test::TempDir dir;
    Service service;
    // A folder that does not exist: no database can be made there.
    PlayReports reports(dir.str() + "missing/PlayReports.db", service.Poster(), SystemClock());
    for (int i = 0; i < 3; ++i) {
        reports.File(Ad(700 + i, 2000 + i));
    }
    EXPECT_EQ(reports.FileQueued(), 3U);
    EXPECT_FALSE(reports.Outbox().Writable());
    const auto done = reports.Deliver();
    EXPECT_FALSE(done.failed);
    EXPECT_EQ(done.sent, 3);
    EXPECT_EQ(reports.Outbox().Count(), 0);
    const auto bodies = service.Bodies();
    ASSERT_EQ(bodies.size(), 3U);
    EXPECT_EQ(bodies[0], "dataId=700&terminalId=100001&playType=0&dataType=2&playOnline=0")
        << "posted at once: the described form";
}

}  // namespace
}  // namespace kova
