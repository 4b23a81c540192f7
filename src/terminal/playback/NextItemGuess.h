#pragma once
// Which file is likely to play after the current one, learnt from what
// followed before; the player opens it ahead so that the switch costs
// almost nothing. Only a guess: the sources still decide at the switch,
// and a wrong guess costs a player opened for nothing.
//
// Threads: the GUI thread only.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class NextItemGuess {
  public:
    // An item started: path is its file (empty for a network location);
    // resumed: it goes on where an ad or a pushed item interrupted it.
    void Started(ItemSource source, const std::string& path, bool resumed);
    // The file expected after current; empty when there is no guess. noAd:
    // the ad plan says no ad comes next, so a file that played as an ad is no
    // guess. planNext: the file the plan's own order gives next, when it can
    // tell; it wins over what followed last time, so the first round of a
    // plan is guessed too.
    std::string Guess(const CurrentItem& current, const std::vector<CurrentItem>& resume,
                      bool noAd = false, const std::string& planNext = {}) const;

  private:
    static std::string Find(const std::unordered_map<std::string, std::string>& map,
                            const std::string& key);
    static void Put(std::unordered_map<std::string, std::string>& map, const std::string& key,
                    const std::string& value);

    // The file that followed each file last time, and the plan item that
    // followed each plan item, whatever played in between.
    std::unordered_map<std::string, std::string> m_after;
    std::unordered_map<std::string, std::string> m_planAfter;
    std::unordered_set<std::string> m_adFiles;
    std::unordered_set<std::string> m_planFiles;
    std::string m_last;
    std::string m_lastPlan;
};

}  // namespace kova
