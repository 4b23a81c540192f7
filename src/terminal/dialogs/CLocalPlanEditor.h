#pragma once
// What the two local plan editors share: date mode and date pickers, by-day
// and by-week pages, one interval list per page, copy to another weekday,
// save, stop and the texts of the save results. The music and the ad editor
// add their list, how an entry is chosen and (ads) the recording button.
#include <QDateEdit>
#include <QString>
#include <array>
#include <functional>
#include <map>

#include "terminal/dialogs/CIntervalListCtrl.h"
#include "terminal/schedule/LocalPlan.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

class CLocalPlanEditor : public CMyDialogBase {
    Q_OBJECT

  public:
    enum Command {
        kReturn = 1000,
        kEveryDay = 1001,
        kAppoint = 1002,
        kByWeek = 1003,
        kByDay = 1004,
        kMonday = 1005,
        kSunday = 1011,
        kSave = 1012,
        kAdd = 1013,
        kRecord = 1014,
        kStop = 1015,
    };
    // Save result of appointed dates whose end lies before their start.
    static constexpr int kEndBeforeStart = -9;
    // Asks the operator for a folder (music) or a file (ads): its full path,
    // empty when cancelled.
    using Chooser = std::function<QString(QWidget* parent)>;

    CLocalPlanEditor(CKOVAData& hub, LocalPlanKind kind, int templateId, const char* section,
                     QWidget* parent);

    // Skins the window against its parent and builds its elements (once).
    void OnInitDialog();
    // Opens the editor: reloads the model and rebuilds the lists.
    void ShowEditor();
    // The image buttons' dispatcher.
    void OnCommand(int command);
    // A click on a cell of the current page's list.
    void OnCellClick(int row, int column);
    // The copy-to combo box chose item index.
    void OnCopyTo(int index);

    // 1004 by day, else the checked weekday's page.
    int CurrentPage() const;
    LocalPlanModel& Model() { return m_model; }
    CIntervalListCtrl* List(int page) const;
    CMyImageButton& Button(int command);
    CMyTextItem& ErrorText() { return m_staticerror; }
    CMyTextItem& CopyToText() { return m_staticcopyto; }
    CMyTextItem& ToText() { return m_staticto; }
    QDateEdit& StartDate() { return m_dateStart; }
    QDateEdit& EndDate() { return m_dateEnd; }
    CMyComboBox& CopyTo() { return m_copyTo; }
    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }

  protected:
    virtual CIntervalListCtrl* MakeList() = 0;
    // The name an entry is shown under, from its full path.
    virtual QString EntryName(const QString& path) const = 0;
    virtual void OnRecord() {}
    // The text key of the error line for a save result ("" for none).
    virtual const char* ResultKey(int code) const;
    const char* Section() const { return m_section; }
    CKOVAData& Hub() { return m_hub; }

  private:
    void Open();
    void RebuildLists();
    void ShowCurrentList();
    void SetDateMode(int command);
    void SetCycleMode(int command);
    void SelectWeekday(int command);
    void AddRow();
    void Save();
    void Stop();
    // The rows of a page's list into the model's intervals.
    void StoreRows(int page, bool forSave);
    void ShowText(const char* key);

    CKOVAData& m_hub;
    const char* m_section;
    LocalPlanModel m_model;
    Chooser m_chooser;

    CMyTextItem m_captionstatic, m_staticdate, m_staticto, m_staticplan, m_staticcopyto,
        m_staticerror;
    CMyImageButton m_returnbt, m_bteveryday, m_btappoint, m_btbyday, m_btbyweek, m_btplay,
        m_btadditem, m_btrecord, m_btstop;
    std::array<CMyImageButton, 7> m_weekdays;
    QDateEdit m_dateStart;
    QDateEdit m_dateEnd;
    CMyComboBox m_copyTo;
    // Page -> its list (children of the window).
    std::map<int, CIntervalListCtrl*> m_lists;
};

}  // namespace kova
