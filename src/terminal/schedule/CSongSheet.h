#pragma once

#include "terminal/schedule/PlayReport.h"

namespace kova {

// The song-sheet queue.
class CSongSheet {
  public:
    PlayReportSlot& PlayReports() { return m_report; }

  private:
    PlayReportSlot m_report;
};

}  // namespace kova
