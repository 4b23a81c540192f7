/*
 * Builds and reads back the rows of the local ad plan's interval table. AddInterval appends a row
 * through the base class, then puts a skinned mode combo and a digits-only number edit into their
 * cells. ReadRow turns a row back into a LocalPlanInterval, with ModeCombo and NumberEdit fetching
 * those two widgets by column. The combo index is the play model in the editor's form, which
 * ReadRow shifts by one when saving.
 */
#include "terminal/dialogs/CTimeIntervalListCtrl.h"

#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyEdit.h"

namespace kova {

int CTimeIntervalListCtrl::AddInterval(const LocalPlanInterval& interval) {
    const int row = AppendRow(interval);
    auto* mode = new CMyComboBox;
    mode->buttonImage = m_buttonImage;
    mode->fontName = fontName;
    // Items are three quarters of a row, so a 40-pixel row gives 30-pixel items.
    mode->itemHeight = rowHeight * 3 / 4;
    mode->listBorder = gridColour;
    // OR-ing in 0xFF000000 sets the alpha byte to full, so the list and edit are opaque whatever
    // alpha the table's own background carries.
    mode->listBack = back | 0xFF000000U;
    mode->listSelBack = selBack | 0xFF000000U;
    mode->listText = textColour;
    mode->listSelText = selTextColour;
    mode->listTextSize = fontSize;
    mode->editBorder = gridColour;
    mode->editBack = back | 0xFF000000U;
    mode->editText = textColour;
    mode->editTextSize = fontSize;
    mode->addItems(m_modes);
    mode->ApplySkin();
    mode->setCurrentIndex(interval.playModel);
    setCellWidget(row, kMode, mode);

    auto* number = new CMyEdit;
    number->SetDigitsOnly(true);
    number->SetLimit(4);
    number->SetBackColour(back | 0xFF000000U);
    number->SetTextColour(textColour);
    number->SetFrameColours(gridColour, selBack);
    StyleEmbedded(number);
    setCellWidget(row, kNumber, number);
    // A continuous interval has no end of its own and no number; the row
    // keeps this until the editor is opened again.
    if (interval.playModel == kContinuous) {
        EndPicker(row)->setEnabled(false);
        number->setEnabled(false);
        number->setText(QStringLiteral("0"));
    } else {
        number->setText(QString::number(interval.musicNum));
    }
    return row;
}

void CTimeIntervalListCtrl::ReadRow(int row, LocalPlanInterval& interval, bool forSave) const {
    const QString format = QStringLiteral("HH:mm");
    const QString suffix = QStringLiteral(":00");
    const int mode = ModeCombo(row)->currentIndex();
    // Seconds are dropped and written as zero, so 08:30 becomes "08:30:00".
    interval.start = (StartPicker(row)->time().toString(format) + suffix).toStdString();
    interval.end = (EndPicker(row)->time().toString(format) + suffix).toStdString();
    interval.musicNum = NumberEdit(row)->text().toInt();
    if (forSave) {
        // Saved play models count from 1 while the combo counts from 0, so a continuous row (index
        // 1) is saved as 2, with its end equal to its start.
        interval.playModel = mode + 1;
        if (mode == kContinuous) {
            interval.end = interval.start;
        }
    } else {
        interval.playModel = mode;
    }
}

CMyComboBox* CTimeIntervalListCtrl::ModeCombo(int row) const {
    // qobject_cast yields null when the cell holds no widget or a widget of another class.
    return qobject_cast<CMyComboBox*>(cellWidget(row, kMode));
}

CMyEdit* CTimeIntervalListCtrl::NumberEdit(int row) const {
    return qobject_cast<CMyEdit*>(cellWidget(row, kNumber));
}

}  // namespace kova
