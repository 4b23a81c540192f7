/*
 * Paints and tracks one windowless button inside an owner widget. Setters store per-state images
 * and colours, the caption and its layout, and most of them ask the owner to repaint the button's
 * rectangle through Invalidate. The owner calls Paint from its own paint pass, with the rectangle
 * in the owner's coordinates, and uses HitRect to test clicks.
 */
#include "terminal/ui/MyImageButton.h"

#include <QPainter>
#include <algorithm>

#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {

// With no owner set, or once the owner is destroyed, the QPointer is null and nothing is
// repainted.
void CMyImageButton::Invalidate() const {
    if (m_owner) {
        m_owner->update(m_rect);
    }
}

void CMyImageButton::SetRect(const QRect& rect) {
    // The old rectangle is invalidated before the move and the new one after it, so both the
    // vacated area and the newly covered area repaint.
    Invalidate();
    m_rect = rect;
    Invalidate();
}

void CMyImageButton::SetVisible(bool visible) {
    m_visible = visible;
    Invalidate();
}

void CMyImageButton::SetState(int state) {
    m_state = state;
    Invalidate();
}

void CMyImageButton::SetCaption(const QString& caption, bool invalidate) {
    m_caption = caption;
    if (invalidate) {
        Invalidate();
    }
}

void CMyImageButton::SetImage(int state, const QString& path, bool invalidate) {
    // An out-of-range state is ignored, but the repaint below still happens.
    if (state >= 0 && state < kStateCount) {
        m_images[state] = path;
    }
    if (invalidate) {
        Invalidate();
    }
}

QString CMyImageButton::Image(int state) const {
    return state >= 0 && state < kStateCount ? m_images[state] : QString();
}

void CMyImageButton::SetColour(int state, Argb colour) {
    if (state >= 0 && state < kStateCount) {
        m_colours[state] = colour;
    }
}

Argb CMyImageButton::Colour(int state) const {
    return state >= 0 && state < kStateCount ? m_colours[state] : 0;
}

QRect CMyImageButton::HitRect() const {
    const int dx = std::max(0, kMinHitPixels - m_rect.width());
    const int dy = std::max(0, kMinHitPixels - m_rect.height());
    // Any odd growth puts its extra pixel on the right or bottom. A 21×10 button gets dx 11 and dy
    // 22, so adjusted(-5, -11, 6, 11) gives 32×32; sides already 32 or more are left as they are.
    return m_rect.adjusted(-dx / 2, -dy / 2, dx - dx / 2, dy - dy / 2);
}

void CMyImageButton::Paint(QPainter& painter) const {
    if (!m_visible) {
        return;
    }
    // A state outside 0–4 draws as the nearest valid one, so 7 draws as checked.
    const int state = std::clamp(m_state, 0, kStateCount - 1);
    const QString& path = m_images[state];
    const Argb colour = m_colours[state];
    Argb captionColour = m_captionColour;
    if (state == kChecked && m_checkedCaptionColour != 0 &&
        m_checkedCaptionColour != m_captionColour) {
        captionColour = m_checkedCaptionColour;
    }
    if (m_colourAndImage) {
        painter.fillRect(m_rect, ToQColor(colour));
        const QImage image = SkinImage(path);
        if (!image.isNull()) {
            QRect target = m_rect;
            // With a top inset the image is squeezed into a band of that height, and the caption
            // then starts below it.
            if (m_topInset > 0) {
                target.setHeight(m_topInset);
            }
            painter.drawImage(target, image);
        }
    } else {
        const QImage image = path.isEmpty() ? QImage() : SkinImage(path);
        if (!image.isNull()) {
            painter.drawImage(m_rect, image);
        } else if (colour != 0) {
            painter.fillRect(m_rect, ToQColor(colour));
        }
    }
    if (!m_caption.isEmpty()) {
        const QRect textRect = m_rect.adjusted(m_leftInset, m_topInset, 0, 0);
        DrawSkinText(painter, textRect, m_caption, SkinFont(m_fontName, m_captionSize, m_style),
                     ToQColor(captionColour), m_align, m_lineAlign);
    }
}

}  // namespace kova
