#include "terminal/schedule/PlanIdentity.h"

#include "terminal/core/CKOVAData.h"

namespace kova {

void PlanIdentity::Read() {
    const SavedState s = m_hub.GetSavedState();
    m_id = s.*m_idField;
    m_stamp = s.*m_stampField;
}

void PlanIdentity::Write(int64_t id, int64_t stamp) {
    m_id = id;
    m_stamp = stamp;
    m_hub.UpdateSavedState([&](SavedState& s) {
        s.*m_idField = id;
        s.*m_stampField = stamp;
    });
}

bool PlanIdentity::Update(int64_t id, int64_t stamp) {
    // Field by field: after Forget the saved state still holds the old pair.
    if (id != m_id) {
        m_id = id;
        m_hub.UpdateSavedState([&](SavedState& s) { s.*m_idField = id; });
    }
    if (stamp != m_stamp) {
        m_stamp = stamp;
        m_hub.UpdateSavedState([&](SavedState& s) { s.*m_stampField = stamp; });
    }
    // Unsigned, as the service's ids are: a negative one is no plan either.
    return static_cast<uint64_t>(id) > 0 && static_cast<uint64_t>(stamp) > 1;
}

void PlanIdentity::Forget() {
    m_id = 0;
    m_stamp = 0;
}

}  // namespace kova
