#include "terminal/core/CKOVAData.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"

namespace kova {

void CPlan::ReadRegedit() {
    const SavedState s = m_hub.GetSavedState();
    m_planId = s.planId;
    m_lastMusicUpdate = s.lastMusicUpdate;
}

void CPlan::WriteRegedit(int64_t planId, int64_t lastMusicUpdate) {
    m_planId = planId;
    m_lastMusicUpdate = lastMusicUpdate;
    m_hub.UpdateSavedState([&](SavedState& s) {
        s.planId = planId;
        s.lastMusicUpdate = lastMusicUpdate;
    });
}

void CAdPlan::ReadRegedit() {
    const SavedState s = m_hub.GetSavedState();
    m_adplanId = s.adplanId;
    m_adUpdateTime = s.adUpdateTime;
}

void CAdPlan::WriteRegedit(int64_t adplanId, int64_t adUpdateTime) {
    m_adplanId = adplanId;
    m_adUpdateTime = adUpdateTime;
    m_hub.UpdateSavedState([&](SavedState& s) {
        s.adplanId = adplanId;
        s.adUpdateTime = adUpdateTime;
    });
}

}  // namespace kova
