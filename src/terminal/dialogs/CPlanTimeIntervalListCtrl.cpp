/*
 * Adds the music plan's volume column to the shared interval row. AddInterval builds the base row
 * and then embeds a digits-only volume edit. ReadRow reads both time pickers and the volume back
 * into the interval.
 */
#include "terminal/dialogs/CPlanTimeIntervalListCtrl.h"

#include "terminal/ui/MyEdit.h"

namespace kova {

int CPlanTimeIntervalListCtrl::AddInterval(const LocalPlanInterval& interval) {
    const int row = AppendRow(interval);
    auto* volume = new CMyEdit;
    volume->SetDigitsOnly(true);
    // Digits only, at most three, so the volume text holds a value from 0 to 999.
    volume->SetLimit(3);
    volume->SetBackColour(back);
    volume->SetTextColour(textColour);
    volume->SetFrameColours(gridColour, selBack);
    StyleEmbedded(volume);
    volume->setText(QString::number(interval.volume));
    setCellWidget(row, kVolume, volume);
    return row;
}

void CPlanTimeIntervalListCtrl::ReadRow(int row, LocalPlanInterval& interval,
                                        bool /*forSave*/) const {
    // Seconds are always written as ":00"; a picker at 08:30 stores "08:30:00". forSave makes no
    // difference for music.
    const QString suffix = QStringLiteral(":00");
    interval.start =
        (StartPicker(row)->time().toString(QStringLiteral("HH:mm")) + suffix).toStdString();
    interval.end =
        (EndPicker(row)->time().toString(QStringLiteral("HH:mm")) + suffix).toStdString();
    // An empty edit reads as volume 0.
    interval.volume = VolumeEdit(row)->text().toInt();
}

CMyEdit* CPlanTimeIntervalListCtrl::VolumeEdit(int row) const {
    return qobject_cast<CMyEdit*>(cellWidget(row, kVolume));
}

}  // namespace kova
