#pragma once
// Pieces the setup panels share: their place in the main window, the plain
// shop-name edit and the skin's wording.
#include <QLineEdit>
#include <QRect>
#include <QString>

#include "terminal/ui/MyDialogBase.h"

namespace kova {

// The rectangle a panel lays itself out against: the parent's client area
// (panels are children, so their coordinates are the parent's).
QRect PanelReference(const QWidget* parent);

// The shop-name edit of a section's "nameedit": "rt" (an empty rectangle when
// not four numbers), "limit" and "number" (digits only). A plain edit: when
// the section draws a backdrop behind it ("findnameback") it is transparent.
QLineEdit* MakeNameEdit(const char* section, CMyDialogBase* panel);

// section[key] or section[element][key] as text; empty when absent.
QString SkinWording(const char* section, const char* key);
QString SkinWording(const char* section, const char* element, const char* key);

}  // namespace kova
