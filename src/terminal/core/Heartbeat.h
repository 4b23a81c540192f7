#pragma once
// The status heartbeat: one round a second on its own worker, sending the
// status, the version check and the play reports.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "terminal/core/UpdateTiming.h"
#include "terminal/model/InitResult.h"

namespace kova {

class CKOVAData;
class WorkerGroup;
struct TerminalSettings;

class Heartbeat {
  public:
    explicit Heartbeat(CKOVAData& hub) : m_hub(hub) {}

    // One round without the pause (tests drive rounds directly).
    void Round();
    // Rounds with a one-second pause until the group is asked to stop.
    void Run(WorkerGroup& workers);
    // Rounds between statuses: 8, or 1 with "RealTimeCommunication" on.
    static int StatusInterval(const TerminalSettings& settings);
    // The newer version waiting for a quiet shop, if any.
    const UpdateWait& PendingUpdate() const { return m_updateWait; }

    static constexpr std::chrono::milliseconds kRoundPause{1000};
    // How many rounds pass between version checks, and between net-info texts.
    static constexpr int kVersionCheckRounds = 1800;
    static constexpr int kNetInfoRounds = 600;
    // Queued play reports per round, and the time a round may spend on them:
    // an outbox of hours drains over minutes while the status stays on time.
    static constexpr size_t kReportsPerRound = 10;
    static constexpr std::chrono::milliseconds kReportBudget{500};
    // After a report was not delivered the outbox waits for a status that
    // got through, or this many rounds (the reports' server may be another).
    static constexpr int kReportRetryRounds = 60;

  private:
    void DeliverReports(const std::vector<int64_t>& fresh, bool statusAnswered);

    CKOVAData& m_hub;
    int m_secondsSinceStatus = 0;
    int m_secondsSinceVersionCheck = 0;
    int m_secondsSinceNetInfo = 0;
    bool m_sendNetInfo = true;
    std::optional<InitResult> m_lastResult;     // of the last status; none before the first
    int m_reportWaitRounds = 0;                 // rounds before the outbox is tried again
    std::chrono::milliseconds m_reportTime{0};  // spent on reports in the last round
    UpdateWait m_updateWait;
};

}  // namespace kova
