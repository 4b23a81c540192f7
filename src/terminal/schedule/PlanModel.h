#pragma once
// The media item record and the play plan model, how they are read from the
// service's JSON, and the day, date and time rules of the plan's schedules.
#include <json/json.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Media item of plans, ad plans, song sheets and local plans.
struct STMusicInfo {
    uint64_t id = 0;
    std::string musicName;
    std::string musicSing;
    std::string musicAlbum;
    uint64_t musicDuration = 0;  // seconds; display time of a picture
    std::string musicUrl;        // download address, or an absolute local path
    std::string musicType;
    std::string sourceType;
    std::string status;
    uint64_t fileSize = 0;
};

// A marker item is never downloaded, played or listed; passing over it is reported.
inline constexpr std::string_view kMarkerTag = "_VantorTG";
inline bool IsMarker(const STMusicInfo& item) {
    return item.musicName.find(kMarkerTag) != std::string::npos;
}

struct STPlanModel {
    uint64_t id = 0;
    std::string planName;
    int32_t planType = 0;
    uint64_t merchId = 0;
    std::string merchName;
    std::string groupName;
    uint64_t groupId = 0;
    std::string startDate;  // YYYY-MM-DD or empty
    std::string endDate;
    // Parallel per schedule; the service means them to be of equal length.
    std::vector<std::string> scheIds;
    std::vector<std::string> cycleTypes;
    std::vector<std::string> startTimes;  // HH:MM:SS
    std::vector<std::string> endTimes;
    std::vector<std::string> categoryIds;
    std::vector<std::string> categoryNames;
    std::vector<std::string> volumes;                               // 0..100
    std::map<std::string, std::vector<STMusicInfo>> scheduleLists;  // by schedule id

    // Schedules described by every array the selection reads (ids, days,
    // times, volumes); entries past the shortest of them are incomplete.
    size_t CompleteSchedules() const;
};

// Absent or null members keep their defaults. False when a member has the
// wrong JSON type (a text holding a number, a negative or fractional id, an
// array element that is no string): such data is not to be installed.
bool ParseMusicInfo(const Json::Value& obj, STMusicInfo& out);
// Appends every item of a "data" array (anything but an array adds nothing).
bool ParseMusicList(const Json::Value& data, std::vector<STMusicInfo>& out);
// The plan object without its lists; null gives the empty model.
bool jsonToSTPlanModel(const Json::Value& obj, STPlanModel& out);

// "HH:MM:SS" as the integer HHMMSS (every ":" deleted, leading digits read).
int64_t TimeOfDayNumber(std::string_view text);
// A local time as the schedules compare it: HHMMSS, the date as "YYYYMMDD",
// and the weekday 1 = Sunday .. 7 = Saturday (0 when it could not be computed).
int64_t TimeOfDayNumber(const std::tm& t);
std::string DateDigits(const std::tm& t);
int Weekday(const std::tm& t);
// Whether now (HHMMSS) lies in the slot; 235900 as end means the day's last
// second, an end before the start crosses midnight, and 000000-000000 is all day.
bool TimeInSlot(int64_t now, int64_t start, int64_t end);
// Day code "0" every day, "1".."7" Monday..Sunday, against the local weekday
// 1 = Sunday .. 7 = Saturday (0 = unknown).
bool DayCodeMatches(int64_t code, int weekday);
// Day text shown in the plan list for a day code.
const char* DayText(int64_t code);
// Validity of the plan on today (YYYYMMDD): no start date is valid, a start
// date without an end date never is, otherwise start <= today <= end.
bool PlanDateValid(const std::string& startDate, const std::string& endDate,
                   const std::string& today);
// "HH:MM-HH:MM" of a slot (each text of 8 characters cut to 5).
std::string SlotText(const std::string& startText, const std::string& endText);
// A random order of the list drawn from a generator seeded with seed.
std::vector<STMusicInfo> ShuffleList(std::vector<STMusicInfo> list, uint32_t seed);

}  // namespace kova
