/*
 * A panel that sends a new shop name. OnInitDialog builds the widgets once, and OnShow resets them
 * on every showing. OK with a non-empty name sets m_sending and runs CKOVAData::Login on a
 * PanelWorker. The reply clears the flag and then either returns to the panel and asks for the
 * name to be redrawn, or shows the "text2" error. Return and success both post msg::kPanel with
 * this template.
 */
#include "terminal/dialogs/CChangeNameDlg.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "ChangeNameDlg";

}  // namespace

CChangeNameDlg::CChangeNameDlg(CKOVAData& hub, IMessageTarget& window, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_window(window) {}

void CChangeNameDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CChangeNameDlg::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "error", this, &m_error);
    m_error.SetVisible(false);
    SkinText(kSection, "static1", this, &m_static1);
    m_nameEdit = MakeNameEdit(kSection, this);
    // An error is about the text it was given: typing makes it stale.
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] {
        if (m_error.IsVisible()) {
            m_error.SetVisible(false);
            update();
        }
    });
    SkinImageButton(kSection, "returnbt", this, &m_returnbt);
    m_returnbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdReturn);
    SkinImageButton(kSection, "okbt", this, &m_okbt);
    m_okbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdOk);
}

void CChangeNameDlg::OnShow() {
    KOVA_SCOPE_LOG("CChangeNameDlg::OnShow");
    // A reply to an earlier showing changes nothing now.
    m_worker.Invalidate();
    // The reply of an invalidated run changes nothing, so the guard is cleared here; otherwise OK
    // would stay ignored.
    m_sending = false;
    m_nameEdit->clear();
    m_error.SetVisible(false);
    show();
    m_nameEdit->setFocus();
}

void CChangeNameDlg::OnCommand(int command) {
    // Every command first hides any earlier error.
    m_error.SetVisible(false);
    if (command == kCmdReturn) {
        m_window.Send({msg::kPanel, kTemplate, 0, {}});
        return;
    }
    // While a call is in flight a second OK is dropped, so only one name is sent at a time.
    if (command != kCmdOk || m_sending) {
        return;
    }
    const std::string name = m_nameEdit->text().toStdString();
    // Only a completely empty name is caught here, without calling the service; a name of spaces
    // goes to the service.
    if (name.empty()) {
        m_error.SetText(SkinWording(kSection, "text"));
        m_error.SetVisible(true);
        return;
    }
    // The service call waits on a worker, not on the window.
    m_sending = true;
    m_worker.Run<bool>(
        [hub = &m_hub, name] {
            std::string message;
            return hub->Login(name, message);
        },
        [this](bool ok) {
            m_sending = false;
            if (ok) {
                m_window.Send({msg::kPanel, kTemplate, 0, {}});
                // The name shows at once, not only when the service next differs.
                m_window.Send({msg::kUpdateName, 0, 0, {}});
            } else {
                m_error.SetText(SkinWording(kSection, "text2"));
                m_error.SetVisible(true);
            }
        });
}

}  // namespace kova
