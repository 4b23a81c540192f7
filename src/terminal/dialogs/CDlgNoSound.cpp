/*
 * Picks one explanation from the plan's state each time the dialog is shown. No schedule ids gives
 * the text wording; a plan outside its time gives text1; a plan in its time with something playing
 * swaps the error for the equipment checklist. A plan in its time with nothing playing also falls
 * back to the text wording. The return button asks the window, through msg::kPanel, to close this
 * panel.
 */
#include "terminal/dialogs/CDlgNoSound.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "NoSoundDlg";

}  // namespace

CDlgNoSound::CDlgNoSound(CKOVAData& hub, IMessageTarget& window, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_window(window) {}

void CDlgNoSound::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgNoSound::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "error", this, &m_error);
    SkinImageButton(kSection, "returnbt", this, &m_returnbt);
    m_returnbt.SetCommandHandler(
        [this](int) {
            // The window, not this dialog, handles the closing; the command value is ignored.
            m_window.Send({msg::kPanel, kTemplate, 0, {}});
        },
        kCmdReturn);
    SkinPicture(kSection, "PCAMPcheckpic", this, &m_checkpic);
    SkinText(kSection, "static1", this, &m_static1);
    SkinText(kSection, "static2", this, &m_static2);
    SkinText(kSection, "static3", this, &m_static3);
    for (CMyTextItem* t : {&m_error, &m_static1, &m_static2, &m_static3}) {
        t->SetVisible(false);
    }
    m_checkpic.SetVisible(false);
}

void CDlgNoSound::OnShow() {
    KOVA_SCOPE_LOG("CDlgNoSound::OnShow");
    // Everything is hidden again first, since an earlier showing may have left the checklist or an
    // error showing.
    for (CMyTextItem* t : {&m_error, &m_static1, &m_static2, &m_static3}) {
        t->SetVisible(false);
    }
    m_checkpic.SetVisible(false);
    STPlanModel plan;
    m_hub.Plan().CopyPlanModel(plan);
    // The default wording, kept when there are no schedule ids, or when the plan is in its time
    // but nothing plays.
    const char* message = "text";
    if (!plan.scheIds.empty()) {
        if (!m_hub.Plan().IsPlanTimeNow()) {
            message = "text1";
        } else if (!m_hub.PlayingSong().positionText.empty()) {
            // Something plays: the fault is in the sound equipment.
            message = nullptr;
            m_checkpic.SetVisible(true);
            for (CMyTextItem* t : {&m_static1, &m_static2, &m_static3}) {
                t->SetVisible(true);
            }
        }
    }
    // message is null only in the checklist case.
    if (message != nullptr) {
        m_error.SetText(SkinWording(kSection, message));
        m_error.SetVisible(true);
    }
    update();
    show();
}

}  // namespace kova
