/*
 * Keeps the play plan's and the ad plan's id and update stamp in step with the hub's saved state,
 * and decides whether a status reply names another plan. ReadRegedit loads the held pair from one
 * snapshot of the saved state, and WriteRegedit sets both fields in a single update. IsPlanChanged
 * compares a reply with the held pair. An id of 0 records the cleared pair and reports no change.
 */
#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"

namespace kova {

void CPlan::ReadRegedit() {
    // One snapshot, so the id and the stamp come from the same saved state.
    const SavedState s = m_hub.GetSavedState();
    m_planId = s.planId;
    m_lastMusicUpdate = s.lastMusicUpdate;
}

void CPlan::WriteRegedit(int64_t planId, int64_t lastMusicUpdate) {
    m_planId = planId;
    m_lastMusicUpdate = lastMusicUpdate;
    // Both fields go in one update, so the saved state never holds one new and one old value.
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

// Until the plan models arrive, the objects only track identifiers: a change
// is detected, a fetch or load is logged and does nothing else.
namespace kova {

// Example with held (5,100): status (5,100) gives false and (6,100) gives true. Status (0,120)
// writes (0,120) and gives false, so the same status next time stops at the first test.
bool CPlan::IsPlanChanged(int64_t id, int64_t stamp) {
    if (id == m_planId && stamp == m_lastMusicUpdate) {
        return false;
    }
    if (id != 0) {
        return true;
    }
    // The service's stamp is kept with id 0, so the cleared state itself becomes the pair that is
    // held.
    WriteRegedit(0, stamp);
    return false;
}

void CPlan::Plan(int mode, int64_t id, int64_t stamp) {
    LOG(INFO) << "CPlan::Plan mode " << mode << " planId " << id << " stamp " << stamp;
}

void CPlan::ReadPlanSaveFile() {
    LOG(INFO) << "CPlan::ReadPlanSaveFile";
}

void CPlan::GetPlayListMusicUrl(std::vector<std::string>& /*out*/) {}

bool CAdPlan::IsPlanChanged(int64_t id, int64_t stamp) {
    if (id == m_adplanId && stamp == m_adUpdateTime) {
        return false;
    }
    if (id != 0) {
        return true;
    }
    WriteRegedit(0, stamp);
    return false;
}

void CAdPlan::Plan(int mode, int64_t id, int64_t stamp) {
    LOG(INFO) << "CAdPlan::Plan mode " << mode << " adplanId " << id << " stamp " << stamp;
}

void CAdPlan::ReadPlanSaveFile() {
    LOG(INFO) << "CAdPlan::ReadPlanSaveFile";
}

void CAdPlan::GetPlayListMusicUrl(std::vector<std::string>& /*out*/) {}

}  // namespace kova
