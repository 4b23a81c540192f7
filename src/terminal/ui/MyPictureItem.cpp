/*
 * Paints a windowless picture inside its owner widget's rectangle. SetImage and SetVisible store
 * the new state and ask the owner to repaint only that rectangle. Paint, run from the owner's
 * paint handler, loads the image through the skin cache, turns it, then draws it stretched or
 * centred.
 */
#include "terminal/ui/MyPictureItem.h"

#include <QPainter>
#include <QTransform>

#include "terminal/ui/Skin.h"

namespace kova {

void CMyPictureItem::Invalidate() const {
    if (m_owner) {
        m_owner->update(m_rect);
    }
}

void CMyPictureItem::SetImage(const QString& path) {
    m_path = path;
    Invalidate();
}

void CMyPictureItem::SetVisible(bool visible) {
    m_visible = visible;
    Invalidate();
}

void CMyPictureItem::Paint(QPainter& painter) const {
    if (!m_visible || m_path.isEmpty()) {
        return;
    }
    QImage image = SkinImage(m_path);
    if (image.isNull()) {
        return;
    }
    // Rotation values outside 1 to 3 leave the image unturned.
    if (m_rotation >= 1 && m_rotation <= 3) {
        image = image.transformed(QTransform().rotate(90.0 * m_rotation));
    }
    if (m_stretch) {
        painter.drawImage(m_rect, image);
        return;
    }
    // transformed() already swapped width and height for quarter turns.
    const QRect target(m_rect.left() + (m_rect.width() - image.width()) / 2,
                       m_rect.top() + (m_rect.height() - image.height()) / 2, image.width(),
                       image.height());
    // Example: a 100x50 rect and a 40x20 image turned once (now 20x40) draws at left+40, top+5; an
    // image larger than the rect gets negative offsets and reaches past it on both sides.
    painter.drawImage(target, image);
}

}  // namespace kova
