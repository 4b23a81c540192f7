#pragma once
#include <atomic>

#include "terminal/schedule/PlayReport.h"

namespace kova {

// The pushed on-demand list.
class CPush {
  public:
    // Wait for the current song to end before a pushed item plays.
    std::atomic<bool> curSongPlayEndPush{true};
    PlayReportSlot& PlayReports() { return m_report; }

  private:
    PlayReportSlot m_report;
};

}  // namespace kova
