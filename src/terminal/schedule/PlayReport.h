#pragma once
// The play report each schedule object keeps for the heartbeat to send.
#include <cstdint>
#include <mutex>
#include <optional>

namespace kova {

struct PlayReport {
    int64_t lastReportTime = 0;  // seconds since 1970
    int64_t dataId = 0;
    int64_t terminalId = 0;
    int playType = 0;
    int dataType = 0;
    bool playOnline = false;
    bool force = false;
    bool pending = false;
};

// A PlayReport shared by the schedule object (which fills it when an item
// starts) and the heartbeat (which sends and clears it).
class PlayReportSlot {
  public:
    // The pick's report, held until the item really plays: a file that fails
    // to open or ends at once is not a play. A later pick replaces it.
    void Stage(int64_t dataId, int64_t terminalId, int playType, int dataType, bool playOnline) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_staged = Staged{dataId, terminalId, playType, dataType, playOnline};
    }
    // The item of dataId plays: its staged report is filed by the rule of
    // Report at now. False when nothing was staged for it.
    bool Confirm(int64_t dataId, int64_t now) {
        std::optional<Staged> staged;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_staged || m_staged->dataId != dataId) {
                return false;
            }
            staged.swap(m_staged);
        }
        Report(now, staged->dataId, staged->terminalId, staged->playType, staged->dataType,
               staged->playOnline, false);
        return true;
    }

    // Fills the report by the rule: more than 10 s since the last report, or
    // dataType 2, fills it and marks it pending (and stamps the time unless
    // force is given or dataType is 2); otherwise only force fills it.
    void Report(int64_t now, int64_t dataId, int64_t terminalId, int playType, int dataType,
                bool playOnline, bool force) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool due = now - m_report.lastReportTime > 10 || dataType == 2;
        if (!due && !force) {
            return;
        }
        m_report.dataId = dataId;
        m_report.terminalId = terminalId;
        m_report.playType = playType;
        m_report.dataType = dataType;
        m_report.playOnline = playOnline;
        m_report.force = force;
        m_report.pending = true;
        if (due && !force && dataType != 2) {
            m_report.lastReportTime = now;
        }
    }

    // The pending report, cleared; nullopt when none is pending.
    std::optional<PlayReport> Take() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_report.pending) {
            return std::nullopt;
        }
        m_report.pending = false;
        PlayReport r = m_report;
        r.pending = true;
        return r;
    }

    PlayReport Get() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_report;
    }

  private:
    struct Staged {
        int64_t dataId = 0;
        int64_t terminalId = 0;
        int playType = 0;
        int dataType = 0;
        bool playOnline = false;
    };
    mutable std::mutex m_mutex;
    PlayReport m_report;
    std::optional<Staged> m_staged;
};

}  // namespace kova
