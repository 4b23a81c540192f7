/*
 * Reads the wall clock in milliseconds since the epoch and sets the system clock, each through one
 * process-wide object; LocalTime converts epoch seconds to the local calendar.
 */
#include "platform/Clock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kova {
namespace {

class RealClock final : public IClock {
  public:
    int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

class RealClockSetter final : public IClockSetter {
  public:
    bool SetLocalTime(int64_t epochSeconds) override {
        // Machines whose clock is kept by NTP, and test runs, switch this off.
        if (const char* env = std::getenv("KOVA_CLOCK_SET");
            env != nullptr && std::string(env) == "0") {
            return false;
        }
        // Nanoseconds stay zero, so the clock is set to the whole second; clock_settime fails
        // without the privilege to change the time, and that failure is returned as false.
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(epochSeconds);
        return ::clock_settime(CLOCK_REALTIME, &ts) == 0;
    }
};

}  // namespace

IClock& SystemClock() {
    static RealClock clock;
    return clock;
}

std::tm LocalTime(int64_t epochSeconds) {
    const auto t = static_cast<time_t>(epochSeconds);
    // Zero-initialised, so a failed conversion returns an all-zero tm instead of garbage.
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

IClockSetter& SystemClockSetter() {
    static RealClockSetter setter;
    return setter;
}

}  // namespace kova
