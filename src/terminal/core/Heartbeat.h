#pragma once
// The status heartbeat: one round a second on its own worker, sending the
// status and the version check. Play reports travel on their own
// (PlayReports), so no request here can hold them up.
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
    // Time between statuses: about 9 s, or 2 s with "RealTimeCommunication" on.
    static std::chrono::seconds StatusInterval(const TerminalSettings& settings);
    // The same in rounds counted before the sending one.
    static int StatusRounds(const TerminalSettings& settings);

    static constexpr std::chrono::milliseconds kRoundPause{1000};
    static constexpr std::chrono::seconds kStatusInterval{9};
    static constexpr std::chrono::seconds kRealTimeStatusInterval{2};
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
