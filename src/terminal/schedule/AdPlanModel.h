#pragma once
// The ad plan model and how it is read from the service's JSON.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kova {

// One ad of an ad schedule.
struct STAdInfo {
    std::string adinfoId;  // as received; a decimal number for reports
    std::string adinfoName;
    std::string adUrl;  // download address, or an absolute local path
    int32_t index = 0;  // position in its schedule's list, from 0
};

struct STAdplanModel {
    uint64_t id = 0;
    std::string name;
    std::string planModel;  // carried, not interpreted
    std::string startDate;  // YYYY-MM-DD or empty
    std::string endDate;
    // Parallel per schedule; the service means them to be of equal length.
    std::vector<std::string> scheIds;
    std::vector<std::string> cycleTypes;
    std::vector<std::string> playModels;  // "1" every N songs, "2" continuous, "3" every N minutes
    std::vector<std::string> startTimes;  // HH:MM:SS
    std::vector<std::string> endTimes;
    std::vector<std::string> musicNums;                    // N of the rule
    std::map<std::string, std::vector<STAdInfo>> adLists;  // by schedule id
    uint64_t merchId = 0;
    std::string merchName;
    std::string groupName;
    uint64_t groupId = 0;

    // Schedules the selection can use (every array it reads has the entry).
    size_t CompleteSchedules() const;
    // Schedules the viewer and the cleaner list: the ids, days, numbers, start
    // times and lists all agree in length (0 otherwise).
    size_t ListedSchedules() const;
};

// Absent or null members keep their defaults. False when a member has the
// wrong JSON type: such data is not installed. A schedule whose id, name and
// URL strings split into unequal counts gets an empty list; arrays of unequal
// length give no lists at all.
bool jsonToSTAdplanModel(const Json::Value& obj, STAdplanModel& out);

}  // namespace kova
