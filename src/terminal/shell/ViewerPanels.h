#pragma once
// The panels that show what plays: the plan viewer (140), the ad plan viewer
// (141), the song-sheet grid (148) and a sheet's song list (155). They are
// made once with the main window, which routes plan changes (1028), settings
// changes (1041) and the player's "now playing" to them.
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "terminal/dialogs/CDlgAdvPlan.h"
#include "terminal/dialogs/CDlgPlayPlan.h"
#include "terminal/dialogs/CDlgSongSheet.h"
#include "terminal/dialogs/CDlgSongSheet_SongList.h"
#include "terminal/model/PlayTypes.h"

namespace kova {

class CKOVAData;
class CKOVADlg;

class ViewerPanels {
  public:
    // Makes the four panels as children of window and registers them there.
    ViewerPanels(CKOVADlg& window, CKOVAData& hub);

    // which: 1 the play plan changed, 2 the ad plan.
    void UpdatePlan(int which);
    void ApplyRemoveSetting();
    // The player started an item of this source (None: nothing plays).
    void MarkPlaying(ItemSource source, int64_t itemId);
    // The download under way (empty url: none) and its percentage.
    void ShowDownload(const std::string& url, int percent);

    CDlgPlayPlan* PlanViewer() const { return m_plan; }
    CDlgAdvPlan* AdViewer() const { return m_ad; }
    CDlgSongSheet* SongSheets() const { return m_sheets; }
    CDlgSongSheet_SongList* SongList() const { return m_songs; }

  private:
    // Owned by the window (Qt children); gone with it.
    QPointer<CDlgPlayPlan> m_plan;
    QPointer<CDlgAdvPlan> m_ad;
    QPointer<CDlgSongSheet> m_sheets;
    QPointer<CDlgSongSheet_SongList> m_songs;
};

std::unique_ptr<ViewerPanels> CreateViewerPanels(CKOVADlg& window, CKOVAData& hub);

}  // namespace kova
