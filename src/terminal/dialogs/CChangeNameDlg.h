#pragma once
// Rename: a new shop name for an enrolled terminal.
#include <QLineEdit>

#include "platform/MessageTarget.h"
#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

class CChangeNameDlg : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 160;
    enum Command { kCmdReturn = 200, kCmdOk = 201 };

    CChangeNameDlg(CKOVAData& hub, IMessageTarget& window, QWidget* parent);

    void OnInitDialog();
    // The show action: an empty edit with the focus.
    void OnShow();
    void OnCommand(int command);

    QLineEdit* NameEdit() const { return m_nameEdit; }
    const CMyTextItem& ErrorText() const { return m_error; }
    bool Sending() const { return m_sending; }

  private:
    CKOVAData& m_hub;
    IMessageTarget& m_window;
    CMyTextItem m_captionstatic, m_error, m_static1;
    CMyImageButton m_returnbt, m_okbt;
    QLineEdit* m_nameEdit = nullptr;
    bool m_sending = false;
    PanelWorker m_worker{this};
};

}  // namespace kova
