// The terminal's periodic wake-ups and nothing else: a thread that wakes at
// the play step's period and one at the heartbeat's round, each doing no
// work, for the given seconds; then it prints its CPU seconds (to the
// nanosecond: the kernel's 10-ms ticks are too coarse for so little).
// scripts/compare-cvlc.sh runs it next to cvlc: what the wake-ups alone cost
// on the machine, the part of the terminal's CPU that no change to the work
// done on them can take away.
//
// Usage: wake_floor [seconds]   (default 60)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "terminal/core/Heartbeat.h"
#include "terminal/core/TerminalRuntime.h"

namespace {

void WakeEvery(std::chrono::milliseconds period, std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(period);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Without the process's start.
    const std::clock_t start = std::clock();
    const long seconds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 60;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::thread tick(WakeEvery, kova::TerminalRuntime::kTickPause, end);
    std::thread heartbeat(WakeEvery, kova::Heartbeat::kRoundPause, end);
    tick.join();
    heartbeat.join();
    std::printf("%.4f\n", static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    return 0;
}
