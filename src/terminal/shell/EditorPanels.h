#pragma once
// The operator's local plan editors (154 music, 152 ads) and the
// announcement window (157), made once with the main window and entered in
// its panel table.
#include <memory>

namespace kova {

class CKOVAData;
class CKOVADlg;
class CDlgPlanLocal;
class CDlgAdPlanLocal;
class CDlgCallStation;
class IProcessControl;

class EditorPanels {
  public:
    // Builds the panels against the skinned window; numbers the window
    // already has a panel for are left to that panel.
    static std::unique_ptr<EditorPanels> Create(CKOVADlg& window, CKOVAData& hub,
                                                IProcessControl& processes);
    ~EditorPanels();
    EditorPanels(const EditorPanels&) = delete;
    EditorPanels& operator=(const EditorPanels&) = delete;

    // Null for a number the window had already.
    CDlgPlanLocal* PlanEditor() const { return m_plan; }
    CDlgAdPlanLocal* AdEditor() const { return m_ad; }
    CDlgCallStation* CallStation() const { return m_callStation.get(); }

  private:
    EditorPanels() = default;

    CDlgPlanLocal* m_plan = nullptr;  // children of the window
    CDlgAdPlanLocal* m_ad = nullptr;
    // A window of its own (it stays while the main window sits in the tray).
    std::unique_ptr<CDlgCallStation> m_callStation;
};

}  // namespace kova
