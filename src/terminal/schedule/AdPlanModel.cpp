/*
 * Counts how many schedules of an ad plan can be used, and reads the plan from the service's JSON
 * into STAdplanModel. The JSON holds parallel per-schedule arrays plus three ';'-joined ad strings
 * per schedule, which become ordered per-schedule ad lists.
 */
#include "terminal/schedule/AdPlanModel.h"

#include <algorithm>

#include "base/Text.h"

#include "base/Json.h"

namespace kova {
size_t STAdplanModel::CompleteSchedules() const {
    // The shortest of the six arrays that selection reads. Sizes 3, 3, 2, 3, 3, 3 give 2. adLists
    // is not counted.
    return std::min({scheIds.size(), cycleTypes.size(), playModels.size(), startTimes.size(),
                     endTimes.size(), musicNums.size()});
}

size_t STAdplanModel::ListedSchedules() const {
    const size_t n = scheIds.size();
    // adLists is keyed by schedule id, so a repeated id leaves fewer lists than ids and the whole
    // listing becomes 0.
    const bool aligned = cycleTypes.size() == n && musicNums.size() == n &&
                         startTimes.size() == n && adLists.size() == n;
    // The rows also show the end time and the model: a shorter array of
    // those lists nothing rather than reading past its end.
    return aligned && endTimes.size() >= n && playModels.size() >= n ? n : 0;
}

bool jsonToSTAdplanModel(const Json::Value& obj, STAdplanModel& out) {
    // Parsing fills a local model and only moves it into out on success, so a failure leaves out
    // untouched.
    STAdplanModel m;
    if (obj.isNull()) {
        out = std::move(m);
        return true;
    }
    if (!obj.isObject()) {
        return false;
    }
    std::vector<std::string> ids;
    std::vector<std::string> names;
    std::vector<std::string> urls;
    const bool ok =
        ReadJsonUInt64(obj, "id", m.id) && ReadJsonText(obj, "name", m.name) &&
        ReadJsonText(obj, "planModel", m.planModel) &&
        ReadJsonText(obj, "startDate", m.startDate) && ReadJsonText(obj, "endDate", m.endDate) &&
        ReadJsonTextArray(obj, "scheIds", m.scheIds) &&
        ReadJsonTextArray(obj, "cycleTypes", m.cycleTypes) &&
        ReadJsonTextArray(obj, "playModels", m.playModels) &&
        ReadJsonTextArray(obj, "startTimes", m.startTimes) &&
        ReadJsonTextArray(obj, "endTimes", m.endTimes) &&
        ReadJsonTextArray(obj, "musicNums", m.musicNums) &&
        ReadJsonTextArray(obj, "adinfoIds", ids) && ReadJsonTextArray(obj, "adinfoNames", names) &&
        ReadJsonTextArray(obj, "adUrls", urls) && ReadJsonUInt64(obj, "merchId", m.merchId) &&
        ReadJsonText(obj, "merchName", m.merchName) &&
        ReadJsonText(obj, "groupName", m.groupName) && ReadJsonUInt64(obj, "groupId", m.groupId);
    if (!ok) {
        return false;
    }
    const size_t n = m.scheIds.size();
    // Lists are built only when all three ad arrays match the schedule count; otherwise adLists
    // stays empty.
    if (ids.size() == n && names.size() == n && urls.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            const auto idParts = SplitText(ids[i], ';');
            const auto nameParts = SplitText(names[i], ';');
            const auto urlParts = SplitText(urls[i], ';');
            std::vector<STAdInfo> list;
            // For example, "7;9", "A;B" and "u1;u2" give two ads with index 0 and 1. Mismatched
            // counts give an empty list.
            if (idParts.size() == nameParts.size() && idParts.size() == urlParts.size()) {
                for (size_t k = 0; k < idParts.size(); ++k) {
                    list.push_back(
                        {idParts[k], nameParts[k], urlParts[k], static_cast<int32_t>(k)});
                }
            }
            // emplace keeps the first list when a schedule id repeats.
            m.adLists.emplace(m.scheIds[i], std::move(list));
        }
    }
    out = std::move(m);
    return true;
}

}  // namespace kova
