#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/PlanObject.h"
#include "terminal/schedule/PlayReport.h"

namespace kova {

class CKOVAData;

// The ad plan. For now only the identifiers of the ad plan held.
class CAdPlan : public IPlanObject {
  public:
    explicit CAdPlan(CKOVAData& hub) : m_hub(hub) {}

    bool IsPlanChanged(int64_t id, int64_t stamp) override;
    void Plan(int mode, int64_t id, int64_t stamp) override;
    void ReadPlanSaveFile() override;
    void ForgetPlanIds() override;
    PlayReportSlot& PlayReports() { return m_report; }
    void GetPlayListMusicUrl(std::vector<std::string>& out) override;

    void ReadRegedit();
    void WriteRegedit(int64_t adplanId, int64_t adUpdateTime);

    int64_t AdplanId() const { return m_adplanId; }
    int64_t AdUpdateTime() const { return m_adUpdateTime; }

  private:
    CKOVAData& m_hub;
    PlayReportSlot m_report;
    std::atomic<int64_t> m_adplanId{0};
    std::atomic<int64_t> m_adUpdateTime{0};
};

}  // namespace kova
