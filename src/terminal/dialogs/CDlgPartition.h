#pragma once
// Group choice: join one of the service's terminal groups. Right after an
// enrolment the choice is a must (no way back from the panel).
#include <QString>
#include <vector>

#include "platform/MessageTarget.h"
#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyListBox.h"

namespace kova {

class CKOVAData;
struct GroupRecord;

class CDlgPartition : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 144;
    enum Command { kCmdReturn = 200, kCmdOk = 201 };

    CDlgPartition(CKOVAData& hub, IMessageTarget& window, QWidget* parent);

    void OnInitDialog();
    // The show action; mustChoose hides the way back.
    void OnShow(bool mustChoose);
    void OnCommand(int command);

    bool MustChoose() const { return m_mustChoose; }
    CMyListBox& List() const { return *m_list; }
    // The group id an entry stands for (0: the "no group" entry).
    int32_t EntryValue(int row) const;
    const CMyTextItem& ErrorText() const { return m_errorstatic; }
    const CMyImageButton& OkButton() const { return m_okbt; }
    const CMyImageButton& ReturnButton() const { return m_returnbt; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    enum class Step { Idle, Loading, Choosing, Joining };
    void StartLoading();
    void OnGroups(const std::vector<GroupRecord>& groups);
    void OnJoined(bool ok, const std::string& message);

    CKOVAData& m_hub;
    IMessageTarget& m_window;
    CMyTextItem m_captionstatic, m_static1, m_errorstatic;
    CMyImageButton m_returnbt, m_okbt;
    CMyListBox* m_list = nullptr;
    bool m_mustChoose = false;
    Step m_step = Step::Idle;
    PanelWorker m_worker{this};
};

}  // namespace kova
