#include "terminal/playback/NextItemGuess.h"

namespace kova {

namespace {

// Far more than a plan's files; only a runaway of one-off items reaches it.
constexpr size_t kMaxEntries = 4096;

}  // namespace

std::string NextItemGuess::Find(const std::unordered_map<std::string, std::string>& map,
                                const std::string& key) {
    const auto it = map.find(key);
    return it != map.end() ? it->second : std::string();
}

void NextItemGuess::Put(std::unordered_map<std::string, std::string>& map, const std::string& key,
                        const std::string& value) {
    if (key.empty()) {
        return;
    }
    if (map.size() >= kMaxEntries && map.find(key) == map.end()) {
        map.clear();
    }
    map[key] = value;
}

void NextItemGuess::Started(ItemSource source, const std::string& path, bool resumed) {
    Put(m_after, m_last, path);
    m_last = path;
    if (source == ItemSource::Ad && !path.empty()) {
        if (m_adFiles.size() >= kMaxEntries) {
            m_adFiles.clear();
        }
        m_adFiles.insert(path);
    }
    // A resumed plan item is the one that played before the interruption,
    // not the plan's next.
    if (source == ItemSource::Plan && !resumed) {
        Put(m_planAfter, m_lastPlan, path);
        m_lastPlan = path;
    }
    if (source == ItemSource::Plan && !path.empty()) {
        if (m_planFiles.size() >= kMaxEntries) {
            m_planFiles.clear();
        }
        m_planFiles.insert(path);
    }
}

std::string NextItemGuess::Guess(const CurrentItem& current, const std::vector<CurrentItem>& resume,
                                 bool noAd, const std::string& planNext) const {
    // An interrupted item comes back before anything else the plan offers.
    if (!resume.empty()) {
        return resume.front().isLocation ? std::string() : resume.front().pathOrLocation;
    }
    const std::string path = current.isLocation ? std::string() : current.pathOrLocation;
    // The file that followed path last time, unless it was an ad and none comes.
    auto after = [&] {
        std::string next = Find(m_after, path);
        return noAd && m_adFiles.contains(next) ? std::string() : next;
    };
    if (current.source == ItemSource::Plan) {
        std::string next = after();
        // The plan's order knows the plan's next better than the last round
        // did; only an item of another source that followed keeps its place.
        if (!planNext.empty() && (next.empty() || m_planFiles.contains(next))) {
            return planNext;
        }
        return next.empty() ? Find(m_planAfter, path) : next;
    }
    // After an ad or a pushed item the plan goes on where it was.
    if (!planNext.empty()) {
        return planNext;
    }
    std::string next = Find(m_planAfter, m_lastPlan);
    return next.empty() ? after() : next;
}

}  // namespace kova
