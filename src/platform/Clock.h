#pragma once
// Time sources behind interfaces: tests drive a whole day, a weekday change or
// midnight without waiting, and never set the machine's clock.
#include <cstdint>
#include <ctime>

namespace kova {

class IClock {
  public:
    virtual ~IClock() = default;
    // Wall-clock time, milliseconds since 1970.
    virtual int64_t NowMs() const = 0;
    int64_t NowSeconds() const { return NowMs() / 1000; }
};

IClock& SystemClock();

// Local broken-down time of a moment (seconds since 1970).
std::tm LocalTime(int64_t epochSeconds);

class IClockSetter {
  public:
    virtual ~IClockSetter() = default;
    // Sets the machine's clock; false when refused (no CAP_SYS_TIME, or the
    // environment variable KOVA_CLOCK_SET is "0"), which callers log and ignore.
    virtual bool SetLocalTime(int64_t epochSeconds) = 0;
};

IClockSetter& SystemClockSetter();

}  // namespace kova
