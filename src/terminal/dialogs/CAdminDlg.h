#pragma once
// The administrator password, asked before the sound device or the screen
// changes. Modal, centred over the window that asks.
#include <string>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyEdit.h"

namespace kova {

class CAdminDlg : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 159;
    enum Command { kCmdCancel = 200, kCmdOk = 201 };

    // storedHash: "adminpassword" of the settings (empty: the default).
    CAdminDlg(QWidget* owner, std::string storedHash);

    void OnInitDialog();
    void OnCommand(int command);
    CMyEdit& Edit() const { return *m_edit; }
    const CMyTextItem& ErrorText() const { return m_error; }

    // Runs the dialog modally; true when the right password was given.
    static bool Ask(QWidget* owner, const std::string& storedHash);
    // The dialog Ask is showing now, if any (tests drive it from a timer).
    static CAdminDlg* Current();

  private:
    std::string m_stored;
    CMyTextItem m_captionstatic, m_static, m_error;
    CMyImageButton m_cancelbt, m_okbt;
    CMyEdit* m_edit = nullptr;
};

}  // namespace kova
