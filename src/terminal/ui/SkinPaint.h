#pragma once
// Text drawing shared by every skinned element.
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;

namespace kova {

// Font for skinned texts: face, pixel height, style bits (1 bold, 2 italic,
// 4 underline, 8 strikeout).
QFont SkinFont(const QString& face, int pixelSize, int style);
// Draws text in rect; align and lineAlign 0 near, 1 centre, 2 far (others near).
void DrawSkinText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  const QColor& colour, int align, int lineAlign);

}  // namespace kova
