/*
 * Skins QScrollBar by painting over it while Qt keeps all of its behaviour. A shared proxy style
 * sets the thumb's minimum length. CMyScrollBar paints the background, the hover arrows, a rounded
 * track and the thumb from a ScrollPalette. It places the thumb from the style's own slider
 * rectangle, so painting follows dragging and paging. AttachScrollOverlay swaps such a bar into a
 * scroll area.
 */
#include "terminal/ui/MyScrollBar.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// Shared by every control that calls SkinStyle; pixel metrics and hints other than the two handled
// here fall through to the base style.
class SkinProxyStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_ScrollBarSliderMin) {
            return kMinThumbLength;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Returns the code point U+25CF as the masking character for password line edits.
        if (hint == SH_LineEdit_PasswordCharacter) {
            return 0x25CF;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

// Rejects the object without touching palette unless "back" is an array of at least three entries;
// each of the four keys then goes through ReadRgbLoose into its field.
bool ReadScrollPalette(const Json::Value& object, ScrollPalette& palette) {
    if (!object.isObject() || !object["back"].isArray() || object["back"].size() < 3) {
        return false;
    }
    ReadRgbLoose(object["back"], palette.back);
    ReadRgbLoose(object["arrow"], palette.arrow);
    ReadRgbLoose(object["thumbback"], palette.thumbBack);
    ReadRgbLoose(object["thumb"], palette.thumb);
    return true;
}

// Created on the first call and parented to qApp so the application deletes it; the application
// object must exist before that first call.
QStyle* SkinStyle() {
    static QStyle* style = nullptr;
    if (style == nullptr) {
        style = new SkinProxyStyle;
        style->setParent(qApp);
    }
    return style;
}

CMyScrollBar::CMyScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
    setStyle(SkinStyle());
    setAttribute(Qt::WA_Hover);
}

void CMyScrollBar::SetPalette(const ScrollPalette& palette) {
    m_palette = palette;
    update();
}

// Asks the active style where the slider sub-control lies for the current value, range and page
// step, the same rectangle Qt uses for hit testing.
QRect CMyScrollBar::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this);
}

QRect CMyScrollBar::PaintedThumbRect() const {
    QRect thumb = ThumbRect();
    const bool vertical = orientation() == Qt::Vertical;
    // The native thumb already has the 20-pixel minimum; keep the painted one
    // at least as long in case a style ignores it.
    if (vertical && thumb.height() < kMinThumbLength) {
        thumb.setHeight(kMinThumbLength);
    } else if (!vertical && thumb.width() < kMinThumbLength) {
        thumb.setWidth(kMinThumbLength);
    }
    // Example: a vertical bar with a native thumb of (0,40,16,12) grows to height 20, then is
    // inset to (4,40,8,20).
    return vertical ? thumb.adjusted(4, 0, -4, 0) : thumb.adjusted(0, 4, 0, -4);
}

void CMyScrollBar::PaintBar(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    painter.fillRect(r, ToQColor(m_palette.back));
    const bool vertical = orientation() == Qt::Vertical;
    const int breadth = vertical ? r.width() : r.height();
    // Each end reserves a square as long as the bar is broad for the arrows, whether or not they
    // are drawn.
    const int arrowLen = breadth;
    if (m_over) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(m_palette.arrow));
        // c is the centre of the end square and s a quarter of the breadth; e.g. breadth 16 gives
        // c=8, s=4, and a top triangle with apex (8,6) and base from (4,10) to (12,10).
        const double c = breadth / 2.0;
        const double s = breadth / 4.0;
        QPolygonF first;
        QPolygonF second;
        if (vertical) {
            first << QPointF(c, c - s / 2) << QPointF(c - s, c + s / 2)
                  << QPointF(c + s, c + s / 2);
            // b mirrors c from the far end, and the second triangle is flipped so it points away
            // from the track.
            const double b = r.height() - c;
            second << QPointF(c, b + s / 2) << QPointF(c - s, b - s / 2)
                   << QPointF(c + s, b - s / 2);
        } else {
            first << QPointF(c - s / 2, c) << QPointF(c + s / 2, c - s)
                  << QPointF(c + s / 2, c + s);
            const double b = r.width() - c;
            second << QPointF(b + s / 2, c) << QPointF(b - s / 2, c - s)
                   << QPointF(b - s / 2, c + s);
        }
        painter.drawPolygon(first);
        painter.drawPolygon(second);
    }
    // The track lies between the two arrow squares, inset 4 pixels at the sides like the painted
    // thumb; on a bar shorter than two breadths it has negative length and isValid skips it.
    const QRect track = vertical ? QRect(4, arrowLen, r.width() - 8, r.height() - 2 * arrowLen)
                                 : QRect(arrowLen, 4, r.width() - 2 * arrowLen, r.height() - 8);
    // Half the track's breadth makes its ends fully round; the thumb reuses this radius so both
    // share one profile.
    const double radius = (vertical ? track.width() : track.height()) / 2.0;
    painter.setPen(Qt::NoPen);
    if (track.isValid()) {
        painter.setBrush(ToQColor(m_palette.thumbBack));
        painter.drawRoundedRect(track, radius, radius);
    }
    const QRect thumb = PaintedThumbRect();
    // No thumb when disabled or when the range is empty (maximum equals minimum), since there is
    // nothing to scroll.
    if (isEnabled() && maximum() > minimum() && thumb.isValid()) {
        painter.setBrush(ToQColor(m_palette.thumb));
        painter.drawRoundedRect(thumb, radius, radius);
    }
}

void CMyScrollBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PaintBar(painter);
}

// m_over only decides whether the arrows are drawn; update() repaints so they appear or vanish at
// once.
void CMyScrollBar::enterEvent(QEnterEvent* event) {
    m_over = true;
    update();
    QScrollBar::enterEvent(event);
}

void CMyScrollBar::leaveEvent(QEvent* event) {
    m_over = false;
    update();
    QScrollBar::leaveEvent(event);
}

CMyScrollBar* AttachScrollOverlay(QAbstractScrollArea* host, Qt::Orientation orientation,
                                  const ScrollPalette& palette) {
    // Created with host as parent; the set call below puts it in place of the area's current bar,
    // and the area takes ownership of it.
    auto* bar = new CMyScrollBar(orientation, host);
    bar->SetPalette(palette);
    if (orientation == Qt::Vertical) {
        host->setVerticalScrollBar(bar);
    } else {
        host->setHorizontalScrollBar(bar);
    }
    return bar;
}

}  // namespace kova
