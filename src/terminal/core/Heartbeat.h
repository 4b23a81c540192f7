#pragma once
// The status heartbeat: one round a second on its own worker, sending the
// status, the version check and the play reports.
#include <chrono>
#include <optional>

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

    static constexpr std::chrono::milliseconds kRoundPause{1000};
    // How many rounds pass between version checks, and between net-info texts.
    static constexpr int kVersionCheckRounds = 1800;
    static constexpr int kNetInfoRounds = 600;

  private:
    CKOVAData& m_hub;
    int m_secondsSinceStatus = 0;
    int m_secondsSinceVersionCheck = 0;
    int m_secondsSinceNetInfo = 0;
    bool m_sendNetInfo = true;
    std::optional<InitResult> m_lastResult;  // of the last status; none before the first
};

}  // namespace kova
