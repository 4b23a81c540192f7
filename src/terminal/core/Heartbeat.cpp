/*
 * Runs the heartbeat one round per call, keeping its counters as members between rounds. A pending
 * plan refresh takes the whole round. Otherwise an enrolled terminal counts rounds toward its next
 * status call. Every round also counts toward the version check and the net-info interval. A
 * status result that differs from the previous one posts the name-update message, and the net-info
 * flag set here is carried by the next status call.
 */
#include "terminal/core/Heartbeat.h"

#include <chrono>

#include "base/Log.h"
#include "base/WorkerGroup.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/UpdateTiming.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"

namespace kova {

void Heartbeat::Round() {
    // A refresh round sends no status and leaves the status counter where it is, so the status is
    // only delayed, never skipped.
    if (m_hub.TakePlanRefresh()) {
        LOG(INFO) << "CKOVAData::GetPlan start";
        m_hub.RefreshPlans();
        LOG(INFO) << "CKOVAData::GetPlan end";
    } else if (m_hub.IsEnrolled()) {
        // v is the count before this round. With the 9 s interval StatusRounds is 8, so rounds
        // with v from 0 to 7 wait, the round with v 8 sends, and the count restarts at 0: one
        // status every nine enrolled rounds.
        const int v = m_secondsSinceStatus++;
        const bool requested = m_hub.TakeStatusRequest();
        if (v >= StatusRounds(*m_hub.Settings()) || requested) {
            const InitResult r = m_hub.Status(m_sendNetInfo);
            // m_lastResult is empty before the first status, so the first result always posts the
            // update message.
            if (r != m_lastResult) {
                m_lastResult = r;
                m_hub.PostMessage(msg::kUpdateName);
            }
            // m_sendNetInfo starts true, so the first status carries net info; later ones carry it
            // once the round count passes 600.
            if (m_secondsSinceNetInfo >= kNetInfoRounds) {
                m_secondsSinceNetInfo = 0;
                m_sendNetInfo = true;
            } else {
                m_sendNetInfo = false;
            }
            m_secondsSinceStatus = 0;
        }
    }
    // A version found here waits for a quiet shop (UpdateTiming.h).
    const int64_t now = m_hub.Clock().NowSeconds();
    // This is a post-increment, so the first check runs on round 1801. Only the rounds between
    // checks ask whether an earlier offer has fallen due.
    if (m_secondsSinceVersionCheck++ >= kVersionCheckRounds) {
        if (m_hub.LastVersion(false) &&
            m_hub.PendingUpdate().Offered(m_hub.GetLatestVersion().versionNum,
                                          PlanSlotOpenAt(m_hub.Plan().Model(), LocalTime),
                                          m_hub.Settings()->updateWindow, LocalTime, now)) {
            m_hub.SendMessage(msg::kDoModal, ToWParam(DialogKind::Update));
        }
        m_secondsSinceVersionCheck = 0;
    } else if (m_hub.PendingUpdate().TakeDue(now)) {
        m_hub.SendMessage(msg::kDoModal, ToWParam(DialogKind::Update));
    }
    ++m_secondsSinceNetInfo;
}

void Heartbeat::Run(WorkerGroup& workers) {
    while (!workers.StopRequested()) {
        Round();
        workers.SleepFor(kRoundPause);
    }
}

// With RealTimeCommunication on, StatusRounds gives 2/1-1 = 1, so a status goes every second
// round.
std::chrono::seconds Heartbeat::StatusInterval(const TerminalSettings& settings) {
    return settings.realTimeCommunication ? kRealTimeStatusInterval : kStatusInterval;
}

int Heartbeat::StatusRounds(const TerminalSettings& settings) {
    // A status goes in the round after the count reaches this, so the
    // interval's own seconds are one round more.
    return static_cast<int>(StatusInterval(settings) / kRoundPause) - 1;
}

}  // namespace kova
