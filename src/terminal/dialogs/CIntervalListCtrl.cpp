/*
 * Builds the row layout shared by the local plan interval tables. Each row keeps its model row
 * identifier in a hidden data role of its column-0 item. Time pickers are embedded over columns 0
 * and 1, and an entry-names cell and three operation cells sit at columns the subclass names. A
 * subclass's AddInterval calls AppendRow and then adds its own widgets. The editor later finds
 * rows by RowId and reads the times back through StartPicker and EndPicker. Entry names live only
 * as comma-joined cell text, appended to or cleared one row at a time.
 */
#include "terminal/dialogs/CIntervalListCtrl.h"

#include "terminal/ui/MyEdit.h"
#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {
namespace {

// Role one past Qt::UserRole, so the row identifier rides on the item without ever showing as its
// text.
constexpr int kRowIdRole = Qt::UserRole + 1;

// Joins entry names with commas in the entries map's order; entries "a" and "b" give "a,b", and no
// entries give an empty string.
QString Joined(const LocalPlanInterval& interval) {
    QStringList names;
    for (const auto& [id, entry] : interval.entries) {
        names << FromUtf8(entry.name);
    }
    return names.join(QLatin1Char(','));
}

}  // namespace

// Tries the form with seconds first: "08:30:15" parses directly, while "08:30" fails it and parses
// as HH:mm. Anything unreadable yields 00:00 rather than an invalid time.
QTime IntervalTime(const std::string& text) {
    const QString t = FromUtf8(text);
    QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    if (!time.isValid()) {
        time = QTime::fromString(t, QStringLiteral("HH:mm"));
    }
    return time.isValid() ? time : QTime(0, 0);
}

CIntervalListCtrl::CIntervalListCtrl(QWidget* parent) : CMyListCtrl(parent) {
    SetGridLines(true);
    // Rows are edited in their controls; a selected row would only paint over them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    // Re-emits the table's cellClicked as the class's own signal, which the editor connects to
    // each list separately.
    connect(this, &QTableWidget::cellClicked, this, &CIntervalListCtrl::cellClick);
}

int CIntervalListCtrl::RowId(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    // A row without a column-0 item yields 0, the same value the editor treats as "no interval".
    return it != nullptr ? it->data(kRowIdRole).toInt() : 0;
}

// Background roles take the list's back colour and text roles its text colour. The embedded widget
// then blends into the grid instead of drawing its own palette.
void CIntervalListCtrl::StyleEmbedded(QWidget* control) const {
    QPalette pal = control->palette();
    for (const auto role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
        pal.setColor(role, ToQColor(back));
    }
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        pal.setColor(role, ToQColor(textColour));
    }
    pal.setColor(QPalette::Highlight, ToQColor(selBack));
    control->setPalette(pal);
    // Without auto-fill the widget would not paint its Base colour over the cell beneath it.
    control->setAutoFillBackground(true);
    control->setFont(SkinFont(fontName, fontSize, 0));
}

// The column-0 item carries only the identifier; the start picker is laid over it as a cell
// widget, so the item's text is never seen.
int CIntervalListCtrl::AppendRow(const LocalPlanInterval& interval) {
    const int row = rowCount();
    insertRow(row);
    auto* id = new QTableWidgetItem;
    id->setData(kRowIdRole, interval.rowId);
    setItem(row, 0, id);
    for (const auto& [column, text] : {std::pair{0, interval.start}, std::pair{1, interval.end}}) {
        auto* picker = new QTimeEdit(IntervalTime(text));
        // Seconds are dropped on display; ReadRow implementations write them back as a fixed
        // suffix.
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
        picker->setFrame(false);
        picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
        picker->setAlignment(Qt::AlignCenter);
        StyleEmbedded(picker);
        setCellWidget(row, column, picker);
    }
    setItem(row, EntryColumn(), new QTableWidgetItem(Joined(interval)));
    // Three cells are always created; with fewer than three operation texts the remaining cells
    // stay empty.
    for (int i = 0; i < 3; ++i) {
        setItem(row, OperationColumn() + i,
                new QTableWidgetItem(i < m_operations.size() ? m_operations[i] : QString()));
        SetColumnTextColour(OperationColumn() + i, m_operationColour);
    }
    return row;
}

void CIntervalListCtrl::AppendEntryName(int row, const QString& name) {
    QTableWidgetItem* cell = item(row, EntryColumn());
    if (cell == nullptr) {
        return;
    }
    const QString text = cell->text();
    // The first name is stored bare and later ones after a comma: "a", then "a,b". A missing cell
    // leaves the row untouched.
    cell->setText(text.isEmpty() ? name : text + QLatin1Char(',') + name);
}

void CIntervalListCtrl::ClearEntryNames(int row) {
    if (QTableWidgetItem* cell = item(row, EntryColumn())) {
        cell->setText(QString());
    }
}

QString CIntervalListCtrl::EntryNames(int row) const {
    const QTableWidgetItem* cell = item(row, EntryColumn());
    return cell != nullptr ? cell->text() : QString();
}

QTimeEdit* CIntervalListCtrl::StartPicker(int row) const {
    // qobject_cast yields nullptr when the cell holds no QTimeEdit.
    return qobject_cast<QTimeEdit*>(cellWidget(row, 0));
}

QTimeEdit* CIntervalListCtrl::EndPicker(int row) const {
    return qobject_cast<QTimeEdit*>(cellWidget(row, 1));
}

}  // namespace kova
