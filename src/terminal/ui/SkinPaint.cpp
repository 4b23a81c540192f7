/*
 * Turns the skin's numeric style and alignment codes into a Qt font and alignment flags, and draws
 * word-wrapped text with them.
 */
#include "terminal/ui/SkinPaint.h"

#include <QPainter>
#include <algorithm>

namespace kova {

namespace {

int AlignFlags(int align, int lineAlign) {
    int flags = 0;
    // Example: align 1 and lineAlign 2 give AlignHCenter | AlignBottom; any code other than 1 or 2
    // falls to left or top.
    flags |= align == 1 ? Qt::AlignHCenter : (align == 2 ? Qt::AlignRight : Qt::AlignLeft);
    flags |= lineAlign == 1 ? Qt::AlignVCenter : (lineAlign == 2 ? Qt::AlignBottom : Qt::AlignTop);
    return flags;
}

}  // namespace

QFont SkinFont(const QString& face, int pixelSize, int style) {
    QFont font(face);
    // A zero or negative size from the skin becomes 1 pixel.
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold((style & 1) != 0);
    font.setItalic((style & 2) != 0);
    font.setUnderline((style & 4) != 0);
    font.setStrikeOut((style & 8) != 0);
    return font;
}

void DrawSkinText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  const QColor& colour, int align, int lineAlign) {
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(rect, AlignFlags(align, lineAlign) | Qt::TextWordWrap, text);
}

}  // namespace kova
