#pragma once
// The play report each schedule object keeps for the heartbeat to send.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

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
    // When the item was filed as playing (seconds since 1970): a report that
    // waits in the outbox carries it, the service's clock no longer can.
    int64_t playTime = 0;
};

// The report rule of one schedule object: the pick stages a report, the
// player confirms it, and a filed report goes to the sink (the terminal's
// report queue) at once. Without a sink it waits here until taken.
class PlayReportSlot {
  public:
    using Sink = std::function<void(const PlayReport&)>;
    // Set before any report is filed; called outside the slot's lock.
    void SetSink(Sink sink) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_sink = std::move(sink);
    }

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
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool due = now - m_report.lastReportTime > kReportGapSeconds || dataType == 2;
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
        m_report.playTime = now;
        if (due && !force && dataType != 2) {
            m_report.lastReportTime = now;
        }
        if (m_sink) {
            m_report.pending = false;
            const PlayReport filed = m_report;
            const Sink sink = m_sink;
            lock.unlock();
            sink(filed);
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
    // Reports of one source closer than this are one report (ads excepted).
    static constexpr int64_t kReportGapSeconds = 10;

    mutable std::mutex m_mutex;
    Sink m_sink;
    PlayReport m_report;
    std::optional<Staged> m_staged;
};

}  // namespace kova
