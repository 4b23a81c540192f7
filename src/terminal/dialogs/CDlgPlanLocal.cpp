/*
 * Specialises the local plan editor for music: folders come from a directories-only dialog titled
 * from the skin's "foldertitle", rows use the time-interval list control, and an entry shows only
 * its folder's last path component.
 */
#include "terminal/dialogs/CDlgPlanLocal.h"

#include <QDir>
#include <QFileDialog>

#include "terminal/dialogs/CPlanTimeIntervalListCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {

CDlgPlanLocal::CDlgPlanLocal(CKOVAData& hub, QWidget* parent)
    : CLocalPlanEditor(hub, LocalPlanKind::Music, kTemplate, "DlgPlanLocal", parent) {
    SetChooser([](QWidget* owner) {
        return QFileDialog::getExistingDirectory(owner, FolderDialogTitle(), QString(),
                                                 QFileDialog::ShowDirsOnly);
    });
}

QString CDlgPlanLocal::FolderDialogTitle() {
    return FromUtf8(SkinSection("DlgPlanLocal")["foldertitle"].asString());
}

CIntervalListCtrl* CDlgPlanLocal::MakeList() {
    return new CPlanTimeIntervalListCtrl(this);
}

QString CDlgPlanLocal::EntryName(const QString& path) const {
    return QDir(path).dirName();
}

}  // namespace kova
