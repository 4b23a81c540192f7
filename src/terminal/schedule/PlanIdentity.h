#pragma once
// The id and update stamp of the plan a schedule object holds, mirrored in
// the hub's saved state ("SaveData.ini"). The play plan and the ad plan keep
// one each; the status reply is compared with it.
#include <atomic>
#include <cstdint>

#include "terminal/model/TerminalStatus.h"

namespace kova {

class CKOVAData;

class PlanIdentity {
  public:
    using Field = int64_t SavedState::*;
    PlanIdentity(CKOVAData& hub, Field id, Field stamp)
        : m_hub(hub), m_idField(id), m_stampField(stamp) {}

    int64_t Id() const { return m_id; }
    int64_t Stamp() const { return m_stamp; }
    bool Holds(int64_t id, int64_t stamp) const { return id == m_id && stamp == m_stamp; }
    bool Empty() const { return m_id == 0 && m_stamp == 0; }

    // Takes the pair from the saved state.
    void Read();
    // Holds the pair and writes it to the saved state.
    void Write(int64_t id, int64_t stamp);
    // Writes what differs; true when the pair names a real plan, whose
    // receipt is then due.
    bool Update(int64_t id, int64_t stamp);
    // Forgets the pair in memory only, so the next status fetches again.
    void Forget();

  private:
    CKOVAData& m_hub;
    Field m_idField;
    Field m_stampField;
    std::atomic<int64_t> m_id{0};
    std::atomic<int64_t> m_stamp{0};
};

}  // namespace kova
