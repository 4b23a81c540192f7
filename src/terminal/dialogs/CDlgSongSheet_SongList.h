#pragma once
// The songs of the open song sheet: find as you type, play one song (its
// "play" cell or a double-click), or give the whole sheet to the play plan.
// The songs are fetched off the GUI thread each time the panel opens.
#include <QString>
#include <cstdint>

#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyImageButton.h"
#include "terminal/ui/MyPictureItem.h"
#include "terminal/ui/MyTextItem.h"

namespace kova {

class CKOVAData;
class CMyEdit;
class CMyListCtrl;

class CDlgSongSheet_SongList : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 155;
    enum Column { kColName = 1, kColPlay = 2 };
    static constexpr Argb kPlayColour = 0xFF67AAFFU;

    // parent: the main window, whose skin rectangle places the panel.
    CDlgSongSheet_SongList(CKOVAData& hub, QWidget* parent);

    void OnInitDialog();
    // Shows the open sheet and loads its songs.
    void Open();
    // The songs held, those whose name holds text when filtering by a
    // non-empty text.
    void UpdateSong(bool filter, const QString& text);
    void PlayAll();
    // While the sheet plays instead of the plan: a note and the way back.
    void ShowPlayAllNote();
    // Reads the saved plan again, ending the sheet's "play all".
    void BackToPlan();
    // Closes the list unless it is loading.
    void Return();

    bool IsLoading() const { return m_loading; }
    CMyListCtrl& List() const { return *m_list; }
    CMyEdit& FindEdit() const { return *m_find; }
    CMyImageButton& PlayAllButton() { return m_playallbt; }
    CMyImageButton& ReturnButton() { return m_returnbt; }
    CMyImageButton& PlanBackButton() { return m_planbackbt; }
    const CMyTextItem& PlayAllNote() const { return m_playallnote; }
    const CMyTextItem& NameText() const { return m_namestatic; }
    const CMyTextItem& IssueTimeText() const { return m_issuetimestatic; }
    const CMyTextItem& LoadText() const { return m_loadstatic; }
    const CMyPictureItem& Cover() const { return m_pic; }

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void LoadSongs();
    void OnCellClicked(int row, int column);
    void OnCellDoubleClicked(int row, int column);
    void RequestRow(int row);

    CKOVAData& m_hub;
    CMyTextItem m_loadstatic, m_namestatic, m_issuetimestatic, m_findstatic, m_playallnote;
    CMyImageButton m_returnbt, m_playallbt, m_planbackbt;
    CMyPictureItem m_pic;
    CMyListCtrl* m_list = nullptr;  // children of the panel
    CMyEdit* m_find = nullptr;
    QString m_playText;
    bool m_loading = false;
    bool m_reloadOnShow = false;
    PanelWorker m_worker;  // last: joined first
};

}  // namespace kova
