#pragma once
// The no-sound check: tells the operator why nothing is heard, or, while an
// item plays, what to check on the sound equipment.
#include "platform/MessageTarget.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

class CDlgNoSound : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 161;
    enum Command { kCmdReturn = 200 };

    CDlgNoSound(CKOVAData& hub, IMessageTarget& window, QWidget* parent);

    void OnInitDialog();
    void OnShow();

    const CMyTextItem& ErrorText() const { return m_error; }
    // The checklist (picture and three lines) is showing.
    bool ChecklistShown() const { return m_checkpic.IsVisible(); }

  private:
    CKOVAData& m_hub;
    IMessageTarget& m_window;
    CMyTextItem m_captionstatic, m_error, m_static1, m_static2, m_static3;
    CMyImageButton m_returnbt;
    CMyPictureItem m_checkpic;
};

}  // namespace kova
