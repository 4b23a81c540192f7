/*
 * Shows the songs of the sheet opened in the store, filters them by name, requests a single song
 * and switches the play plan between the sheet and the saved plan. Open fills the header texts
 * from the store and calls LoadSongs. LoadSongs fetches the songs on m_worker and fills the list
 * through UpdateSong in the reply. While a load runs, m_loading blocks filtering and Return, and
 * the hide and show events drop a running load and start it again. ShowPlayAllNote follows the
 * plan's ListsReplaced state after PlayAll and BackToPlan.
 */
#include "terminal/dialogs/CDlgSongSheet_SongList.h"

#include <QHideEvent>
#include <QShowEvent>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/PanelPlacement.h"
#include "terminal/model/Messages.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/CSongSheet.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "DlgSongShee_SongList";

}  // namespace

CDlgSongSheet_SongList::CDlgSongSheet_SongList(CKOVAData& hub, QWidget* parent)
    : CMyDialogBase(parent, kTemplate),
      m_hub(hub),
      m_list(new CMyListCtrl(this)),
      m_find(new CMyEdit(this)),
      m_worker(this) {}

void CDlgSongSheet_SongList::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgSongSheet_SongList::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(this));
    SkinPicture(kSection, "pic", this, &m_pic);
    SkinText(kSection, "namestatic", this, &m_namestatic);
    SkinText(kSection, "issuetimestatic", this, &m_issuetimestatic);
    SkinText(kSection, "findstatic", this, &m_findstatic);
    SkinText(kSection, "loadstatic", this, &m_loadstatic);
    SkinImageButton(kSection, "returnbt", this, &m_returnbt);
    m_returnbt.SetClickHandler([this] { Return(); });
    SkinImageButton(kSection, "playallbt", this, &m_playallbt);
    m_playallbt.SetClickHandler([this] { PlayAll(); });
    SkinImageButton(kSection, "planbackbt", this, &m_planbackbt);
    m_planbackbt.SetClickHandler([this] { BackToPlan(); });
    SkinText(kSection, "playallnote", this, &m_playallnote);
    SkinListCtrl(kSection, "songlistctrl", this, m_list);
    m_list->SetColumnTextColour(kColPlay, kPlayColour);
    // The text for every row's play cell, read once from the skin.
    m_playText = FromUtf8(SkinSection(kSection)["songlistctrl"]["statustext"].asString());
    SkinEdit(kSection, "findeditw", this, m_find);
    connect(m_list, &CMyListCtrl::cellClicked, this, &CDlgSongSheet_SongList::OnCellClicked);
    connect(m_list, &CMyListCtrl::cellDoubleClicked, this,
            &CDlgSongSheet_SongList::OnCellDoubleClicked);
    // Each keystroke refilters the rows, except during a load, when the clear in LoadSongs would
    // otherwise fill the list before the songs arrive.
    connect(m_find, &CMyEdit::textChanged, this, [this](const QString& text) {
        if (!m_loading) {
            UpdateSong(true, text);
        }
    });
    m_loadstatic.SetVisible(false);
    ShowPlayAllNote();
}

void CDlgSongSheet_SongList::Open() {
    KOVA_SCOPE_LOG("CDlgSongSheet_SongList::Open");
    const CSongSheet& store = m_hub.SongSheet();
    // There is no play-all for on-demand sheets or when the settings hide it.
    m_playallbt.SetVisible(store.SheetType() != CSongSheet::kOnDemand &&
                           !m_hub.Settings()->hidePlaySongList);
    const Json::Value sec = SkinSection(kSection);
    const std::string cover = store.OpenSheetCover();
    // Without a cover from the store, the first image of the skin's pic element is shown.
    m_pic.SetImage(cover.empty() ? SkinImageFile(sec["pic"]["image"][0].asString())
                                 : FromUtf8(cover));
    const QString label = FromUtf8(sec["issuetimestatic"]["text"].asString());
    const QString songs = FromUtf8(sec["text"].asString());
    STSongSheetInfo sheet;
    if (!store.FindSheet(store.OpenSheetId(), sheet)) {
        sheet = {};  // no texts of another sheet stay behind
    }
    m_namestatic.SetText(FromUtf8(sheet.name));
    m_issuetimestatic.SetText(label + FromUtf8(sheet.issueTime));
    if (QTableWidgetItem* title = m_list->horizontalHeaderItem(kColName); title != nullptr) {
        // If the skin's text is "Songs" and the sheet has 12 songs, the header reads "Songs (12)".
        title->setText(QStringLiteral("%1 (%2)").arg(songs).arg(sheet.total));
    }
    ShowPlayAllNote();
    // Loading before show() means showEvent finds m_reloadOnShow cleared and m_loading set, so it
    // starts no second load.
    LoadSongs();
    show();
}

void CDlgSongSheet_SongList::LoadSongs() {
    // Set before the field is cleared so that the textChanged from that clear is ignored.
    m_loading = true;
    m_reloadOnShow = false;
    m_find->clear();
    m_find->hide();
    m_findstatic.SetVisible(false);
    m_list->hide();
    m_loadstatic.SetVisible(true);
    CSongSheet& store = m_hub.SongSheet();
    m_worker.Run<bool>([&store] { return store.LoadSong(); },
                       [this](bool /*loaded*/) {
                           // A failed load shows what is held: nothing of another sheet.
                           UpdateSong(false, {});
                           m_loading = false;
                           m_loadstatic.SetVisible(false);
                           m_list->show();
                           m_findstatic.SetVisible(true);
                           m_find->show();
                       });
}

void CDlgSongSheet_SongList::hideEvent(QHideEvent* event) {
    m_worker.Invalidate();
    // The flags are cleared because the dropped reply will not clear them; otherwise filtering and
    // Return would stay blocked.
    m_reloadOnShow = m_reloadOnShow || m_loading;
    m_loading = false;
    CMyDialogBase::hideEvent(event);
}

void CDlgSongSheet_SongList::showEvent(QShowEvent* event) {
    CMyDialogBase::showEvent(event);
    if (m_reloadOnShow && !m_loading) {
        m_reloadOnShow = false;
        LoadSongs();
    }
}

void CDlgSongSheet_SongList::UpdateSong(bool filter, const QString& text) {
    m_list->clearSelection();
    m_list->setRowCount(0);
    // An empty text lists every song even when filtering; a match is a case-sensitive substring of
    // the name.
    const bool filtering = filter && !text.isEmpty();
    int row = 0;
    for (const STSongInfo& song : m_hub.SongSheet().GetSongs()) {
        const QString name = FromUtf8(song.name);
        if (filtering && !name.contains(text, Qt::CaseSensitive)) {
            continue;
        }
        m_list->insertRow(row);
        auto* first = new QTableWidgetItem();
        // Column 0 carries the song id for RequestRow, and the name and play texts go in kColName
        // and kColPlay.
        first->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(song.id));
        m_list->setItem(row, 0, first);
        m_list->setItem(row, kColName, new QTableWidgetItem(name));
        m_list->setItem(row, kColPlay, new QTableWidgetItem(m_playText));
        ++row;
    }
}

void CDlgSongSheet_SongList::RequestRow(int row) {
    const QTableWidgetItem* item = m_list->item(row, 0);
    // A row without a column-0 item, such as an index past the end, requests nothing.
    if (item == nullptr) {
        return;
    }
    const int64_t id = item->data(Qt::UserRole).toLongLong();
    LOG(INFO) << "CDlgSongSheet_SongList play song " << id;
    m_hub.SongSheet().RequestSong(id);
}

void CDlgSongSheet_SongList::OnCellClicked(int row, int column) {
    // Only a click on the play cell requests a song; the other cells need a double-click.
    if (column == kColPlay) {
        RequestRow(row);
    }
}

void CDlgSongSheet_SongList::OnCellDoubleClicked(int row, int column) {
    // On the play cell the first click of the two asked for the song already.
    if (column != kColPlay) {
        RequestRow(row);
    }
}

void CDlgSongSheet_SongList::PlayAll() {
    LOG(INFO) << "CDlgSongSheet_SongList::PlayAll";
    m_hub.SongSheet().PlayAll();
    ShowPlayAllNote();
}

void CDlgSongSheet_SongList::ShowPlayAllNote() {
    const bool replaced = m_hub.Plan().ListsReplaced();
    // The note and the way back are shown together, and only while the plan's lists are replaced.
    m_playallnote.SetVisible(replaced);
    m_planbackbt.SetVisible(replaced);
    update();
}

void CDlgSongSheet_SongList::BackToPlan() {
    LOG(INFO) << "CDlgSongSheet_SongList::BackToPlan the saved plan plays again";
    // Hidden at once so it is not pressed again while the read runs; the reply's ShowPlayAllNote
    // shows it again if the lists are still replaced.
    m_planbackbt.SetVisible(false);
    // The plan file may be large: read off the GUI thread. Installing it
    // posts the plan change, which shows the note's end here.
    CPlan& plan = m_hub.Plan();
    m_worker.Run<bool>(
        [&plan] {
            plan.ReadPlanSaveFile();
            // The read counts as restored when the plan no longer reports replaced lists.
            return !plan.ListsReplaced();
        },
        [this](bool restored) {
            if (!restored) {
                LOG(ERROR) << "CDlgSongSheet_SongList::BackToPlan no saved plan could be read";
            }
            ShowPlayAllNote();
        });
}

void CDlgSongSheet_SongList::Return() {
    if (!m_loading) {
        // Sends this panel's number with 0, where the grid's click sent it with 1; nothing is sent
        // during a load.
        m_hub.SendMessage(msg::kPanel, kTemplate, 0);
    }
}

}  // namespace kova
