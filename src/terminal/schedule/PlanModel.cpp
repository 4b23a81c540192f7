/*
 * Reads the service's plan and media JSON into STPlanModel and STMusicInfo, and supplies the time,
 * date and weekday tests that decide whether a schedule applies now. Each parser fills a local
 * value and assigns it to out only when every member was read. Times are compared as integers
 * HHMMSS, dates as eight-digit text YYYYMMDD, and weekdays as 1 = Sunday. ShuffleList gives a
 * reproducible order from a seed.
 */
#include "terminal/schedule/PlanModel.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/Text.h"

#include "base/Json.h"

namespace kova {
namespace {}  // namespace

// Example: 3 ids, 3 days, 3 start and 3 end times with 2 volumes give 2. categoryIds and
// categoryNames are not counted.
size_t STPlanModel::CompleteSchedules() const {
    return std::min(
        {scheIds.size(), cycleTypes.size(), startTimes.size(), endTimes.size(), volumes.size()});
}

bool ParseMusicInfo(const Json::Value& obj, STMusicInfo& out) {
    if (!obj.isObject()) {
        return false;
    }
    STMusicInfo m;
    // The && chain stops at the first member that fails, and m is then dropped, so out keeps its
    // old value.
    const bool ok =
        ReadJsonUInt64(obj, "id", m.id) && ReadJsonText(obj, "musicName", m.musicName) &&
        ReadJsonText(obj, "musicSing", m.musicSing) &&
        ReadJsonText(obj, "musicAlbum", m.musicAlbum) &&
        ReadJsonUInt64(obj, "musicDuration", m.musicDuration) &&
        ReadJsonText(obj, "musicUrl", m.musicUrl) && ReadJsonText(obj, "musicType", m.musicType) &&
        ReadJsonText(obj, "sourceType", m.sourceType) && ReadJsonText(obj, "status", m.status) &&
        ReadJsonUInt64(obj, "fileSize", m.fileSize);
    if (ok) {
        out = std::move(m);
    }
    return ok;
}

bool ParseMusicList(const Json::Value& data, std::vector<STMusicInfo>& out) {
    // Null, an absent member or any other non-array counts as success and appends nothing.
    if (!data.isArray()) {
        return true;
    }
    for (const Json::Value& e : data) {
        STMusicInfo m;
        // Items appended before the bad element stay in out when false is returned.
        if (!ParseMusicInfo(e, m)) {
            return false;
        }
        out.push_back(std::move(m));
    }
    return true;
}

bool jsonToSTPlanModel(const Json::Value& obj, STPlanModel& out) {
    STPlanModel m;
    if (obj.isNull()) {
        out = std::move(m);
        return true;
    }
    if (!obj.isObject()) {
        return false;
    }
    // scheduleLists is not read here and stays empty in the result.
    const bool ok =
        ReadJsonUInt64(obj, "id", m.id) && ReadJsonText(obj, "planName", m.planName) &&
        ReadJsonInt32(obj, "planType", m.planType) && ReadJsonUInt64(obj, "merchId", m.merchId) &&
        ReadJsonText(obj, "merchName", m.merchName) &&
        ReadJsonText(obj, "groupName", m.groupName) && ReadJsonUInt64(obj, "groupId", m.groupId) &&
        ReadJsonText(obj, "startDate", m.startDate) && ReadJsonText(obj, "endDate", m.endDate) &&
        ReadJsonTextArray(obj, "scheIds", m.scheIds) &&
        ReadJsonTextArray(obj, "cycleTypes", m.cycleTypes) &&
        ReadJsonTextArray(obj, "startTimes", m.startTimes) &&
        ReadJsonTextArray(obj, "endTimes", m.endTimes) &&
        ReadJsonTextArray(obj, "categoryIds", m.categoryIds) &&
        ReadJsonTextArray(obj, "categoryNames", m.categoryNames) &&
        ReadJsonTextArray(obj, "volumes", m.volumes);
    if (ok) {
        out = std::move(m);
    }
    return ok;
}

// Example: "08:30:00" becomes "083000", whose leading digits give 83000. "8:30" becomes 830.
int64_t TimeOfDayNumber(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != ':') {
            digits += c;
        }
    }
    return LeadingInt64(digits);
}

bool TimeInSlot(int64_t now, int64_t start, int64_t end) {
    constexpr int64_t kLastSecond = 235959;
    // An ordinary slot, with both ends included. Example: 220000-235900 stretches to 235959, so
    // now = 235930 is inside.
    if (end > start) {
        if (end == 235900) {
            end = kLastSecond;
        }
        return start <= now && now <= end;
    }
    // The slot crosses midnight. Example: 220000-060000 with now = 010000 passes the second
    // clause.
    if (end < start) {
        return (start <= now && now <= kLastSecond) || (0 <= now && now <= end);
    }
    // With equal ends only that exact second matches, except 000000-000000, which is all day.
    return now == start || start == 0;
}

int64_t TimeOfDayNumber(const std::tm& t) {
    // Example: 14:05:09 gives 140509.
    return t.tm_hour * 10000 + t.tm_min * 100 + t.tm_sec;
}

std::string DateDigits(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and the +1.
    const long date = (t.tm_year + 1900L) * 10000L + (t.tm_mon + 1L) * 100L + t.tm_mday;
    std::string text = std::to_string(date);
    // Zeros are padded on the left, so a year below 1000 still gives eight digits.
    return text.size() < 8 ? std::string(8 - text.size(), '0') + text : text;
}

int Weekday(const std::tm& t) {
    // tm_wday 0 (Sunday) becomes 1. A tm_mday of 0 marks a time that could not be computed and
    // gives 0.
    return t.tm_mday == 0 ? 0 : t.tm_wday + 1;
}

bool DayCodeMatches(int64_t code, int weekday) {
    // Code 0 matches any weekday, even the unknown 0.
    if (code == 0) {
        return true;
    }
    if (code < 1 || code > 7) {
        return false;
    }
    // Monday (1) maps to 2 and Sunday (7) maps to 1, in the local numbering.
    const int64_t day = code == 7 ? 1 : code + 1;
    return day == weekday;
}

const char* DayText(int64_t code) {
    static constexpr std::array<const char*, 8> kTexts{"每天",   "星期一", "星期二", "星期三",
                                                       "星期四", "星期五", "星期六", "星期天"};
    // A code outside 0..7 falls back to the every-day text.
    return code >= 0 && code <= 7 ? kTexts[static_cast<size_t>(code)] : kTexts[0];
}

bool PlanDateValid(const std::string& startDate, const std::string& endDate,
                   const std::string& today) {
    if (startDate.empty()) {
        return true;
    }
    if (endDate.empty()) {
        return false;
    }
    // Dashes are removed so that "YYYY-MM-DD" becomes "YYYYMMDD". Text of equal length made of
    // digits compares in numeric order.
    auto noDashes = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
        return s;
    };
    return noDashes(startDate) <= today && today <= noDashes(endDate);
}

std::string SlotText(const std::string& startText, const std::string& endText) {
    // "HH:MM:SS" of 8 characters becomes "HH:MM"; any other length is kept whole.
    auto cut = [](const std::string& t) { return t.size() == 8 ? t.substr(0, 5) : t; };
    return cut(startText) + "-" + cut(endText);
}

std::vector<STMusicInfo> ShuffleList(std::vector<STMusicInfo> list, uint32_t seed) {
    // The same seed always gives the same order. Each step takes index gen() % remaining and moves
    // that item out of the function's own copy of the list.
    std::minstd_rand gen(seed);
    std::vector<STMusicInfo> out;
    out.reserve(list.size());
    while (!list.empty()) {
        const size_t i = gen() % list.size();
        out.push_back(std::move(list[i]));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return out;
}

}  // namespace kova
