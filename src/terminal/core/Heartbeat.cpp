#include "terminal/core/Heartbeat.h"

#include <algorithm>
#include <chrono>

#include "base/Log.h"
#include "base/WorkerGroup.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/UpdateTiming.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"

namespace kova {

void Heartbeat::Round() {
    bool statusAnswered = false;
    if (m_hub.TakePlanRefresh()) {
        LOG(INFO) << "CKOVAData::GetPlan start";
        m_hub.RefreshPlans();
        LOG(INFO) << "CKOVAData::GetPlan end";
    } else if (m_hub.IsEnrolled()) {
        const int v = m_secondsSinceStatus++;
        const bool requested = m_hub.TakeStatusRequest();
        if (v >= StatusInterval(*m_hub.Settings()) || requested) {
            const InitResult r = m_hub.Status(m_sendNetInfo);
            statusAnswered = r != InitResult::Unreachable;
            if (r != m_lastResult) {
                m_lastResult = r;
                m_hub.PostMessage(msg::kUpdateName);
            }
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
    if (m_secondsSinceVersionCheck++ >= kVersionCheckRounds) {
        if (m_hub.LastVersion(false) &&
            m_updateWait.Offered(m_hub.GetLatestVersion().versionNum,
                                 PlanSlotOpenAt(m_hub.Plan().Model(), LocalTime),
                                 m_hub.Settings()->updateWindow, LocalTime, now)) {
            m_hub.SendMessage(msg::kDoModal, ToWParam(DialogKind::Update));
        }
        m_secondsSinceVersionCheck = 0;
    } else if (m_updateWait.TakeDue(now)) {
        m_hub.SendMessage(msg::kDoModal, ToWParam(DialogKind::Update));
    }
    ++m_secondsSinceNetInfo;
    std::vector<int64_t> fresh;
    for (PlayReportSlot* slot : {&m_hub.Plan().PlayReports(), &m_hub.AdPlan().PlayReports(),
                                 &m_hub.Push().PlayReports(), &m_hub.SongSheet().PlayReports()}) {
        if (const int64_t id = m_hub.SendPlayReport(*slot); id != 0) {
            fresh.push_back(id);
        }
    }
    DeliverReports(fresh, statusAnswered);
}

void Heartbeat::DeliverReports(const std::vector<int64_t>& fresh, bool statusAnswered) {
    m_reportTime = std::chrono::milliseconds(0);
    if (statusAnswered) {
        m_reportWaitRounds = 0;
    }
    if (m_reportWaitRounds > 0) {
        --m_reportWaitRounds;  // a failed post can take as long as its time-outs
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto done = m_hub.DeliverPlayReports(kReportsPerRound, kReportBudget, fresh);
    m_reportTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (done.failed) {
        m_reportWaitRounds = kReportRetryRounds;
    }
}

void Heartbeat::Run(WorkerGroup& workers) {
    while (!workers.StopRequested()) {
        Round();
        // The time spent on queued reports comes out of the pause, so
        // draining the outbox does not stretch the status interval.
        workers.SleepFor(std::max(std::chrono::milliseconds(0), kRoundPause - m_reportTime));
    }
}

int Heartbeat::StatusInterval(const TerminalSettings& settings) {
    return settings.realTimeCommunication ? 1 : 8;
}

}  // namespace kova
