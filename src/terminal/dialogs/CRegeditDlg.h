#pragma once
// Enrolment: the shop name a new terminal registers under. It covers the
// whole main window until the service has given the terminal its identity.
#include <QLineEdit>

#include "platform/MessageTarget.h"
#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

class CRegeditDlg : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 129;
    enum Command { kCmdMinimise = 102, kCmdOk = 10000 };

    // window: the main window's messages (1049 when enrolled).
    CRegeditDlg(CKOVAData& hub, IMessageTarget& window, QWidget* parent);

    void OnInitDialog();
    // The show action: the name step, with the focus in the edit.
    void OnShow();
    void OnCommand(int command);

    QLineEdit* NameEdit() const { return m_nameEdit; }
    const CMyTextItem& ErrorText() const { return m_error; }
    const CMyTextItem& ProgressText() const { return m_staticfind; }
    const CMyImageButton& OkButton() const { return m_okbt; }
    // A registration is on its way to the service.
    bool Registering() const { return m_registering; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void ShowNameStep(bool shown);
    void OnRegistered(bool ok);

    CKOVAData& m_hub;
    IMessageTarget& m_window;
    CMyTextItem m_captionstatic, m_error, m_static1, m_staticfind, m_statictext1, m_statictext2;
    CMyImageButton m_minbt, m_okbt;
    CMyPictureItem m_findnameback;
    QLineEdit* m_nameEdit = nullptr;
    bool m_registering = false;
    PanelWorker m_worker{this};
};

}  // namespace kova
