/*
 * Picks the next item of a schedule's play list by index, keeping one position per schedule id.
 * Restart registers a position for each list. Next either applies a cut queued by RequestCut or
 * advances by play mode, and the result passes a skip predicate: skipped items are stepped over,
 * and skipped markers are reported in passed. Random mode draws from a bag of indices, so each
 * index is taken once per round. The bag, the first-pick flag and the pending cut are shared by
 * all schedules.
 */
#include "terminal/schedule/PlanChooser.h"

#include <algorithm>
#include <random>

namespace kova {
namespace {

int64_t Size(const std::vector<STMusicInfo>& list) {
    return static_cast<int64_t>(list.size());
}

const STMusicInfo& At(const std::vector<STMusicInfo>& list, int64_t i) {
    return list[static_cast<size_t>(i)];
}

}  // namespace

void PlanChooser::Restart(const std::map<std::string, std::vector<STMusicInfo>>& lists,
                          bool fromTheFirst) {
    // fromTheFirst makes the next sequential pick stay on position 0 instead of advancing to 1;
    // without it the flag keeps its earlier value.
    if (fromTheFirst) {
        m_firstPick = true;
    }
    m_positions.clear();
    for (const auto& entry : lists) {
        m_positions.emplace(entry.first, 0);
    }
    // The random bag is refilled on the next draw.
    m_newRound = true;
}

void PlanChooser::RequestCut(CutKind kind, int64_t itemId) {
    m_cut = kind;
    // The item id is kept only for ToItem; the cut stays pending until the next Next call consumes
    // it.
    m_cutItemId = kind == CutKind::ToItem ? itemId : 0;
}

int64_t PlanChooser::Next(const PlanSchedule& s, PlayMode mode, int64_t now, const Skipped& skipped,
                          std::vector<const STMusicInfo*>& passed) {
    const auto it = m_positions.find(s.id);
    // A schedule without a list, or one that Restart did not register, yields -1.
    if (s.list == nullptr || it == m_positions.end()) {
        return -1;
    }
    int64_t& pos = it->second;
    if (m_cut != CutKind::None) {
        ApplyCut(s, skipped, passed, pos);
    } else {
        Advance(s, mode, now, skipped, passed, pos);
    }
    // Out-of-range positions, such as -1 after a Previous cut from the first item, come back as
    // -1.
    return pos >= 0 && pos < Size(*s.list) ? pos : -1;
}

void PlanChooser::FixUp(const PlanSchedule& s, const Skipped& skipped,
                        std::vector<const STMusicInfo*>& passed, int64_t& pos) {
    const auto& list = *s.list;
    const int64_t n = Size(list);
    if (pos < 0 || pos >= n || !skipped(At(list, pos))) {
        return;
    }
    if (IsMarker(At(list, pos))) {
        passed.push_back(&At(list, pos));
    }
    // Searches forward first, then from the start; when every item is skipped, pos stays on the
    // skipped one.
    for (int64_t i = pos + 1; i < n; ++i) {
        if (!skipped(At(list, i))) {
            pos = i;
            return;
        }
    }
    for (int64_t i = 0; i < pos; ++i) {
        if (!skipped(At(list, i))) {
            pos = i;
            return;
        }
    }
}

int64_t PlanChooser::DrawRandom(const PlanSchedule& s, int64_t now) {
    // The bag belongs to one schedule: a bag filled for another list could hold
    // indices beyond this one and silence it.
    if (m_newRound || m_randomBag.empty() || m_randomBagOwner != s.id) {
        m_newRound = false;
        m_randomBag.clear();
        for (int64_t i = 0; i < Size(*s.list); ++i) {
            m_randomBag.push_back(i);
        }
        m_randomBagOwner = s.id;
    }
    // The generator is seeded with now on every draw, so the same now picks the same slot from a
    // bag of the same size.
    std::minstd_rand gen(static_cast<uint32_t>(now));
    const size_t k = gen() % m_randomBag.size();
    const int64_t index = m_randomBag[k];
    // Removal swaps in the last index, e.g. bag {0,1,2,3} with k 1 becomes {0,3,2}, so each index
    // comes once per round.
    m_randomBag[k] = m_randomBag.back();
    m_randomBag.pop_back();
    return index;
}

void PlanChooser::Advance(const PlanSchedule& s, PlayMode mode, int64_t now, const Skipped& skipped,
                          std::vector<const STMusicInfo*>& passed, int64_t& pos) {
    const int64_t n = Size(*s.list);
    if (mode == PlayMode::Rand) {
        // An empty list would leave the bag empty and the modulus zero.
        if (n > 0) {
            pos = DrawRandom(s, now);
        }
    } else if (mode == PlayMode::Single) {
        // Single mode jumps to the first index of the chosen item; when the item is unset or
        // absent, the position stays.
        if (m_singleId != 0) {
            if (const auto it = s.firstIndex->find(m_singleId); it != s.firstIndex->end()) {
                pos = it->second;
            }
        }
    } else {
        // A sequential step wraps position n-1 to 0. The first pick after a fromTheFirst restart
        // stays on the registered position.
        if (!m_firstPick) {
            ++pos;
            if (pos >= n || pos < 0) {
                pos = 0;
            }
        }
        m_firstPick = false;
    }
    FixUp(s, skipped, passed, pos);
}

void PlanChooser::ApplyCut(const PlanSchedule& s, const Skipped& skipped,
                           std::vector<const STMusicInfo*>& passed, int64_t& pos) {
    const auto& list = *s.list;
    const int64_t n = Size(list);
    const CutKind cut = m_cut;
    const auto itemId = static_cast<uint64_t>(m_cutItemId);
    if (cut == CutKind::Previous) {
        // Steps back with -1 as the floor; from the first item the result is -1, which Next
        // returns.
        pos = std::max<int64_t>(pos - 1, -1);
        if (pos >= 0 && pos < n && skipped(At(list, pos))) {
            if (IsMarker(At(list, pos))) {
                passed.push_back(&At(list, pos));
            }
            int64_t found = -1;
            // When the earlier item is skipped, the search goes backward first, then forward from
            // the start.
            for (int64_t i = pos - 1; i >= 0 && found < 0; --i) {
                if (!skipped(At(list, i))) {
                    found = i;
                }
            }
            for (int64_t i = 0; i < n && found < 0; ++i) {
                if (!skipped(At(list, i))) {
                    found = i;
                }
            }
            if (found >= 0) {
                pos = found;
            }
        }
    } else if (cut == CutKind::Next) {
        ++pos;
        if (pos >= n || pos < 0) {
            pos = 0;
        }
        FixUp(s, skipped, passed, pos);
    } else if (cut == CutKind::ToItem) {
        // An unknown item id leaves the position where it is.
        if (const auto it = s.firstIndex->find(itemId); it != s.firstIndex->end()) {
            pos = it->second;
        }
    }
    // A cut is consumed once, whether or not it moved the position.
    m_cut = CutKind::None;
    m_cutItemId = 0;
}

}  // namespace kova
