#include "platform/Clock.h"

#include <chrono>
#include <ctime>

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
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

IClockSetter& SystemClockSetter() {
    static RealClockSetter setter;
    return setter;
}

}  // namespace kova
