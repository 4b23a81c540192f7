#pragma once
// Interval list of the local music plan: start, end, the chosen folders,
// the volume and the three operation cells.
#include "terminal/dialogs/CIntervalListCtrl.h"

namespace kova {

class CMyEdit;

class CPlanTimeIntervalListCtrl : public CIntervalListCtrl {
    Q_OBJECT

  public:
    enum Column {
        kStart = 0,
        kEnd = 1,
        kFolders = 2,
        kVolume = 3,
        kChoose = 4,
        kClear = 5,
        kDelete = 6
    };

    using CIntervalListCtrl::CIntervalListCtrl;

    int AddInterval(const LocalPlanInterval& interval) override;
    void ReadRow(int row, LocalPlanInterval& interval, bool forSave) const override;
    int EntryColumn() const override { return kFolders; }
    int OperationColumn() const override { return kChoose; }

    CMyEdit* VolumeEdit(int row) const;
};

}  // namespace kova
