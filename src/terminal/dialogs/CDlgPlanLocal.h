#pragma once
// The local music plan editor (panel 154): music folders per time interval
// and weekday, at a volume each.
#include "terminal/dialogs/CLocalPlanEditor.h"

namespace kova {

class CDlgPlanLocal : public CLocalPlanEditor {
    Q_OBJECT

  public:
    static constexpr int kTemplate = 154;

    CDlgPlanLocal(CKOVAData& hub, QWidget* parent);
    // The folder dialog's title, in the skin's language.
    static QString FolderDialogTitle();

  protected:
    CIntervalListCtrl* MakeList() override;
    QString EntryName(const QString& path) const override;
};

}  // namespace kova
