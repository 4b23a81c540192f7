#pragma once
#include <atomic>
#include <cstdint>

namespace kova {

class CKOVAData;

// The play plan. For now only the identifiers of the plan held, which the hub
// loads and saves with its state.
class CPlan {
  public:
    explicit CPlan(CKOVAData& hub) : m_hub(hub) {}

    // Copies the saved plan id and stamp in.
    void ReadRegedit();
    // Stores the pair as the plan held and writes the state file.
    void WriteRegedit(int64_t planId, int64_t lastMusicUpdate);

    int64_t PlanId() const { return m_planId; }
    int64_t LastMusicUpdate() const { return m_lastMusicUpdate; }

  private:
    CKOVAData& m_hub;
    std::atomic<int64_t> m_planId{0};
    std::atomic<int64_t> m_lastMusicUpdate{0};
};

}  // namespace kova
