/*
 * Declares a text with no widget of its own. The owning window keeps a pointer to it, paints it
 * from its paint handler and gets click handling through ClickHandlers. The style setters only
 * store values and never repaint; SetText (unless told not to) and SetVisible invalidate the
 * rectangle themselves.
 */
#pragma once
// A windowless text that its window paints.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/ClickHandlers.h"

class QPainter;

namespace kova {

class CMyTextItem : public ClickHandlers {
  public:
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect) { m_rect = rect; }
    QRect Rect() const { return m_rect; }
    void SetText(const QString& text, bool invalidate = true);
    QString Text() const { return m_text; }
    void SetFontName(const QString& face) { m_fontName = face; }
    QString FontName() const { return m_fontName; }
    void SetColour(Argb colour) { m_colour = colour; }
    Argb Colour() const { return m_colour; }
    void SetBackColour(Argb colour) { m_back = colour; }
    void SetSize(int pixels) { m_size = pixels; }
    int Size() const { return m_size; }
    void SetAlign(int align, int lineAlign) {
        m_align = align;
        m_lineAlign = lineAlign;
    }
    void SetFontStyle(int style) { m_style = style; }
    int FontStyle() const { return m_style; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }

    void Paint(QPainter& painter) const;
    void Invalidate() const;

  private:
    QPointer<QWidget> m_owner;
    QRect m_rect;
    QString m_text;
    Argb m_colour = 0xFF000000U;
    // Zero means Paint fills no background.
    Argb m_back = 0;
    QString m_fontName;
    int m_size = 0;
    int m_align = 0;
    // Line alignment 1 matches the default SkinText reads with.
    int m_lineAlign = 1;
    int m_style = 0;
    // Hidden until SetVisible(true), which SkinText calls last.
    bool m_visible = false;
};

}  // namespace kova
