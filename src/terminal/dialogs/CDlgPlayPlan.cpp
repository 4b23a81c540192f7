/*
 * Fills the plan viewer from the hub's plan. UpdateList lays out one row per plan row, keeping the
 * item id in column 0's data and the bare name in the name cell's data. ShowCurrentItem then
 * rebuilds today's slot buttons, checks the slot now playing and selects the item's row. Slot
 * buttons live in m_slots keyed by command, and LayoutPage shows only the current page of them.
 * The play and download marks are kept by item id and url, so each list rebuild re-applies them.
 * Status clicks and double-clicks become CPlan calls and a hub message.
 */
#include "terminal/dialogs/CDlgPlayPlan.h"

#include <algorithm>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Clock.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/PanelPlacement.h"
#include "terminal/dialogs/SkinWords.h"
#include "terminal/model/Messages.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/PlanModel.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "PlayPlanDlg";
// What the double-click asks of the player: play this item now.
constexpr int kCutToItem = 3;

// The time text of a row; a schedule the plan does not describe has none.
QString RowTimeText(const PlanListRow& row) {
    // A row with neither a start nor an end time gets an empty time cell, so no slot caption or
    // slot text ever matches it.
    if (row.startTime.empty() && row.endTime.empty()) {
        return {};
    }
    return FromUtf8(SlotText(row.startTime, row.endTime));
}

QString EveryDayText() {
    // Day code 0 is the every-day entry, the same code CreateTimeSlot treats as every day.
    return FromUtf8(SkinDayText(0));
}

}  // namespace

CDlgPlayPlan::CDlgPlayPlan(CKOVAData& hub, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_list(new CMyListCtrl(this)) {}

CDlgPlayPlan::~CDlgPlayPlan() {
    DestroyTimeSlots();
}

void CDlgPlayPlan::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgPlayPlan::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(this));
    SkinText(kSection, "static", this, &m_static);
    SkinListCtrl(kSection, "listctrl", this, m_list);
    // The status cells are compared against these two texts, so clicks toggle by text.
    const Json::Value status = SkinSection(kSection)["listctrl"]["statustext"];
    m_disabledText = FromUtf8(status[0].asString());
    m_enabledText = FromUtf8(status[1].asString());
    // Runs after the list is skinned, since it colours the list's status column.
    ApplyRemoveSetting();
    SkinImageButton(kSection, "prebt", this, &m_prebt);
    m_prebt.SetClickHandler([this] { PreviousPage(); });
    SkinImageButton(kSection, "nextbt", this, &m_nextbt);
    m_nextbt.SetClickHandler([this] { NextPage(); });
    connect(m_list, &CMyListCtrl::cellClicked, this, &CDlgPlayPlan::OnCellClicked);
    connect(m_list, &CMyListCtrl::cellDoubleClicked, this, &CDlgPlayPlan::OnCellDoubleClicked);
    // Nothing to show until a plan is installed; the page buttons wait for slots.
    m_static.SetVisible(false);
    m_list->hide();
    m_prebt.SetVisible(false);
    m_nextbt.SetVisible(false);
}

void CDlgPlayPlan::ApplyRemoveSetting() {
    // While locked, OnCellClicked ignores every click.
    m_removeLocked = m_hub.Settings()->musicRemoveLocked;
    m_list->SetColumnTextColour(kColStatus, m_removeLocked ? kLockedColour : kUnlockedColour);
    m_list->viewport()->update();
}

// --- list ------------------------------------------------------------------------------

void CDlgPlayPlan::UpdatePlan() {
    // The rows must exist first, because ShowCurrentItem finds the current item by searching them.
    UpdateList();
    ShowCurrentItem(static_cast<int64_t>(m_hub.Plan().CurrentMusicId()));
    m_list->show();
    m_static.SetVisible(false);
}

void CDlgPlayPlan::UpdateList() {
    KOVA_SCOPE_LOG("CDlgPlayPlan::UpdateList");
    const std::vector<PlanListRow> rows = m_hub.Plan().GetListPlay();
    m_list->clearSelection();
    // Dropping to zero rows deletes the old items before the list is resized to the new rows.
    m_list->setRowCount(0);
    m_list->setRowCount(static_cast<int>(rows.size()));
    m_rowUrls.clear();
    // The old download row pointed at items that were just deleted, so MarkDownloadRow must not
    // restore text through it.
    m_downloadRow = -1;
    int r = 0;
    for (const PlanListRow& row : rows) {
        // m_rowUrls runs in step with the rows: entry r is row r's url, and MarkDownloadRow finds
        // a row by its index.
        m_rowUrls.push_back(row.url);
        auto* first = new QTableWidgetItem();
        // RowItemId reads the id back from here, giving 0 when the cell is missing.
        first->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row.id));
        m_list->setItem(r, 0, first);
        auto* name = new QTableWidgetItem(FromUtf8(row.name));
        // The bare name is kept so that the download percentage can later be stripped from the
        // text.
        name->setData(Qt::UserRole, name->text());
        m_list->setItem(r, kColName, name);
        m_list->setItem(r, kColDay, new QTableWidgetItem(FromUtf8(SkinDayText(row.dayCode))));
        m_list->setItem(r, kColTime, new QTableWidgetItem(RowTimeText(row)));
        // The status cell starts empty. Because empty is not the disabled text, the first click
        // takes the disable branch of OnCellClicked.
        m_list->setItem(r, kColStatus, new QTableWidgetItem());
        ++r;
    }
    // The marks are stored by id and url, not by row, so they are re-applied to the new rows.
    MarkPlayingRow();
    MarkDownloadRow();
}

void CDlgPlayPlan::SetPlaying(int64_t itemId) {
    m_playingId = itemId;
    MarkPlayingRow();
}

void CDlgPlayPlan::MarkPlayingRow() {
    // The play mark can only land on a row of the slot now playing, for today or every day.
    // Otherwise FindCurrentRow gives -1 and no row is marked.
    m_list->SetPlayingRow(m_playingId < 0 ? -1 : FindCurrentRow(m_playingId), 0);
}

void CDlgPlayPlan::ShowDownload(const std::string& url, int percent) {
    // Repeated reports of the same url and percentage skip the cell rewrite.
    if (url == m_downloadUrl && percent == m_downloadPercent) {
        return;
    }
    m_downloadUrl = url;
    m_downloadPercent = percent;
    MarkDownloadRow();
}

void CDlgPlayPlan::MarkDownloadRow() {
    // The name cell keeps the bare name in its data; the text adds the percentage.
    if (m_downloadRow >= 0 && m_downloadRow < m_list->rowCount()) {
        if (QTableWidgetItem* cell = m_list->item(m_downloadRow, kColName); cell != nullptr) {
            // Puts the previous download row back to its bare name before the mark moves.
            cell->setText(cell->data(Qt::UserRole).toString());
        }
    }
    m_downloadRow = -1;
    if (m_downloadUrl.empty()) {
        return;
    }
    // With duplicate urls only the first matching row carries the percentage.
    const auto it = std::find(m_rowUrls.begin(), m_rowUrls.end(), m_downloadUrl);
    if (it == m_rowUrls.end()) {
        return;
    }
    m_downloadRow = static_cast<int>(it - m_rowUrls.begin());
    if (QTableWidgetItem* cell = m_list->item(m_downloadRow, kColName); cell != nullptr) {
        const QString words = FromUtf8(SkinSection(kSection)["listctrl"]["downloading"].asString());
        // For example, name "A" at 40 percent gives "A", two spaces, then the skin's "downloading"
        // wording with 40 in its first placeholder.
        cell->setText(cell->data(Qt::UserRole).toString() + QStringLiteral("  ") +
                      words.arg(m_downloadPercent));
    }
}

QString CDlgPlayPlan::CellText(int row, int column) const {
    const QTableWidgetItem* item = m_list->item(row, column);
    // A missing cell reads as empty text, which matches no caption or status text.
    return item != nullptr ? item->text() : QString();
}

void CDlgPlayPlan::SetCellText(int row, int column, const QString& text) {
    if (QTableWidgetItem* item = m_list->item(row, column); item != nullptr) {
        item->setText(text);
    } else {
        // Creates the cell when the row has none, so the status text is never lost.
        m_list->setItem(row, column, new QTableWidgetItem(text));
    }
}

uint64_t CDlgPlayPlan::RowItemId(int row) const {
    const QTableWidgetItem* item = m_list->item(row, 0);
    return item != nullptr ? item->data(Qt::UserRole).toULongLong() : 0;
}

int CDlgPlayPlan::TodayWeekday() const {
    // Weekday counts Sunday as 1 through Saturday as 7, as TodayText's mapping relies on.
    return Weekday(LocalTime(m_hub.Clock().NowSeconds()));
}

QString CDlgPlayPlan::TodayText() const {
    const int weekday = TodayWeekday();
    // Outside 1..7 there is no today text, so only every-day rows match in the searches.
    if (weekday < 1 || weekday > 7) {
        return {};
    }
    // Day codes run Monday (1) .. Sunday (7); weekdays Sunday (1) .. Saturday (7).
    return FromUtf8(SkinDayText(weekday == 1 ? 7 : weekday - 1));
}

// --- time slots ---------------------------------------------------------------------------

void CDlgPlayPlan::DestroyTimeSlots() {
    for (auto& [command, button] : m_slots) {
        // Each button is detached from the panel before the map releases it.
        RemoveImageButton(button.get());
    }
    m_slots.clear();
}

void CDlgPlayPlan::CreateTimeSlot() {
    DestroyTimeSlots();
    const std::shared_ptr<const STPlanModel> model = m_hub.Plan().Model();
    const int today = TodayWeekday();
    // Taking the shortest of the three lists keeps every index in range, even when the model's
    // lists differ in length.
    const size_t n =
        std::min({model->cycleTypes.size(), model->startTimes.size(), model->endTimes.size()});
    for (size_t i = 0; i < n; ++i) {
        const int64_t code = LeadingInt64(model->cycleTypes[i]);
        // Code 0 means every day. Codes 1..7 (Monday..Sunday) are turned into weekdays, so 7
        // becomes 1 and code c becomes c + 1. For example, code 3 shows only when today is weekday
        // 4.
        if (code != 0 && (code == 7 ? 1 : code + 1) != today) {
            continue;
        }
        // The command comes from the schedule index, not the button count. Skipped schedules leave
        // gaps, and the ordered map still yields schedule order.
        const int command = kFirstSlotCommand + static_cast<int>(i);
        auto button = std::make_unique<CMyImageButton>();
        SkinImageButton(kSection, "timeslotbt", this, button.get());
        button->SetCommandHandler([this](int c) { OnButtonTimeSlot(c); }, command);
        button->SetCaption(FromUtf8(SlotText(model->startTimes[i], model->endTimes[i])), false);
        // The first button's size is reused for every button in LayoutPage.
        if (m_slotSize.isEmpty()) {
            m_slotSize = button->Rect().size();
        }
        m_slots[command] = std::move(button);
    }
    const int count = static_cast<int>(m_slots.size());
    // Pages round up, with at least one page. For example, 7 slots at 5 per page gives (7 + 4) / 5
    // = 2 pages, and 0 slots gives 1 page.
    m_pageCount = std::max(1, (count + kSlotsPerPage - 1) / kSlotsPerPage);
    // The page is kept across rebuilds, but a plan with fewer slots must not
    // leave it on a page that no longer exists (its page buttons are gone).
    m_page = std::min(m_page, m_pageCount);
    // The page buttons appear only when there is more than one page.
    m_prebt.SetVisible(m_pageCount >= 2);
    m_nextbt.SetVisible(m_pageCount >= 2);
    LayoutPage();
}

std::vector<CMyImageButton*> CDlgPlayPlan::SlotButtons() const {
    std::vector<CMyImageButton*> out;
    out.reserve(m_slots.size());
    for (const auto& [command, button] : m_slots) {
        out.push_back(button.get());
    }
    return out;
}

void CDlgPlayPlan::LayoutPage() {
    // Only the area's left and top are used; every button takes m_slotSize.
    const QRect area = ScaleRect(SkinSection(kSection)["timeslotrt"]);
    int left = area.left();
    int k = 0;
    for (auto& [command, button] : m_slots) {
        // k counts buttons in command order, so page p holds positions 5(p − 1) to 5p − 1. Page 2,
        // for example, shows positions 5 to 9.
        const bool onPage = k >= kSlotsPerPage * (m_page - 1) && k < kSlotsPerPage * m_page;
        if (onPage) {
            button->SetRect(QRect(QPoint(left, area.top()), m_slotSize));
            // Neighbours share one pixel column.
            left += m_slotSize.width() - 1;
        }
        button->SetVisible(onPage);
        ++k;
    }
    update(area);
}

void CDlgPlayPlan::PreviousPage() {
    // Stops at page 1. The layout still reruns either way.
    if (m_page > 1) {
        --m_page;
    }
    LayoutPage();
}

void CDlgPlayPlan::NextPage() {
    // Stops at the last page.
    if (m_page < m_pageCount) {
        ++m_page;
    }
    LayoutPage();
}

void CDlgPlayPlan::OnButtonTimeSlot(int command) {
    const auto it = m_slots.find(command);
    // Commands of buttons that no longer exist are ignored.
    if (it == m_slots.end()) {
        return;
    }
    for (auto& [c, button] : m_slots) {
        // Only the clicked slot ends up checked.
        button->SetState(CMyImageButton::kNormal);
    }
    it->second->SetState(CMyImageButton::kChecked);
    const QString caption = it->second->Caption();
    const QString everyDay = EveryDayText();
    const QString today = TodayText();
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QString day = CellText(row, kColDay);
        // Captions and time cells are both built by SlotText, so equal slot times give equal
        // texts. The scroll goes to the first such row for today or every day.
        if (CellText(row, kColTime) == caption && (day == everyDay || day == today)) {
            // The slot's rows fill the list from the top.
            m_list->scrollToItem(m_list->item(row, 0), QAbstractItemView::PositionAtTop);
            break;
        }
    }
}

int CDlgPlayPlan::FindCurrentRow(int64_t itemId) const {
    const QString everyDay = EveryDayText();
    const QString today = TodayText();
    // The text of the slot the plan is playing now; only rows with this time text count.
    const QString slot = FromUtf8(m_hub.Plan().GetSlotText());
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QString day = CellText(row, kColDay);
        if (CellText(row, kColTime) == slot && RowItemId(row) == static_cast<uint64_t>(itemId) &&
            (day == everyDay || day == today)) {
            return row;
        }
    }
    return -1;
}

void CDlgPlayPlan::ShowCurrentItem(int64_t itemId) {
    // The buttons are rebuilt even when the item is not found, so they always follow today's plan.
    CreateTimeSlot();
    const int found = FindCurrentRow(itemId);
    if (found < 0) {
        return;
    }
    const QString slot = FromUtf8(m_hub.Plan().GetSlotText());
    int p = 1;
    for (auto& [command, button] : m_slots) {
        // Every button with the playing slot's caption is checked, and the page follows the last
        // of them.
        if (button->Caption() == slot) {
            button->SetState(CMyImageButton::kChecked);
            // p is the button's 1-based position. For example, p = 7 gives page (7 + 4) / 5 = 2.
            m_page = (p + kSlotsPerPage - 1) / kSlotsPerPage;
            LayoutPage();
        } else {
            button->SetState(CMyImageButton::kNormal);
        }
        ++p;
    }
    // Unlike a slot click, which puts the slot's first row at the top, this only brings the row
    // into view.
    m_list->scrollToItem(m_list->item(found, 0), QAbstractItemView::EnsureVisible);
    m_list->selectRow(found);
    m_list->viewport()->update();
}

// --- operator actions --------------------------------------------------------------------

void CDlgPlayPlan::OnCellClicked(int row, int column) {
    // Acts only on the status column, only when removal is not locked, and only on an existing
    // row.
    if (m_removeLocked || column != kColStatus || row < 0 || row >= m_list->rowCount()) {
        return;
    }
    const std::string time = CellText(row, kColTime).toStdString();
    const uint64_t id = RowItemId(row);
    CPlan& plan = m_hub.Plan();
    // A disabled row is put back in rotation (status 0). Any other text, including the empty start
    // text, is taken out (status 1), but only when the plan allows it for that time slot;
    // otherwise nothing changes.
    if (CellText(row, kColStatus) == m_disabledText) {
        plan.SetMusicStatus(id, 0);
        SetCellText(row, kColStatus, m_enabledText);
    } else if (plan.CanDisableInSlot(time)) {
        plan.SetMusicStatus(id, 1);
        SetCellText(row, kColStatus, m_disabledText);
    }
}

void CDlgPlayPlan::OnCellDoubleClicked(int row, int /*column*/) {
    // Double-click only works when the settings allow it.
    if (!m_hub.Settings()->doubleClickCutAllowed || row < 0 || row >= m_list->rowCount()) {
        return;
    }
    const uint64_t id = RowItemId(row);
    CPlan& plan = m_hub.Plan();
    // Only an in-rotation item (status 0) of the slot now playing can be cut to. The hub gets
    // kCutSong with kCutToItem and the item id.
    if (CellText(row, kColTime).toStdString() == plan.GetSlotText() &&
        plan.GetMusicStatus(id) == 0) {
        LOG(INFO) << "CDlgPlayPlan::OnDblclk play item " << id;
        m_hub.SendMessage(msg::kCutSong, kCutToItem, static_cast<int64_t>(id));
    }
}

}  // namespace kova
