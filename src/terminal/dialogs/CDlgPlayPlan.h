#pragma once
// The plan viewer: what the installed play plan plays, one row per item and
// schedule, with today's time slots as buttons five to a page. The operator
// takes items out of rotation here (status column) and, where allowed, plays
// an item of the slot now playing at once (double-click).
#include <QSize>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyImageButton.h"
#include "terminal/ui/MyTextItem.h"

namespace kova {

class CKOVAData;
class CMyListCtrl;

class CDlgPlayPlan : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 140;
    // Columns of the list.
    enum Column { kColName = 1, kColDay = 2, kColTime = 3, kColStatus = 4 };
    // The time-slot button of schedule i has command kFirstSlotCommand + i.
    static constexpr int kFirstSlotCommand = 100;
    static constexpr int kSlotsPerPage = 5;
    static constexpr Argb kLockedColour = 0xFF808080U;
    static constexpr Argb kUnlockedColour = 0xFFE39D29U;

    // parent: the main window, whose skin rectangle places the panel.
    CDlgPlayPlan(CKOVAData& hub, QWidget* parent);
    ~CDlgPlayPlan() override;

    void OnInitDialog();
    // Rebuilds the list from the installed plan and marks its current item.
    void UpdatePlan();
    // The player started this plan item: rebuilds the slot buttons, checks the
    // slot now playing (turning to its page) and selects the item's row.
    void ShowCurrentItem(int64_t itemId);
    // The item the player plays now (-1: none from this plan) gets the play
    // mark; kept across rebuilds of the list.
    void SetPlaying(int64_t itemId);
    // The download under way (empty url: none): its row shows the percentage.
    void ShowDownload(const std::string& url, int percent);
    // Re-reads "musicremove" and recolours the status column.
    void ApplyRemoveSetting();
    // One button per schedule of today, in schedule order.
    void CreateTimeSlot();
    void OnButtonTimeSlot(int command);
    void PreviousPage();
    void NextPage();

    CMyListCtrl& List() const { return *m_list; }
    // Slot buttons in command order.
    std::vector<CMyImageButton*> SlotButtons() const;
    int Page() const { return m_page; }
    int PageCount() const { return m_pageCount; }
    bool RemoveLocked() const { return m_removeLocked; }
    CMyImageButton& PreviousButton() { return m_prebt; }
    CMyImageButton& NextButton() { return m_nextbt; }
    // "statustext" entry 0 (disabled) and 1 (enabled).
    QString StatusText(int entry) const { return entry == 0 ? m_disabledText : m_enabledText; }

  private:
    void UpdateList();
    void LayoutPage();
    void DestroyTimeSlots();
    void OnCellClicked(int row, int column);
    void OnCellDoubleClicked(int row, int column);
    QString CellText(int row, int column) const;
    void SetCellText(int row, int column, const QString& text);
    uint64_t RowItemId(int row) const;
    // The row of itemId in the slot now playing on today's schedule; -1: none.
    int FindCurrentRow(int64_t itemId) const;
    void MarkPlayingRow();
    void MarkDownloadRow();
    // Today's day text ("星期一" ...) from the hub's clock.
    QString TodayText() const;
    int TodayWeekday() const;

    CKOVAData& m_hub;
    CMyTextItem m_static;
    CMyListCtrl* m_list = nullptr;  // child of the panel
    CMyImageButton m_prebt, m_nextbt;
    std::map<int, std::unique_ptr<CMyImageButton>> m_slots;
    QSize m_slotSize;  // of the first slot button ever made
    int m_page = 1;
    int m_pageCount = 1;
    bool m_removeLocked = true;
    QString m_disabledText, m_enabledText;
    int64_t m_playingId = -1;
    std::vector<std::string> m_rowUrls;  // by row
    std::string m_downloadUrl;
    int m_downloadPercent = 0;
    int m_downloadRow = -1;  // its name cell carries the percentage
};

}  // namespace kova
