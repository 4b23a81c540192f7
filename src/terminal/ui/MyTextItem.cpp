/*
 * Paints a windowless text into its owner: an optional background fill, then DrawSkinText with the
 * skin font. SetText and SetVisible ask the owner to repaint only the item's rectangle.
 */
#include "terminal/ui/MyTextItem.h"

#include <QPainter>

#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {

void CMyTextItem::Invalidate() const {
    // QPointer becomes null once the owner is destroyed, so a gone owner is skipped.
    if (m_owner) {
        m_owner->update(m_rect);
    }
}

void CMyTextItem::SetText(const QString& text, bool invalidate) {
    m_text = text;
    if (invalidate) {
        Invalidate();
    }
}

void CMyTextItem::SetVisible(bool visible) {
    m_visible = visible;
    Invalidate();
}

void CMyTextItem::Paint(QPainter& painter) const {
    if (!m_visible) {
        return;
    }
    if (m_back != 0) {
        painter.fillRect(m_rect, ToQColor(m_back));
    }
    DrawSkinText(painter, m_rect, m_text, SkinFont(m_fontName, m_size, m_style), ToQColor(m_colour),
                 m_align, m_lineAlign);
}

}  // namespace kova
