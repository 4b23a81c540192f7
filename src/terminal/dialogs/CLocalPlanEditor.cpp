/*
 * Runs the window shared by the local plan editors, wiring its skinned controls to a
 * LocalPlanModel. ShowEditor calls Open, which loads the model, sets the date and cycle modes, and
 * rebuilds one interval list per model page. Only the page named by the checked buttons is then
 * shown; the current page is derived from button states each time, never stored. Entry choices,
 * clears and deletions go to the model at once by row identifier. Times and other control values
 * stay in the widgets until StoreRows copies them back for copy-to or save.
 */
#include "terminal/dialogs/CLocalPlanEditor.h"

#include <QScrollBar>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"
#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {
namespace {

// Used both to parse stored header dates and to write them, so saved dates compare as plain
// strings in Save.
constexpr const char* kDateFormat = "yyyy-MM-dd";
// Position i names the button of command kMonday + i, matching the offsets Button uses.
constexpr std::array<const char*, 7> kWeekdayNames = {
    "btmonday", "bttuesday", "btwednesday", "btthursday", "btfriday", "btsaturday", "btsunday"};

// The date pickers take the colours of the window's edit fields.
void StyleDatePicker(QDateEdit& picker, const Json::Value& edit, const QString& font, int size) {
    // Start values handed to ReadRgbExact; they remain the colours unless the skin's edit entries
    // replace them.
    Argb back = 0xFF1C2D3CU;
    Argb text = 0xFFE8EEF4U;
    ReadRgbExact(edit["back"], back);
    ReadRgbExact(edit["rgb"], text);
    QPalette pal = picker.palette();
    pal.setColor(QPalette::Base, ToQColor(back));
    pal.setColor(QPalette::Button, ToQColor(back));
    pal.setColor(QPalette::Text, ToQColor(text));
    pal.setColor(QPalette::ButtonText, ToQColor(text));
    picker.setPalette(pal);
    picker.setFont(SkinFont(font, size, 0));
}

}  // namespace

CLocalPlanEditor::CLocalPlanEditor(CKOVAData& hub, LocalPlanKind kind, int templateId,
                                   const char* section, QWidget* parent)
    : CMyDialogBase(parent, templateId),
      m_hub(hub),
      m_section(section),
      m_model(kind, hub.ScheduleHost(), hub.Plan(), hub.AdPlan()),
      m_dateStart(this),
      m_dateEnd(this),
      m_copyTo(this) {
    // The window itself must accept focus for the setFocus in ShowEditor to take focus away from
    // the time pickers.
    setFocusPolicy(Qt::ClickFocus);
}

CMyImageButton& CLocalPlanEditor::Button(int command) {
    if (command >= kMonday && command <= kSunday) {
        // Weekday commands map to array slots by offset: kMonday (1005) is slot 0 and kSunday
        // (1011) is slot 6.
        return m_weekdays.at(static_cast<size_t>(command - kMonday));
    }
    switch (command) {
        case kReturn:
            return m_returnbt;
        case kEveryDay:
            return m_bteveryday;
        case kAppoint:
            return m_btappoint;
        case kByWeek:
            return m_btbyweek;
        case kByDay:
            return m_btbyday;
        case kSave:
            return m_btplay;
        case kAdd:
            return m_btadditem;
        case kRecord:
            return m_btrecord;
        // Any other command, kStop included, returns the stop button.
        default:
            return m_btstop;
    }
}

void CLocalPlanEditor::OnInitDialog() {
    KOVA_SCOPE_LOG("CLocalPlanEditor::OnInitDialog");
    const QWidget* parent = parentWidget();
    // Placed relative to the parent's rectangle, or to an empty rectangle when there is no parent.
    SkinWindow(m_section, this, kPlaceDesign, parent != nullptr ? parent->rect() : QRect());
    const std::pair<const char*, CMyTextItem*> texts[] = {
        {"captionstatic", &m_captionstatic}, {"staticdate", &m_staticdate},
        {"staticto", &m_staticto},           {"staticplan", &m_staticplan},
        {"staticcopyto", &m_staticcopyto},   {"staticerror", &m_staticerror}};
    for (const auto& [name, item] : texts) {
        SkinText(m_section, name, this, item);
    }
    const std::pair<const char*, int> buttons[] = {
        {"returnbt", kReturn}, {"bteveryday", kEveryDay}, {"btappoint", kAppoint},
        {"btbyday", kByDay},   {"btbyweek", kByWeek},     {"btplay", kSave},
        {"btadditem", kAdd},   {"btrecord", kRecord},     {"btstop", kStop}};
    for (const auto& [name, command] : buttons) {
        SkinImageButton(m_section, name, this, &Button(command));
        // Each handler passes its own command number back, so a single OnCommand dispatches every
        // button.
        Button(command).SetCommandHandler([this](int c) { OnCommand(c); }, command);
    }
    for (int i = 0; i < 7; ++i) {
        const int command = kMonday + i;
        SkinImageButton(m_section, kWeekdayNames.at(static_cast<size_t>(i)), this,
                        &Button(command));
        Button(command).SetCommandHandler([this](int c) { OnCommand(c); }, command);
    }
    // A button the skin gives no room is not there (the music editor's record).
    for (CMyImageButton* b : ImageButtons()) {
        // Hiding happens after skinning, so the skin decides which buttons an editor has.
        if (b->Rect().isEmpty()) {
            b->SetVisible(false);
        }
    }

    const Json::Value section = SkinSection(m_section);
    const Json::Value& edit = section["combocopyto"]["edit"];
    // The date pickers borrow the copy-to combo box's edit font size, scaled to the screen, along
    // with its colours.
    const int textSize = Scaler().H(edit["size"].asInt());
    for (const auto& [picker, key] :
         {std::pair{&m_dateStart, "DateTimeStart"}, std::pair{&m_dateEnd, "DateTimeEnd"}}) {
        picker->setGeometry(ScaleRect(section[key]["rt"]));
        picker->setDisplayFormat(QString::fromLatin1(kDateFormat));
        picker->setCalendarPopup(true);
        // Today's date only fills the picker until Open finds dates stored in the header.
        picker->setDate(QDate::currentDate());
        StyleDatePicker(*picker, edit, FontName(), textSize);
    }
    SkinComboBox(m_section, "combocopyto", this, &m_copyTo);
    for (int i = 0; i < m_copyTo.count(); ++i) {
        // Item i carries page number kMonday + i, so OnCopyTo receives a page rather than an
        // index; item 0 targets Monday.
        m_copyTo.setItemData(i, kMonday + i);
    }
    m_copyTo.setCurrentIndex(-1);
    connect(&m_copyTo, &QComboBox::activated, this, &CLocalPlanEditor::OnCopyTo);
    m_staticerror.SetVisible(false);
}

void CLocalPlanEditor::ShowEditor() {
    KOVA_SCOPE_LOG("CLocalPlanEditor::ShowEditor");
    m_staticerror.SetVisible(false);
    // Open runs before show, so the window appears with the reloaded plan.
    Open();
    show();
    // No time picker starts with its hours marked for typing.
    setFocus();
}

void CLocalPlanEditor::Open() {
    m_model.LoadLocalPlan();
    const LocalPlanHeader& h = m_model.header;
    // A non-empty start date is what marks a stored plan as limited to appointed dates.
    if (!h.startDate.empty()) {
        m_dateStart.setDate(
            QDate::fromString(FromUtf8(h.startDate), QString::fromLatin1(kDateFormat)));
        m_dateEnd.setDate(QDate::fromString(FromUtf8(h.endDate), QString::fromLatin1(kDateFormat)));
        SetDateMode(kAppoint);
    } else {
        SetDateMode(kEveryDay);
    }
    // Every opening starts on Monday's page, whatever page was shown before.
    SelectWeekday(kMonday);
    // Only "0" means by day; any other value, empty included, opens in by-week mode.
    SetCycleMode(h.cycleMode == "0" ? kByDay : kByWeek);
    RebuildLists();
    // SetCycleMode and SelectWeekday ran their ShowCurrentList on the old lists, and RebuildLists
    // leaves every new list hidden. This call is what shows the new current page.
    ShowCurrentList();
}

void CLocalPlanEditor::RebuildLists() {
    for (auto& [page, list] : m_lists) {
        // The lists are raw pointers owned through this map, so they are deleted before the map is
        // cleared.
        delete list;
    }
    m_lists.clear();
    const Json::Value section = SkinSection(m_section);
    QStringList operations;
    for (const Json::Value& t : section["OperationText"]) {
        operations << FromUtf8(t.asString());
    }
    Argb accent = 0xFF1C9BE0U;
    ReadRgbExact(section["combocopyto"]["listbox"]["selrgb"], accent);
    for (const auto& [page, intervals] : m_model.pages) {
        CIntervalListCtrl* list = MakeList();
        SkinListCtrl(m_section, "listctrl", this, list);
        list->SetOperationTexts(operations);
        list->SetOperationColour(accent);
        // Rows are appended in the model's map order, keyed by row identifier.
        for (const auto& [rowId, interval] : intervals) {
            list->AddInterval(interval);
        }
        if (list->rowCount() > 0) {
            list->scrollToItem(list->item(list->rowCount() - 1, 0));
        }
        // Every list stays connected, but only the list of the current page forwards clicks.
        connect(list, &CIntervalListCtrl::cellClick, this, [this, list](int row, int column) {
            if (List(CurrentPage()) == list) {
                OnCellClick(row, column);
            }
        });
        // Left hidden; ShowCurrentList decides which single list is visible.
        list->hide();
        m_lists[page] = list;
    }
}

CIntervalListCtrl* CLocalPlanEditor::List(int page) const {
    const auto it = m_lists.find(page);
    // A page without a list gives nullptr, which every caller checks.
    return it != m_lists.end() ? it->second : nullptr;
}

int CLocalPlanEditor::CurrentPage() const {
    // In by-day mode the weekday buttons keep their states, but the daily page wins.
    if (m_btbyday.GetState() == CMyImageButton::kChecked) {
        return kDailyPage;
    }
    for (int i = 0; i < 7; ++i) {
        if (m_weekdays.at(static_cast<size_t>(i)).GetState() == CMyImageButton::kChecked) {
            return kMonday + i;
        }
    }
    // With no weekday checked, Monday's page is used.
    return kMonday;
}

void CLocalPlanEditor::ShowCurrentList() {
    const int current = CurrentPage();
    for (auto& [page, list] : m_lists) {
        // Shows exactly one list, provided the current page has one, and hides all the others.
        list->setVisible(page == current);
    }
}

void CLocalPlanEditor::SetDateMode(int command) {
    m_bteveryday.SetState(command == kEveryDay ? CMyImageButton::kChecked
                                               : CMyImageButton::kNormal);
    m_btappoint.SetState(command == kAppoint ? CMyImageButton::kChecked : CMyImageButton::kNormal);
    const bool appoint = command == kAppoint;
    m_dateStart.setVisible(appoint);
    m_dateEnd.setVisible(appoint);
    // The date pickers and the "to" text exist only for appointed dates.
    m_staticto.SetVisible(appoint);
}

void CLocalPlanEditor::SetCycleMode(int command) {
    m_btbyday.SetState(command == kByDay ? CMyImageButton::kChecked : CMyImageButton::kNormal);
    m_btbyweek.SetState(command == kByWeek ? CMyImageButton::kChecked : CMyImageButton::kNormal);
    const bool byWeek = command == kByWeek;
    for (CMyImageButton& day : m_weekdays) {
        day.SetVisible(byWeek);
    }
    m_staticcopyto.SetVisible(byWeek);
    m_copyTo.setVisible(byWeek);
    // Switching between by day and by week changes CurrentPage, so the shown list must follow.
    ShowCurrentList();
}

void CLocalPlanEditor::SelectWeekday(int command) {
    for (int i = 0; i < 7; ++i) {
        m_weekdays.at(static_cast<size_t>(i))
            .SetState(kMonday + i == command ? CMyImageButton::kChecked : CMyImageButton::kNormal);
    }
    ShowCurrentList();
}

void CLocalPlanEditor::OnCommand(int command) {
    switch (command) {
        case kReturn:
            // The editor does not close itself; it posts its template id to the panel and lets the
            // hub switch windows.
            m_hub.PostMessage(msg::kPanel, TemplateId(), 0);
            break;
        case kEveryDay:
        case kAppoint:
            SetDateMode(command);
            break;
        case kByWeek:
        case kByDay:
            SetCycleMode(command);
            break;
        case kSave:
            Save();
            break;
        case kAdd:
            AddRow();
            break;
        case kRecord:
            OnRecord();
            break;
        case kStop:
            Stop();
            break;
        default:
            if (command >= kMonday && command <= kSunday) {
                SelectWeekday(command);
            }
            break;
    }
    // Every command ends with a repaint so that button states take effect.
    update();
}

void CLocalPlanEditor::AddRow() {
    const int page = CurrentPage();
    CIntervalListCtrl* list = List(page);
    const LocalPlanInterval interval = m_model.AddInterval(page);
    // The model is asked first; a row identifier of 0 means it created no interval, so no row is
    // added.
    if (list == nullptr || interval.rowId == 0) {
        return;
    }
    const int row = list->AddInterval(interval);
    list->scrollToItem(list->item(row, 0));
}

void CLocalPlanEditor::OnCellClick(int row, int column) {
    const int page = CurrentPage();
    CIntervalListCtrl* list = List(page);
    // Operation columns are relative to OperationColumn; for the music list (kChoose 4) they are 4
    // choose, 5 clear and 6 delete. Clicks on other columns do nothing.
    if (list == nullptr || row < 0 || row >= list->rowCount()) {
        return;
    }
    const int rowId = list->RowId(row);
    const int choose = list->OperationColumn();
    if (column == choose) {
        // Without a chooser the path is empty and the click is ignored, just as a cancelled choice
        // is.
        const QString path = m_chooser ? m_chooser(this) : QString();
        if (path.isEmpty()) {
            return;
        }
        const QString name = EntryName(path);
        if (m_model.AddEntry(page, rowId, name.toStdString(), path.toStdString())) {
            list->AppendEntryName(row, name);
        } else {
            // The model refused the name, and the text shown is the one for a separator in the
            // name.
            ShowText(ResultKey(kLocalPlanSeparatorInName));
        }
    } else if (column == choose + 1) {
        m_model.ClearEntries(page, rowId);
        list->ClearEntryNames(row);
    } else if (column == choose + 2) {
        m_model.DeleteInterval(page, rowId);
        // Later rows move up, but each keeps its identifier item, so RowId stays correct for them.
        list->removeRow(row);
    }
}

// Rows are matched to model intervals by row identifier, not by position; a row whose identifier
// the page lacks is skipped.
void CLocalPlanEditor::StoreRows(int page, bool forSave) {
    CIntervalListCtrl* list = List(page);
    auto p = m_model.pages.find(page);
    if (list == nullptr || p == m_model.pages.end()) {
        return;
    }
    for (int row = 0; row < list->rowCount(); ++row) {
        const auto it = p->second.find(list->RowId(row));
        if (it != p->second.end()) {
            list->ReadRow(row, it->second, forSave);
        }
    }
}

void CLocalPlanEditor::OnCopyTo(int index) {
    const int target = m_copyTo.itemData(index).toInt();
    const int source = CurrentPage();
    // Copying a page onto itself, or onto a page without a list, does nothing.
    if (target == source || List(target) == nullptr) {
        return;
    }
    // The source's edited widget values reach the model first, so the copy carries them; false
    // keeps values as edited rather than as stored.
    StoreRows(source, false);
    m_model.CopyPage(source, target);
    CIntervalListCtrl* list = List(target);
    // The target list is emptied and rebuilt from the model, discarding whatever rows it showed.
    list->setRowCount(0);
    for (const auto& [rowId, interval] : m_model.pages[target]) {
        list->AddInterval(interval);
    }
}

void CLocalPlanEditor::Save() {
    KOVA_SCOPE_LOG("CLocalPlanEditor::Save");
    for (const auto& [page, list] : m_lists) {
        // Every page is flushed, not just the current one, with values in stored form.
        StoreRows(page, true);
    }
    m_model.ResetHeader();
    m_model.header.name = "custom";
    int result = 0;
    if (m_btappoint.GetState() == CMyImageButton::kChecked) {
        const std::string start =
            m_dateStart.date().toString(QString::fromLatin1(kDateFormat)).toStdString();
        const std::string end =
            m_dateEnd.date().toString(QString::fromLatin1(kDateFormat)).toStdString();
        m_model.header.startDate = start;
        m_model.header.endDate = end;
        // Zero-padded year-month-day strings order the same way as the dates they hold.
        if (start != end && end < start) {
            result = kEndBeforeStart;
        }
    }
    const auto empty = [this](int page) {
        const CIntervalListCtrl* list = List(page);
        return list == nullptr || list->rowCount() == 0;
    };
    // By day, only the daily page counts; by week, all seven weekday lists must be empty for there
    // to be nothing.
    bool nothing = true;
    if (m_btbyday.GetState() == CMyImageButton::kChecked) {
        m_model.header.cycleMode = "0";
        nothing = empty(kDailyPage);
    } else {
        m_model.header.cycleMode = "1";
        for (int page = kMonday; page <= kSunday; ++page) {
            nothing = nothing && empty(page);
        }
    }
    if (nothing) {
        // An empty plan is not saved: Stop stops the plan and reloads the editor, and no result
        // text is shown.
        Stop();
        return;
    }
    // The model is only asked to save when the date check passed; otherwise kEndBeforeStart (-9)
    // shows "text9".
    if (result == 0) {
        result = m_model.SaveLocalPlan();
    }
    LOG(INFO) << "CLocalPlanEditor::Save result " << result;
    ShowText(ResultKey(result));
}

void CLocalPlanEditor::Stop() {
    m_model.StopLocalPlan();
    m_staticerror.SetVisible(false);
    // Reopening reloads the model and rebuilds every list, so unsaved edits are discarded.
    Open();
}

const char* CLocalPlanEditor::ResultKey(int code) const {
    switch (code) {
        case kLocalPlanSaved:
            return "text";
        case kLocalPlanShape:
            return "text2";
        case kLocalPlanDayMix:
            return "text3";
        case kLocalPlanOverlap:
            return "text4";
        case kEndBeforeStart:
            return "text9";
        case kLocalPlanSeparatorInName:
            return "text10";
        default:
            // An unknown code yields an empty key, which ShowText turns into an empty but visible
            // error line.
            return "";
    }
}

void CLocalPlanEditor::ShowText(const char* key) {
    const Json::Value section = SkinSection(m_section);
    m_staticerror.SetText(*key != '\0' ? FromUtf8(section["staticerror"][key].asString())
                                       : QString());
    // A saved plan is good news; every other text is a warning.
    Argb colour = OutcomeColour(Outcome::Warning);
    ReadRgbExact(section["staticerror"]["rgb"], colour);
    // The comparison goes through the virtual ResultKey, so it follows whatever key a subclass
    // gives a saved plan.
    if (std::string_view(key) == ResultKey(kLocalPlanSaved)) {
        colour = OutcomeColour(Outcome::Success);
    }
    m_staticerror.SetColour(colour);
    m_staticerror.SetVisible(true);
    update();
}

}  // namespace kova
