/*
 * Creates the plan viewer, the ad plan viewer, the song-sheet grid and a sheet's song list as
 * children of the window, and registers them. Only the last two get show actions. QPointer members
 * turn null if the window deletes a panel, so each method checks them before use. MarkPlaying
 * keeps at most one viewer marked at a time.
 */
#include "terminal/shell/ViewerPanels.h"

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/shell/CKOVADlg.h"

namespace kova {

ViewerPanels::ViewerPanels(CKOVADlg& window, CKOVAData& hub)
    : m_plan(new CDlgPlayPlan(hub, &window)),
      m_ad(new CDlgAdvPlan(hub, &window)),
      m_sheets(new CDlgSongSheet(hub, &window)),
      m_songs(new CDlgSongSheet_SongList(hub, &window)) {
    m_plan->OnInitDialog();
    m_ad->OnInitDialog();
    m_sheets->OnInitDialog();
    m_songs->OnInitDialog();
    window.RegisterPanel(CKOVADlg::kPlanViewer, m_plan);
    window.RegisterPanel(CKOVADlg::kAdViewer, m_ad);
    // The lambda captures a copy of the QPointer, so it does nothing once the panel is gone.
    window.RegisterPanel(CKOVADlg::kSongSheets, m_sheets, [sheets = m_sheets](int type) {
        if (sheets) {
            sheets->Show(type);
        }
    });
    window.RegisterPanel(CKOVADlg::kSongList, m_songs, [songs = m_songs](int /*argument*/) {
        if (songs) {
            songs->Open();
        }
    });
}

void ViewerPanels::UpdatePlan(int which) {
    // Other values of which are ignored. A play plan change also refreshes the song list's
    // play-all note.
    if (which == 1 && m_plan) {
        m_plan->UpdatePlan();
        if (m_songs) {
            m_songs->ShowPlayAllNote();
        }
    } else if (which == 2 && m_ad) {
        m_ad->UpdatePlan();
    }
}

void ViewerPanels::ApplyRemoveSetting() {
    if (m_plan) {
        m_plan->ApplyRemoveSetting();
    }
    if (m_ad) {
        m_ad->ApplyRemoveSetting();
    }
}

void ViewerPanels::MarkPlaying(ItemSource source, int64_t itemId) {
    // The other viewer's mark goes: only one item plays.
    if (m_plan) {
        // -1 clears the mark. Example: Ad with id 7 clears the plan viewer and marks and shows
        // item 7 in the ad viewer. None clears both viewers.
        m_plan->SetPlaying(source == ItemSource::Plan ? itemId : -1);
        if (source == ItemSource::Plan) {
            m_plan->ShowCurrentItem(itemId);
        }
    }
    if (m_ad) {
        m_ad->SetPlaying(source == ItemSource::Ad ? itemId : -1);
        if (source == ItemSource::Ad) {
            m_ad->ShowCurrentItem(itemId);
        }
    }
}

// Only the plan viewer shows download progress.
void ViewerPanels::ShowDownload(const std::string& url, int percent) {
    if (m_plan) {
        m_plan->ShowDownload(url, percent);
    }
}

std::unique_ptr<ViewerPanels> CreateViewerPanels(CKOVADlg& window, CKOVAData& hub) {
    LOG(INFO) << "CKOVADlg::OnInitDialog viewer panels";
    return std::make_unique<ViewerPanels>(window, hub);
}

}  // namespace kova
