/*
 * Creates the six setup panels as children of the window and registers each with a show action
 * that receives an int argument. A panel number that is already registered is skipped. Each panel
 * is initialised before it is registered.
 */
#include "terminal/shell/SetupPanels.h"

#include "terminal/dialogs/CChangeNameDlg.h"
#include "terminal/dialogs/CDlgHelp.h"
#include "terminal/dialogs/CDlgNoSound.h"
#include "terminal/dialogs/CDlgPartition.h"
#include "terminal/dialogs/CDlgSet.h"
#include "terminal/dialogs/CRegeditDlg.h"
#include "terminal/shell/CKOVADlg.h"

namespace kova {

void CreateSetupPanels(CKOVADlg& window, CKOVAData& hub) {
    // Passed to every panel whose constructor takes a target, so their messages go through the
    // window's channel.
    IMessageTarget& target = window.Target();
    // Panels are children of the window, which deletes them.
    if (!window.HasPanel(CKOVADlg::kEnrol)) {
        auto* enrol = new CRegeditDlg(hub, target, &window);
        enrol->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kEnrol, enrol, [enrol](int) { enrol->OnShow(); });
    }
    if (!window.HasPanel(CKOVADlg::kGroup)) {
        auto* group = new CDlgPartition(hub, target, &window);
        group->OnInitDialog();
        // Argument 1: right after enrolment, a group must be chosen.
        window.RegisterPanel(CKOVADlg::kGroup, group,
                             [group](int mustChoose) { group->OnShow(mustChoose == 1); });
    }
    if (!window.HasPanel(CKOVADlg::kHelp)) {
        auto* help = new CDlgHelp(hub, &window);
        help->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kHelp, help, [help](int) { help->OnShow(); });
    }
    if (!window.HasPanel(CKOVADlg::kSettings)) {
        auto* settings = new CDlgSet(hub, target, &window);
        settings->OnInitDialog();
        // The window is captured by reference; the panel is its child, so the window outlives this
        // action. The audio devices are listed again on every show, so devices that appear after
        // startup are offered.
        window.RegisterPanel(CKOVADlg::kSettings, settings, [settings, &window](int) {
            AudioDeviceMap devices;
            window.ListAudioDevices(devices);
            settings->OnShow(devices);
        });
    }
    if (!window.HasPanel(CKOVADlg::kRename)) {
        auto* rename = new CChangeNameDlg(hub, target, &window);
        rename->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kRename, rename, [rename](int) { rename->OnShow(); });
    }
    if (!window.HasPanel(CKOVADlg::kNoSound)) {
        auto* noSound = new CDlgNoSound(hub, target, &window);
        noSound->OnInitDialog();
        window.RegisterPanel(CKOVADlg::kNoSound, noSound, [noSound](int) { noSound->OnShow(); });
    }
}

}  // namespace kova
