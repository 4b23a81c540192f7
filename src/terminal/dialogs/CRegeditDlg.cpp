#include "terminal/dialogs/CRegeditDlg.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "RegeditDlg";

}  // namespace

CRegeditDlg::CRegeditDlg(CKOVAData& hub, IMessageTarget& window, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_window(window) {}

void CRegeditDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CRegeditDlg::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinImageButton(kSection, "minbt", this, &m_minbt);
    m_minbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdMinimise);
    SkinText(kSection, "error", this, &m_error);
    m_error.SetVisible(false);
    SkinText(kSection, "static1", this, &m_static1);
    m_nameEdit = MakeNameEdit(kSection, this);
    SkinImageButton(kSection, "okbt", this, &m_okbt);
    m_okbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdOk);
    SkinText(kSection, "staticfind", this, &m_staticfind);
    m_staticfind.SetVisible(false);
    SkinText(kSection, "statictext1", this, &m_statictext1);
    SkinText(kSection, "statictext2", this, &m_statictext2);
    SkinPicture(kSection, "findnameback", this, &m_findnameback);
    ShowNameStep(false);
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] { m_staticfind.SetVisible(false); });
}

void CRegeditDlg::ShowNameStep(bool shown) {
    m_static1.SetVisible(shown);
    m_okbt.SetVisible(shown);
    m_findnameback.SetVisible(shown);
    m_nameEdit->setVisible(shown);
    update();
}

void CRegeditDlg::OnShow() {
    KOVA_SCOPE_LOG("CRegeditDlg::OnShow");
    ShowNameStep(true);
    show();
    m_nameEdit->setFocus();
}

void CRegeditDlg::OnCommand(int command) {
    m_error.SetVisible(false);
    if (command == kCmdMinimise) {
        // The terminal goes on in the tray.
        window()->hide();
        return;
    }
    if (command != kCmdOk || m_registering) {
        return;
    }
    const std::string name = m_nameEdit->text().toStdString();
    if (name.empty()) {
        m_error.SetText(SkinWording(kSection, "text"));
        m_error.SetVisible(true);
        return;
    }
    m_staticfind.SetVisible(true);
    ShowNameStep(false);
    m_registering = true;
    // The worker tells the main window itself: an enrolment the service
    // accepted must not be lost because the window was hidden meanwhile.
    m_worker.Run<bool>(
        [hub = &m_hub, window = &m_window, name] {
            std::string message;
            const bool ok = hub->Regedit(name, message);
            if (ok) {
                window->Send({msg::kEnrolled, 0, 1, {}});
                // The shop name and number show at once.
                window->Send({msg::kUpdateName, 0, 0, {}});
            }
            return ok;
        },
        [this](bool ok) { OnRegistered(ok); });
}

void CRegeditDlg::OnRegistered(bool ok) {
    m_registering = false;
    if (ok) {
        return;  // the main window has moved on to the group choice
    }
    m_error.SetText(SkinWording(kSection, "text2"));
    m_error.SetVisible(true);
    // The progress text shares the button's place: it goes with the failure.
    m_staticfind.SetVisible(false);
    ShowNameStep(true);
    m_nameEdit->setFocus();
}

void CRegeditDlg::showEvent(QShowEvent* event) {
    CMyDialogBase::showEvent(event);
    // A result that arrived while the window was hidden was dropped: offer
    // the name step again rather than wait for ever.
    if (m_registering && m_worker.Running() == 0) {
        m_worker.Invalidate();
        m_registering = false;
        m_staticfind.SetVisible(false);
        ShowNameStep(true);
    }
}

}  // namespace kova
