/*
 * Lists the installed ad plan with one row per plan row: id, indented name, a description of the
 * rule, and a status. UpdateList rebuilds every row from CAdPlan and then restores the play mark.
 * Clicking a status cell toggles that ad in every one of its rows and writes the new status back
 * to CAdPlan, unless the "adremove" setting locks it. Status colours come from the skin, with
 * fixed fallbacks, and only an ad that is switched off gets a colour of its own.
 */
#include "terminal/dialogs/CDlgAdvPlan.h"

#include <cctype>

#include "base/Log.h"
#include "base/Text.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/PanelPlacement.h"
#include "terminal/dialogs/SkinWords.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/PlanModel.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "AdvPlanDlg";

}  // namespace

AdRuleTexts SkinAdRuleTexts() {
    AdRuleTexts texts;
    // Entry i is the section's text at index i, as AdRuleTexts' index layout expects.
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = SkinSectionText(kSection, static_cast<int>(i));
    }
    return texts;
}

std::string AdRowDescription(const AdPlanRow& row, const AdRuleTexts& t) {
    std::string text;
    // Validity is written only when a start date exists; the end date follows even if it is empty.
    if (!row.startDate.empty()) {
        text = t[0] + row.startDate + t[1] + row.endDate + ",";
    }
    const std::string day = SkinDayText(row.dayCode);
    text += day;
    // Words written in letters need a space before the time; characters do not.
    if (!day.empty() && std::isalpha(static_cast<unsigned char>(day.back())) != 0) {
        text += ' ';
    }
    text += row.startTime + "-" + row.endTime + ",";
    // For example, mode "1" with musicNum "3" appends t[2] + "3" + t[3]; any other mode ends the
    // text at the time range and its comma.
    if (row.playModel == "1") {
        text += t[2] + row.musicNum + t[3];
    } else if (row.playModel == "2") {
        text += t[4];
    } else if (row.playModel == "3") {
        text += t[2] + row.musicNum + t[5];
    }
    return text;
}

CDlgAdvPlan::CDlgAdvPlan(CKOVAData& hub, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub), m_list(new CMyListCtrl(this)) {}

void CDlgAdvPlan::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgAdvPlan::CDlgAdvPlan");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(this));
    SkinListCtrl(kSection, "listctrl", this, m_list);
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    m_list->Header()->noSeparators = true;
    const Json::Value status = SkinSection(kSection)["listctrl"]["statustext"];
    m_disabledText = FromUtf8(status[0].asString());
    m_enabledText = FromUtf8(status[1].asString());
    connect(m_list, &CMyListCtrl::cellClicked, this, &CDlgAdvPlan::OnCellClicked);
    ApplyRemoveSetting();
    UpdateList();
}

void CDlgAdvPlan::ApplyRemoveSetting() {
    m_removeLocked = m_hub.Settings()->adRemoveLocked;
    const Json::Value colours = SkinSection(kSection)["listctrl"]["statusrgb"];
    // The skin's "disable" or "normal" entry overrides these fixed defaults of grey when locked
    // and orange otherwise.
    Argb colour = m_removeLocked ? 0xFF808080U : 0xFFE39D29U;
    ReadRgbExact(colours[m_removeLocked ? "disable" : "normal"], colour);
    m_list->SetColumnTextColour(kColStatus, colour);
    // Every existing row is re-evaluated, because the lock decides whether the "off" colour
    // applies.
    for (int r = 0; r < m_list->rowCount(); ++r) {
        ColourStatus(r);
    }
    m_list->viewport()->update();
}

void CDlgAdvPlan::ColourStatus(int row) {
    // Only an ad someone switched off stands out; one that plays as planned
    // reads like the rest of the row.
    if (m_removeLocked || CellText(row, kColStatus) != m_disabledText) {
        m_list->ClearCellTextColour(row, kColStatus);
        return;
    }
    Argb off = OutcomeColour(Outcome::Warning);
    ReadRgbExact(SkinSection(kSection)["listctrl"]["statusrgb"]["off"], off);
    m_list->SetCellTextColour(row, kColStatus, off);
}

void CDlgAdvPlan::UpdateList() {
    KOVA_SCOPE_LOG("CDlgAdvPlan::UpdateList");
    CAdPlan& adPlan = m_hub.AdPlan();
    const std::vector<AdPlanRow> rows = adPlan.GetListPlay();
    const AdRuleTexts texts = SkinAdRuleTexts();
    // Rows are dropped before the cell colours are cleared, so no colour of the old list carries
    // over to a new row.
    m_list->clearSelection();
    m_list->setRowCount(0);
    m_list->ClearCellColours();
    m_list->setRowCount(static_cast<int>(rows.size()));
    int r = 0;
    for (const AdPlanRow& row : rows) {
        auto* first = new QTableWidgetItem(FromUtf8(row.adinfoId));
        // The id is also kept as a number so that FindRow compares it with the player's numeric
        // id.
        first->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(LeadingInt64(row.adinfoId)));
        m_list->setItem(r, kColId, first);
        m_list->setItem(r, kColName,
                        new QTableWidgetItem(QStringLiteral("   ") + FromUtf8(row.adinfoName)));
        m_list->setItem(r, kColRule, new QTableWidgetItem(FromUtf8(AdRowDescription(row, texts))));
        // Any non-zero status from the plan counts as switched off.
        const bool disabled = adPlan.GetAdStatus(row.adinfoId) != 0;
        m_list->setItem(r, kColStatus,
                        new QTableWidgetItem(disabled ? m_disabledText : m_enabledText));
        ColourStatus(r);
        ++r;
    }
    // Emptying the list also drops the play mark, so it is set again for the remembered id.
    SetPlaying(m_playingId);
}

QString CDlgAdvPlan::CellText(int row, int column) const {
    const QTableWidgetItem* item = m_list->item(row, column);
    return item != nullptr ? item->text() : QString();
}

int CDlgAdvPlan::FindRow(int64_t itemId) const {
    // A linear scan that stops at the first match; one ad can fill several rows.
    for (int row = 0; row < m_list->rowCount(); ++row) {
        const QTableWidgetItem* item = m_list->item(row, kColId);
        if (item != nullptr && item->data(Qt::UserRole).toLongLong() == itemId) {
            return row;
        }
    }
    return -1;
}

void CDlgAdvPlan::ShowCurrentItem(int64_t itemId) {
    if (const int row = FindRow(itemId); row >= 0) {
        m_list->scrollToItem(m_list->item(row, kColId), QAbstractItemView::EnsureVisible);
    }
}

void CDlgAdvPlan::SetPlaying(int64_t itemId) {
    m_playingId = itemId;
    // The name column's indent holds the mark; the id column holds text.
    m_list->SetPlayingRow(itemId < 0 ? -1 : FindRow(itemId), kColName);
}

void CDlgAdvPlan::OnCellClicked(int row, int column) {
    // Clicks on other columns, out-of-range rows, or any click while removal is locked change
    // nothing.
    if (m_removeLocked || column != kColStatus || row < 0 || row >= m_list->rowCount()) {
        return;
    }
    const QString id = CellText(row, kColId);
    // The click toggles: a row that reads disabled is switched back on.
    const bool enabling = CellText(row, kColStatus) == m_disabledText;
    // Set the cells first: disabling posts the ad plan's change, and the
    // rebuild that follows reads the same status.
    for (int r = 0; r < m_list->rowCount(); ++r) {
        if (CellText(r, kColId) == id) {
            m_list->item(r, kColStatus)->setText(enabling ? m_enabledText : m_disabledText);
            ColourStatus(r);
        }
    }
    // 0 switches the ad on and 1 switches it off, matching GetAdStatus, which treats any non-zero
    // value as off.
    m_hub.AdPlan().SetAdStatus(id.toStdString(), enabling ? 0 : 1);
}

}  // namespace kova
