#pragma once
// Applying the skin document to widgets: window placement, the font check and
// one reader per element kind. Every reader converts geometry with the
// window's reference rectangle, so it runs after SkinWindow for that window.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <string>

#include "terminal/model/SkinDocument.h"

namespace kova {

class CMyDialogBase;
class CMyImageButton;
class CMyTextItem;
class CMyPictureItem;
class CMyEdit;
class CMyTextEdit;
class CMyComboBox;
class CMyListBox;
class CMyListCtrl;
class CMySliderCtrl;

// Window placements.
inline constexpr int kPlaceDesign = 0;      // "back"."rt" against the reference rectangle
inline constexpr int kPlaceFit = 1;         // 80 % of the primary work area, design aspect
inline constexpr int kPlaceFullScreen = 2;  // the whole primary screen

// Loads the skin unless it is loaded, then checks its font (falling back to
// wnd's font). SkinWindow does this itself.
void LoadSkinForWindow(QWidget* wnd);

// Loads the skin when needed, checks the font and applies the section's window
// keys ("back", "caption", "border") to wnd. `reference` is the parent's
// rectangle in screen coordinates, or an empty rectangle.
void SkinWindow(const char* section, CMyDialogBase* wnd, int placement,
                const QRect& reference = QRect());

void SkinImageButton(const char* section, const char* element, CMyDialogBase* wnd,
                     CMyImageButton* button);
void SkinText(const char* section, const char* element, CMyDialogBase* wnd, CMyTextItem* item);
void SkinPicture(const char* section, const char* element, CMyDialogBase* wnd,
                 CMyPictureItem* picture);
// withCue: read "default" and show the cue text (cue mode 2).
void SkinEdit(const char* section, const char* element, CMyDialogBase* wnd, CMyEdit* edit,
              bool withCue = false);
// The same keys for a multi-line edit (scroll bar from the root "ScrollBar").
void SkinEdit(const char* section, const char* element, CMyDialogBase* wnd, CMyTextEdit* edit,
              bool withCue = false);
void SkinComboBox(const char* section, const char* element, CMyDialogBase* wnd, CMyComboBox* combo);
// One list box per window: its keys sit under section "listbox".
void SkinListBox(const char* section, CMyDialogBase* wnd, CMyListBox* list);
void SkinListCtrl(const char* section, const char* element, CMyDialogBase* wnd, CMyListCtrl* list);
// Sliders always read from "PlayDlg".
void SkinSlider(const char* element, CMyDialogBase* wnd, CMySliderCtrl* slider);

// The section object (a null value when absent): for a window's own keys.
Json::Value SkinSection(const char* section);

// How an outcome reads on screen: the same colour in every window.
enum class Outcome { Success, Failure, Warning, Neutral };
// The skin's "Palette" colour of an outcome (green, red, orange, grey when absent).
Argb OutcomeColour(Outcome outcome);

// Skin font check: when no family `face` is installed, installs
// "<skin folder><face>.TTF" into fontFolder (created if needed) and registers it
// with this process. Returns the face to use: `face`, the installed file's own
// family, or `fallback` when there is nothing to install.
QString EnsureSkinFont(const QString& face, const QString& fontFolder, const QString& fallback);
// ~/.local/share/fonts, or /usr/local/share/fonts when that may be written (root).
QString DefaultFontFolder();
// Overrides DefaultFontFolder for SkinWindow (tests).
void SetFontFolderForTest(const QString& folder);

// Images by full path, loaded once and kept (a missing file gives a null image
// and is tried again next time). GUI thread only.
QImage SkinImage(const QString& fullPath);
// Full path of a skin image string; empty for an empty string.
QString SkinImageFile(const std::string& relative);

inline QColor ToQColor(Argb argb) {
    return QColor::fromRgba(argb);
}
inline QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline QRect ToQRect(const SkinRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

}  // namespace kova
