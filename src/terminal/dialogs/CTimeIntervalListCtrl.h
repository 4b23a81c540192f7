#pragma once
// Interval list of the local ad plan: start, end, the play mode, the number
// (songs or minutes), the chosen audio files and the three operation cells.
#include "terminal/dialogs/CIntervalListCtrl.h"

namespace kova {

class CMyComboBox;
class CMyEdit;

class CTimeIntervalListCtrl : public CIntervalListCtrl {
    Q_OBJECT

  public:
    enum Column {
        kStart = 0,
        kEnd = 1,
        kMode = 2,
        kNumber = 3,
        kFiles = 4,
        kChoose = 5,
        kClear = 6,
        kDelete = 7
    };
    // Play mode index of a continuous interval.
    static constexpr int kContinuous = 1;

    using CIntervalListCtrl::CIntervalListCtrl;

    // The three strings of "ComBoModeText" and the drop-button image.
    void SetModeTexts(const QStringList& texts, const QString& buttonImage) {
        m_modes = texts;
        m_buttonImage = buttonImage;
    }

    int AddInterval(const LocalPlanInterval& interval) override;
    void ReadRow(int row, LocalPlanInterval& interval, bool forSave) const override;
    int EntryColumn() const override { return kFiles; }
    int OperationColumn() const override { return kChoose; }

    CMyComboBox* ModeCombo(int row) const;
    CMyEdit* NumberEdit(int row) const;

  private:
    QStringList m_modes;
    QString m_buttonImage;
};

}  // namespace kova
