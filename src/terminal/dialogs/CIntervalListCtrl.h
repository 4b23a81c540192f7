#pragma once
// The interval list of a local plan editor: one row per interval of a page,
// its row identifier kept with the row, and its controls (time pickers,
// edits, combo boxes) embedded in the cells, where the table keeps them on
// their rows while it scrolls and hides them under the header.
#include <QStringList>
#include <QTimeEdit>

#include "terminal/schedule/LocalPlan.h"
#include "terminal/ui/MyListCtrl.h"

namespace kova {

class CIntervalListCtrl : public CMyListCtrl {
    Q_OBJECT

  public:
    explicit CIntervalListCtrl(QWidget* parent = nullptr);

    // The three strings of the operation cells ("OperationText").
    void SetOperationTexts(const QStringList& texts) { m_operations = texts; }
    // Text colour of the operation cells, which act like links.
    void SetOperationColour(Argb colour) { m_operationColour = colour; }

    // Appends a row for the interval; its index.
    virtual int AddInterval(const LocalPlanInterval& interval) = 0;
    // Copies the row's controls into interval: times as "HH:mm:00" and the
    // editor's other values. forSave: an ad's play mode as stored (index + 1,
    // a continuous interval ending where it starts), else as edited (index).
    virtual void ReadRow(int row, LocalPlanInterval& interval, bool forSave) const = 0;
    // The column that lists the chosen folders or files.
    virtual int EntryColumn() const = 0;
    // The first of the three operation columns (choose, clear, delete).
    virtual int OperationColumn() const = 0;

    int RowId(int row) const;
    void AppendEntryName(int row, const QString& name);
    void ClearEntryNames(int row);
    QString EntryNames(int row) const;
    QTimeEdit* StartPicker(int row) const;
    QTimeEdit* EndPicker(int row) const;

  Q_SIGNALS:
    // A click on a cell (the editor's message 1033).
    void cellClick(int row, int column);

  protected:
    // The new row with its identifier, both time pickers, the entry names
    // and the operation cells.
    int AppendRow(const LocalPlanInterval& interval);
    // Colours and font of the list for an embedded control.
    void StyleEmbedded(QWidget* control) const;

  private:
    QStringList m_operations;
    Argb m_operationColour = 0xFF1C9BE0U;
};

// "HH:mm" of a stored time ("HH:MM" or "HH:MM:SS"); midnight when unreadable.
QTime IntervalTime(const std::string& text);

}  // namespace kova
