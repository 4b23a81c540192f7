#include "terminal/dialogs/CDlgPlanLocal.h"

#include <QDir>
#include <QFileDialog>

#include "terminal/dialogs/CPlanTimeIntervalListCtrl.h"

namespace kova {

CDlgPlanLocal::CDlgPlanLocal(CKOVAData& hub, QWidget* parent)
    : CLocalPlanEditor(hub, LocalPlanKind::Music, kTemplate, "DlgPlanLocal", parent) {
    SetChooser([](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("请选择歌单:"), QString(),
                                                 QFileDialog::ShowDirsOnly);
    });
}

CIntervalListCtrl* CDlgPlanLocal::MakeList() {
    return new CPlanTimeIntervalListCtrl(this);
}

QString CDlgPlanLocal::EntryName(const QString& path) const {
    return QDir(path).dirName();
}

}  // namespace kova
