#include "terminal/schedule/AdPlanModel.h"

#include <algorithm>

#include "base/Text.h"

namespace kova {
namespace {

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

size_t STAdplanModel::CompleteSchedules() const {
    return std::min({scheIds.size(), cycleTypes.size(), playModels.size(), startTimes.size(),
                     endTimes.size(), musicNums.size()});
}

size_t STAdplanModel::ListedSchedules() const {
    const size_t n = scheIds.size();
    const bool aligned = cycleTypes.size() == n && musicNums.size() == n &&
                         startTimes.size() == n && adLists.size() == n;
    // The rows also show the end time and the model: a shorter array of
    // those lists nothing rather than reading past its end.
    return aligned && endTimes.size() >= n && playModels.size() >= n ? n : 0;
}

bool jsonToSTAdplanModel(const Json::Value& obj, STAdplanModel& out) {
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
        ReadUnsigned(obj, "id", m.id) && ReadText(obj, "name", m.name) &&
        ReadText(obj, "planModel", m.planModel) && ReadText(obj, "startDate", m.startDate) &&
        ReadText(obj, "endDate", m.endDate) && ReadTextArray(obj, "scheIds", m.scheIds) &&
        ReadTextArray(obj, "cycleTypes", m.cycleTypes) &&
        ReadTextArray(obj, "playModels", m.playModels) &&
        ReadTextArray(obj, "startTimes", m.startTimes) &&
        ReadTextArray(obj, "endTimes", m.endTimes) &&
        ReadTextArray(obj, "musicNums", m.musicNums) && ReadTextArray(obj, "adinfoIds", ids) &&
        ReadTextArray(obj, "adinfoNames", names) && ReadTextArray(obj, "adUrls", urls) &&
        ReadUnsigned(obj, "merchId", m.merchId) && ReadText(obj, "merchName", m.merchName) &&
        ReadText(obj, "groupName", m.groupName) && ReadUnsigned(obj, "groupId", m.groupId);
    if (!ok) {
        return false;
    }
    const size_t n = m.scheIds.size();
    if (ids.size() == n && names.size() == n && urls.size() == n) {
        for (size_t i = 0; i < n; ++i) {
            const auto idParts = SplitText(ids[i], ';');
            const auto nameParts = SplitText(names[i], ';');
            const auto urlParts = SplitText(urls[i], ';');
            std::vector<STAdInfo> list;
            if (idParts.size() == nameParts.size() && idParts.size() == urlParts.size()) {
                for (size_t k = 0; k < idParts.size(); ++k) {
                    list.push_back(
                        {idParts[k], nameParts[k], urlParts[k], static_cast<int32_t>(k)});
                }
            }
            m.adLists.emplace(m.scheIds[i], std::move(list));
        }
    }
    out = std::move(m);
    return true;
}

}  // namespace kova
