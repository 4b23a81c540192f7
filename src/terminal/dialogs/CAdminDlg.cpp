/*
 * A modal prompt for the administrator password. Ask builds the dialog, lays it out with
 * OnInitDialog, and publishes it through Current only while RunModal runs. OK ends the dialog with
 * kIdOk only when AdminPasswordMatches accepts the edit's text against the stored hash. A wrong
 * try shows the error text and empties the edit, and the next keystroke hides the error again.
 */
#include "terminal/dialogs/CAdminDlg.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "base/Log.h"
#include "terminal/dialogs/AdminPassword.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "AdminDlg";

QPointer<CAdminDlg>& CurrentDialog() {
    // A QPointer becomes null by itself if the dialog is destroyed, so Current never returns a
    // dangling pointer.
    static QPointer<CAdminDlg> current;
    return current;
}

}  // namespace

CAdminDlg::CAdminDlg(QWidget* owner, std::string storedHash)
    : CMyDialogBase(nullptr, kTemplate), m_stored(std::move(storedHash)) {
    // Top level even with an owner, so it can sit centred over it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (owner != nullptr) {
        // Parented to the owner's top-level window, and the flags are passed again, so it stays a
        // frameless dialog.
        setParent(owner->window(), windowFlags());
    }
}

void CAdminDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CAdminDlg::OnInitDialog");
    // Scaled like the owner's window, then centred over it.
    QRect around;
    if (QWidget* owner = parentWidget(); owner != nullptr) {
        around = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    } else if (QGuiApplication::primaryScreen() != nullptr) {
        around = QGuiApplication::primaryScreen()->availableGeometry();
    }
    SkinWindow(kSection, this, kPlaceDesign, around);
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "static", this, &m_static);
    m_edit = new CMyEdit(this);
    SkinEdit(kSection, "edit", this, m_edit);
    m_edit->SetCueMode(CMyEdit::kPassword);
    SkinText(kSection, "error", this, &m_error);
    m_error.SetColour(OutcomeColour(Outcome::Failure));
    m_error.SetVisible(false);
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        if (m_error.IsVisible()) {
            m_error.SetVisible(false);
            update();
        }
    });
    SkinImageButton(kSection, "cancelbt", this, &m_cancelbt);
    m_cancelbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdCancel);
    SkinImageButton(kSection, "okbt", this, &m_okbt);
    m_okbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdOk);
    const QSize size = WindowRect().size();
    // Centres the skinned size on around: an area at 0,0 of 1920x1080 with a 400x200 dialog puts
    // the top-left corner at 760,440.
    setGeometry(QRect(
        QPoint(around.center().x() - size.width() / 2, around.center().y() - size.height() / 2),
        size));
    m_edit->setFocus();
}

void CAdminDlg::OnCommand(int command) {
    if (command == kCmdCancel) {
        EndDialog(kIdCancel);
    } else if (command == kCmdOk) {
        if (AdminPasswordMatches(m_edit->text().toStdString(), m_stored)) {
            EndDialog(kIdOk);
            return;
        }
        // Wrong: said so, and the next try starts from an empty edit.
        LOG(INFO) << "CAdminDlg::OnCommand wrong password";
        m_error.SetVisible(true);
        m_edit->clear();
        m_edit->setFocus();
        update();
    }
}

bool CAdminDlg::Ask(QWidget* owner, const std::string& storedHash) {
    CAdminDlg dlg(owner, storedHash);
    dlg.OnInitDialog();
    // dlg lives on this stack frame, so the pointer is set only for the modal run and is reset
    // before dlg goes out of scope.
    CurrentDialog() = &dlg;
    const int result = dlg.RunModal();
    CurrentDialog() = nullptr;
    LOG(INFO) << "CAdminDlg::Ask " << (result == kIdOk ? "granted" : "cancelled");
    return result == kIdOk;
}

CAdminDlg* CAdminDlg::Current() {
    return CurrentDialog().data();
}

}  // namespace kova
