#pragma once
// The local ad plan editor (panel 152): audio files per time interval and
// weekday, inserted by one of the ad play modes; its record button makes
// a new file with the voice recording dialog.
#include <memory>

#include "terminal/dialogs/CLocalPlanEditor.h"

namespace kova {

class CDlgRecord;
class IProcessControl;

class CDlgAdPlanLocal : public CLocalPlanEditor {
    Q_OBJECT

  public:
    static constexpr int kTemplate = 152;

    // processes: opens the recordings' folder on the desktop.
    CDlgAdPlanLocal(CKOVAData& hub, IProcessControl& processes, QWidget* parent);
    ~CDlgAdPlanLocal() override;

    // The recording dialog, made on first use and kept: a recording still
    // running when it closes finishes without holding up the window.
    CDlgRecord& Recorder();

  protected:
    CIntervalListCtrl* MakeList() override;
    QString EntryName(const QString& path) const override;
    void OnRecord() override;
    const char* ResultKey(int code) const override;

  private:
    IProcessControl& m_processes;
    std::unique_ptr<CDlgRecord> m_recorder;
};

}  // namespace kova
