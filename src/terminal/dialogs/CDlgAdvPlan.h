#pragma once
// The ad plan viewer: every ad of the installed ad plan with its validity,
// days, times and insertion rule, and a status column to take an ad out of
// rotation or bring it back.
#include <QString>
#include <array>
#include <cstdint>
#include <string>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyTextItem.h"

namespace kova {

class CKOVAData;
class CMyListCtrl;
struct AdPlanRow;

// The wording pieces of the description: before and between the dates, then
// "every N songs" (2, N, 3), continuous (4) and "every N minutes" (2, N, 5).
using AdRuleTexts = std::array<std::string, 6>;
// The skin's pieces ("AdvPlanDlg"."text"); missing entries are empty.
AdRuleTexts SkinAdRuleTexts();
// Validity (when the plan has dates), day, times and rule, as the ad row shows them.
std::string AdRowDescription(const AdPlanRow& row, const AdRuleTexts& texts);

class CDlgAdvPlan : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 141;
    enum Column { kColId = 0, kColName = 1, kColRule = 2, kColStatus = 3 };

    // parent: the main window, whose skin rectangle places the panel.
    CDlgAdvPlan(CKOVAData& hub, QWidget* parent);

    void OnInitDialog();
    // Rebuilds the list from the installed ad plan.
    void UpdatePlan() { UpdateList(); }
    // The player started this ad: its first row is scrolled into view.
    void ShowCurrentItem(int64_t itemId);
    // The ad the player plays now (-1: none) gets the play mark on its first
    // row; kept across rebuilds of the list.
    void SetPlaying(int64_t itemId);
    // Re-reads "adremove" and recolours the status column.
    void ApplyRemoveSetting();

    CMyListCtrl& List() const { return *m_list; }
    bool RemoveLocked() const { return m_removeLocked; }
    QString StatusText(int entry) const { return entry == 0 ? m_disabledText : m_enabledText; }

  private:
    void UpdateList();
    void OnCellClicked(int row, int column);
    QString CellText(int row, int column) const;
    void ColourStatus(int row);
    int FindRow(int64_t itemId) const;  // first row of the ad; -1: none

    CKOVAData& m_hub;
    CMyTextItem m_captionstatic;
    CMyListCtrl* m_list = nullptr;  // child of the panel
    bool m_removeLocked = true;
    QString m_disabledText, m_enabledText;
    int64_t m_playingId = -1;
};

}  // namespace kova
