#pragma once
// Where a panel's skin rectangle is measured: the skin places panels inside
// the main window, so the reference is the parent's whole client area.
#include <QRect>
#include <QWidget>

#include "terminal/ui/MyDialogBase.h"

namespace kova {

inline QRect PanelReference(const QWidget* panel) {
    const QWidget* parent = panel->parentWidget();
    if (const auto* owner = qobject_cast<const CMyDialogBase*>(parent);
        owner != nullptr && owner->WindowRect().width() > 0) {
        return {QPoint(0, 0), owner->WindowRect().size()};
    }
    return parent != nullptr ? QRect(QPoint(0, 0), parent->size()) : QRect();
}

}  // namespace kova
