#include <gtest/gtest.h>

#include <chrono>

#include "SimHub.h"
#include "terminal/core/TerminalRuntime.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

class RefusingClockSetter final : public IClockSetter {
  public:
    bool SetLocalTime(int64_t) override { return false; }
};

class TerminalRuntimeTest : public ::testing::Test {
  protected:
    size_t Ticks() const { return target.WithId(msg::kTick).size(); }

    test::TempDir dir;
    test::RecordingTarget target;
    test::FakeProcesses processes;
    RefusingClockSetter clockSetter;
};

TEST_F(TerminalRuntimeTest, StartUpRunsItsSequenceAndTicksOneAtATime) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    // A slow service: the first play step must not wait for it.
    test::CloudSimFault slow;
    slow.delayMs = 2500;  // within the test hub's stall limit
    ASSERT_TRUE(sim.SetFault("/api/terminal/init", slow));
    test::WriteEnrolled(dir);
    dir.Write("UpdateNew", "new updater");
    dir.Write("Config.ini", R"({"RealTimeCommunication":true})");  // a status every 2nd round
    auto hub = test::MakeSimHub(dir, sim.port(), &target);
    TerminalRuntime runtime(*hub, processes, &clockSetter);
    std::atomic<int> hidden{0};
    runtime.Start(target, {[&] { ++hidden; }});

    ASSERT_TRUE(test::WaitUntil([&] { return Ticks() == 1; }, 5000));
    EXPECT_EQ(hidden, 0) << "the first tick came before init with the service ended";
    EXPECT_TRUE(target.WithId(msg::kUpdateName).empty());
    std::this_thread::sleep_for(3 * TerminalRuntime::kTickPause);
    EXPECT_EQ(Ticks(), 1U) << "no second tick while the first is not handled";
    runtime.TickDone();
    EXPECT_TRUE(test::WaitUntil([&] { return Ticks() == 2; }, 5000));
    runtime.TickDone();

    ASSERT_TRUE(test::WaitUntil([&] { return hidden == 1; }, 20000))
        << "an enrolled terminal starts in the tray";
    EXPECT_EQ(sim.Requests("/api/terminal/init").size(), 1U);
    EXPECT_TRUE(test::WaitUntil([&] { return dir.Read("Update") == "new updater"; }, 5000));
    EXPECT_TRUE(sim.WaitForRequests("/api/terminal/statusex", 1, 15000)) << "the heartbeat runs";
    ASSERT_TRUE(test::WaitUntil([&] { return Ticks() >= 3; }, 5000));

    // A tick is outstanding and nobody serves it: the stop still comes at once.
    const auto before = std::chrono::steady_clock::now();
    runtime.StopAndJoin();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_EQ(runtime.Workers().Running(), 0);
    const size_t ticks = Ticks();
    runtime.TickDone();  // a late handler changes nothing
    EXPECT_EQ(Ticks(), ticks);
}

TEST_F(TerminalRuntimeTest, NotEnrolledAsksForEnrolmentAndAnEarlyStopStartsNothing) {
    auto hub = test::MakeSimHub(dir, 1, &target);  // nothing listens
    {
        TerminalRuntime runtime(*hub, processes, &clockSetter);
        runtime.Start(target, {});
        runtime.StopAndJoin();  // within the start pause
        // The ticks start at once; nothing of the start-up after them ran.
        EXPECT_EQ(target.WithId(msg::kTick).size(), target.Entries().size());
    }
    TerminalRuntime runtime(*hub, processes, &clockSetter);
    runtime.Start(target, {});
    ASSERT_TRUE(target.WaitFor(msg::kUpdateName, 10000));
    const auto modal = target.WithId(msg::kDoModal);
    ASSERT_EQ(modal.size(), 1U);
    EXPECT_EQ(modal[0].wParam, 0) << "the enrolment panel";
}

}  // namespace
}  // namespace kova
