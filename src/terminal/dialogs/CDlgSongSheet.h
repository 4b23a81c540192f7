#pragma once
// The song-sheet grid: the service's recommended or on-demand sheets as cover
// buttons, eight to a page. A click opens the sheet's song list (panel 155).
// Sheets are fetched off the GUI thread; the grid is rebuilt when the reply
// reaches the still-visible panel, and the covers follow it.
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "terminal/dialogs/PanelWorker.h"
#include "terminal/schedule/CSongSheet.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyImageButton.h"
#include "terminal/ui/MyTextItem.h"

namespace kova {

class CKOVAData;

class CDlgSongSheet : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 148;
    static constexpr int kSongListPanel = 155;
    static constexpr int kPerPage = 8;
    static constexpr int kPerRow = 4;
    // Behind a cover that does not fill the button.
    static constexpr Argb kCoverBack = 0xFF1C2D3CU;

    struct Options {
        // The pause before a load, so that quick tab changes do not each
        // reach the service.
        int loadDelayMs = 1000;
    };

    // parent: the main window, whose skin rectangle places the panel.
    CDlgSongSheet(CKOVAData& hub, QWidget* parent, Options options);
    CDlgSongSheet(CKOVAData& hub, QWidget* parent) : CDlgSongSheet(hub, parent, Options{}) {}
    ~CDlgSongSheet() override;

    void OnInitDialog();
    // Opens the grid for a sheet type (5 recommended, 2 on demand) and loads it.
    void Show(int type);
    // Loads the sheets again unless a load is running.
    void Refresh();
    // One cover button per sheet, the first page laid out.
    void CreateTimeSlot(const std::vector<STSongSheetInfo>& sheets);
    // Opens the sheet (ignored while loading).
    void OnButtonTimeSlot(int64_t sheetId);
    void PreviousPage();
    void NextPage();

    bool IsLoading() const { return m_loading; }
    // Covers still being fetched for the sheets shown.
    bool CoversLoading() const { return m_coversLoading; }
    int Page() const { return m_page; }
    int PageCount() const { return m_pageCount; }
    const std::vector<std::unique_ptr<CMyImageButton>>& SheetButtons() const { return m_sheets; }
    int64_t SheetIdAt(size_t index) const { return m_sheetIds.at(index); }
    CMyImageButton& PreviousButton() { return m_prebt; }
    CMyImageButton& NextButton() { return m_nextbt; }
    CMyImageButton& RefreshButton() { return m_refreshbt; }
    const CMyTextItem& NameText() const { return m_namestatic; }
    QString Caption() const { return m_captionstatic.Text(); }

  protected:
    // A load still running when the panel goes is dropped with it, and made
    // again when the panel comes back.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void LayoutPage();
    void DestroySheetButtons();
    // Fetches the covers of the sheets shown, after the list.
    void FetchCovers();
    // Puts the covers that arrived on their buttons.
    void ApplyCovers(const std::vector<STSongSheetInfo>& sheets);

    CKOVAData& m_hub;
    Options m_options;
    CMyTextItem m_captionstatic, m_namestatic, m_text1;
    Argb m_nameColour{};  // the skin's, for all but a failure
    CMyImageButton m_prebt, m_nextbt, m_refreshbt;
    std::vector<std::unique_ptr<CMyImageButton>> m_sheets;
    std::vector<int64_t> m_sheetIds;  // beside m_sheets
    std::vector<bool> m_hasCover;     // beside m_sheets: the sheet's own cover is shown
    QSize m_buttonSize;
    int m_page = 1;
    int m_pageCount = 1;
    bool m_loading = false;
    bool m_coversLoading = false;
    bool m_reloadOnShow = false;
    PanelWorker m_worker;  // last: joined before the members its work reads
};

}  // namespace kova
