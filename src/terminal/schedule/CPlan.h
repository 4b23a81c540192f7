#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/PlanObject.h"

namespace kova {

class CKOVAData;

// The play plan. For now only the identifiers of the plan held, which the hub
// loads and saves with its state.
class CPlan : public IPlanObject {
  public:
    explicit CPlan(CKOVAData& hub) : m_hub(hub) {}

    // Copies the saved plan id and stamp in.
    bool IsPlanChanged(int64_t id, int64_t stamp) override;
    void Plan(int mode, int64_t id, int64_t stamp) override;
    void ReadPlanSaveFile() override;
    void GetPlayListMusicUrl(std::vector<std::string>& out) override;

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
