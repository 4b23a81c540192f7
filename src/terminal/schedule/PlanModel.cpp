#include "terminal/schedule/PlanModel.h"

#include <algorithm>
#include <array>
#include <random>

#include "base/Text.h"

namespace kova {
namespace {

// Member of an object, or null when absent (also for a non-object).
const Json::Value& Member(const Json::Value& obj, const char* key) {
    if (!obj.isObject()) {
        return Json::Value::nullSingleton();
    }
    const Json::Value* v = obj.find(key, key + std::char_traits<char>::length(key));
    return v != nullptr ? *v : Json::Value::nullSingleton();
}

bool ReadText(const Json::Value& obj, const char* key, std::string& out) {
    const Json::Value& v = Member(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.asString();
    return true;
}

bool ReadUnsigned(const Json::Value& obj, const char* key, uint64_t& out) {
    const Json::Value& v = Member(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isUInt64()) {
        return false;
    }
    out = v.asUInt64();
    return true;
}

bool ReadInt32(const Json::Value& obj, const char* key, int32_t& out) {
    const Json::Value& v = Member(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isInt()) {
        return false;
    }
    out = v.asInt();
    return true;
}

bool ReadTextArray(const Json::Value& obj, const char* key, std::vector<std::string>& out) {
    const Json::Value& v = Member(obj, key);
    if (v.isNull()) {
        return true;
    }
    if (!v.isArray()) {
        return false;
    }
    std::vector<std::string> texts;
    texts.reserve(v.size());
    for (const Json::Value& e : v) {
        if (!e.isString()) {
            return false;
        }
        texts.push_back(e.asString());
    }
    out = std::move(texts);
    return true;
}

}  // namespace

size_t STPlanModel::CompleteSchedules() const {
    return std::min(
        {scheIds.size(), cycleTypes.size(), startTimes.size(), endTimes.size(), volumes.size()});
}

bool ParseMusicInfo(const Json::Value& obj, STMusicInfo& out) {
    if (!obj.isObject()) {
        return false;
    }
    STMusicInfo m;
    const bool ok =
        ReadUnsigned(obj, "id", m.id) && ReadText(obj, "musicName", m.musicName) &&
        ReadText(obj, "musicSing", m.musicSing) && ReadText(obj, "musicAlbum", m.musicAlbum) &&
        ReadUnsigned(obj, "musicDuration", m.musicDuration) &&
        ReadText(obj, "musicUrl", m.musicUrl) && ReadText(obj, "musicType", m.musicType) &&
        ReadText(obj, "sourceType", m.sourceType) && ReadText(obj, "status", m.status) &&
        ReadUnsigned(obj, "fileSize", m.fileSize);
    if (ok) {
        out = std::move(m);
    }
    return ok;
}

bool ParseMusicList(const Json::Value& data, std::vector<STMusicInfo>& out) {
    if (!data.isArray()) {
        return true;
    }
    for (const Json::Value& e : data) {
        STMusicInfo m;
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
    const bool ok =
        ReadUnsigned(obj, "id", m.id) && ReadText(obj, "planName", m.planName) &&
        ReadInt32(obj, "planType", m.planType) && ReadUnsigned(obj, "merchId", m.merchId) &&
        ReadText(obj, "merchName", m.merchName) && ReadText(obj, "groupName", m.groupName) &&
        ReadUnsigned(obj, "groupId", m.groupId) && ReadText(obj, "startDate", m.startDate) &&
        ReadText(obj, "endDate", m.endDate) && ReadTextArray(obj, "scheIds", m.scheIds) &&
        ReadTextArray(obj, "cycleTypes", m.cycleTypes) &&
        ReadTextArray(obj, "startTimes", m.startTimes) &&
        ReadTextArray(obj, "endTimes", m.endTimes) &&
        ReadTextArray(obj, "categoryIds", m.categoryIds) &&
        ReadTextArray(obj, "categoryNames", m.categoryNames) &&
        ReadTextArray(obj, "volumes", m.volumes);
    if (ok) {
        out = std::move(m);
    }
    return ok;
}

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
    if (end > start) {
        if (end == 235900) {
            end = kLastSecond;
        }
        return start <= now && now <= end;
    }
    if (end < start) {
        return (start <= now && now <= kLastSecond) || (0 <= now && now <= end);
    }
    return now == start || start == 0;
}

bool DayCodeMatches(int64_t code, int weekday) {
    if (code == 0) {
        return true;
    }
    if (code < 1 || code > 7) {
        return false;
    }
    const int64_t day = code == 7 ? 1 : code + 1;
    return day == weekday;
}

const char* DayText(int64_t code) {
    static constexpr std::array<const char*, 8> kTexts{"每天",   "星期一", "星期二", "星期三",
                                                       "星期四", "星期五", "星期六", "星期天"};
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
    auto noDashes = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
        return s;
    };
    return noDashes(startDate) <= today && today <= noDashes(endDate);
}

std::string SlotText(const std::string& startText, const std::string& endText) {
    auto cut = [](const std::string& t) { return t.size() == 8 ? t.substr(0, 5) : t; };
    return cut(startText) + "-" + cut(endText);
}

std::vector<STMusicInfo> ShuffleList(std::vector<STMusicInfo> list, uint32_t seed) {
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
