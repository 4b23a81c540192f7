/*
 * Builds the local plan editor, the ad plan editor and the announcement window, but only for panel
 * numbers the window has no panel for yet. Each one is initialised before it is registered.
 */
#include "terminal/shell/EditorPanels.h"

#include "terminal/dialogs/CDlgAdPlanLocal.h"
#include "terminal/dialogs/CDlgCallStation.h"
#include "terminal/dialogs/CDlgPlanLocal.h"
#include "terminal/shell/CKOVADlg.h"

namespace kova {

std::unique_ptr<EditorPanels> EditorPanels::Create(CKOVADlg& window, CKOVAData& hub,
                                                   IProcessControl& processes) {
    // A plain new is needed because the constructor is private and std::make_unique cannot reach
    // it.
    std::unique_ptr<EditorPanels> panels(new EditorPanels);
    if (!window.HasPanel(CKOVADlg::kPlanEditor)) {
        // The two editors get the window as their parent and are kept only as raw pointers. The
        // call station is owned by the unique_ptr and has no parent.
        auto* plan = new CDlgPlanLocal(hub, &window);
        plan->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kPlanEditor, plan, [plan](int) { plan->ShowEditor(); });
        panels->m_plan = plan;
    }
    if (!window.HasPanel(CKOVADlg::kAdEditor)) {
        auto* ad = new CDlgAdPlanLocal(hub, processes, &window);
        ad->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kAdEditor, ad, [ad](int) { ad->ShowEditor(); });
        panels->m_ad = ad;
    }
    if (!window.HasPanel(CKOVADlg::kAnnouncements)) {
        panels->m_callStation = std::make_unique<CDlgCallStation>(hub);
        panels->m_callStation->OnInitDialog();
        // Shown or hidden by the "CallStation" setting, not by the panel stack.
        window.RegisterPanel(CKOVADlg::kAnnouncements, panels->m_callStation.get());
    }
    return panels;
}

EditorPanels::~EditorPanels() = default;

}  // namespace kova
