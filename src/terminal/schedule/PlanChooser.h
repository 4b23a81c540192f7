#pragma once
// The choice of the play plan's next item, apart from files, locks and
// threads: where each schedule's list stands, the random draw, the single
// item and the operator's cut. CPlan keeps one under its lock and turns the
// index chosen into a file to play; tests drive it alone.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "terminal/model/PlayTypes.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {

// One schedule with its parsed day, times and list, built once per install
// so that a tick costs the same whatever the plan's size.
struct PlanSchedule {
    std::string id;
    int64_t dayCode = 0;
    int64_t start = 0;
    int64_t end = 0;
    std::string startText;
    std::string endText;
    std::string volume;
    const std::vector<STMusicInfo>* list = nullptr;                     // null: no list for the id
    const std::unordered_map<uint64_t, int64_t>* firstIndex = nullptr;  // id -> first index
};

class PlanChooser {
  public:
    // Whether an item is passed over (a marker, or removed by the operator).
    using Skipped = std::function<bool(const STMusicInfo&)>;

    // A plan installed: each list named starts from its first item; with
    // fromTheFirst the next ORDER choice takes that item itself.
    void Restart(const std::map<std::string, std::vector<STMusicInfo>>& lists, bool fromTheFirst);
    // The random draw starts a new round with the next choice.
    void NewRound() { m_newRound = true; }
    // Moves s's position by the play mode, or by the operator's cut, which it
    // consumes; the position to play, or -1 when s has no list or none is
    // left. Markers passed over are appended to passed.
    int64_t Next(const PlanSchedule& s, PlayMode mode, int64_t now, const Skipped& skipped,
                 std::vector<const STMusicInfo*>& passed);
    // The item now playing: SINGLE repeats it.
    void Chose(uint64_t id) { m_singleId = id; }
    // The operator's cut, taken by the next choice; itemId only for ToItem.
    void RequestCut(CutKind kind, int64_t itemId);
    bool CutPending() const { return m_cut != CutKind::None; }

  private:
    void Advance(const PlanSchedule& s, PlayMode mode, int64_t now, const Skipped& skipped,
                 std::vector<const STMusicInfo*>& passed, int64_t& pos);
    void ApplyCut(const PlanSchedule& s, const Skipped& skipped,
                  std::vector<const STMusicInfo*>& passed, int64_t& pos);
    // From a skipped item to the next one that is not, round the list.
    static void FixUp(const PlanSchedule& s, const Skipped& skipped,
                      std::vector<const STMusicInfo*>& passed, int64_t& pos);
    int64_t DrawRandom(const PlanSchedule& s, int64_t now);

    std::map<std::string, int64_t> m_positions;
    bool m_firstPick = true;
    uint64_t m_singleId = 0;
    CutKind m_cut = CutKind::None;
    int64_t m_cutItemId = 0;
    bool m_newRound = true;
    // RAND: indices of the list not drawn yet, and the schedule they belong to.
    std::vector<int64_t> m_randomBag;
    std::string m_randomBagOwner;
};

}  // namespace kova
