#pragma once
// A hub in a temp program folder with a fake clock, and the helpers the ad
// plan, pushed list and local plan tests share.
#include <ctime>
#include <memory>
#include <string>

#include "../core/SimHub.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"

namespace kova::test {

// Seconds since 1970 of a local date and time.
inline int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

// port 0: no service (requests fail at once).
inline std::unique_ptr<CKOVAData> MakeClockHub(const TempDir& dir, FakeClock& clock, int port,
                                               IMessageTarget* target) {
    return MakeSimHub(dir, port, target, &clock);
}

inline Json::Value Texts(std::initializer_list<const char*> texts) {
    Json::Value a(Json::arrayValue);
    for (const char* t : texts) {
        a.append(t);
    }
    return a;
}

}  // namespace kova::test
