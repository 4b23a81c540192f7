/*
 * Paints a horizontal QSlider from skin images while Qt keeps value handling. Each slider owns its
 * own proxy style, so one slider's thumb length never affects another. Painting narrows the track
 * and thumb to a centred band. The wheel is counted in whole notches that change the value by one
 * step each without emitting signals.
 */
#include "terminal/ui/MySliderCtrl.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "terminal/ui/Skin.h"

namespace kova {

// Per slider, for its own thumb length.
class CMySliderCtrl::Style : public QProxyStyle {
  public:
    // Zero or less leaves the thumb length to the base style.
    int thumbLength = 0;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderLength && thumbLength > 0) {
            return thumbLength;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

CMySliderCtrl::CMySliderCtrl(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_style(new Style) {
    setStyle(m_style);
}

CMySliderCtrl::~CMySliderCtrl() {
    // The widget is detached from the style before the style is freed, so it never refers to a
    // deleted style.
    setStyle(nullptr);
    delete m_style;
}

void CMySliderCtrl::SetThumbLength(int pixels) {
    m_style->thumbLength = pixels;
    update();
}

int CMySliderCtrl::ThumbLength() const {
    // Reports the length the style actually applies, which is the base style's when none was set.
    return ThumbRect().width();
}

QRect CMySliderCtrl::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

void CMySliderCtrl::SetBandHeight(int pixels) {
    m_bandHeight = pixels;
    update();
}

QRect CMySliderCtrl::Band() const {
    // A band of 0, or one not smaller than the widget, uses the whole widget; e.g. height 30 with
    // band 10 gives a band from y 10 to 19.
    if (m_bandHeight <= 0 || m_bandHeight >= height()) {
        return rect();
    }
    return {0, (height() - m_bandHeight) / 2, width(), m_bandHeight};
}

void CMySliderCtrl::PaintSlider(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect band = Band();
    const QImage back = SkinImage(backImage);
    if (!back.isNull()) {
        // The track image is drawn one pixel larger on every side.
        painter.drawImage(band.adjusted(-1, -1, 1, 1), back);
    }
    QRect thumb = ThumbRect();
    thumb.setTop(band.top());
    thumb.setBottom(band.bottom());
    const QImage played = SkinImage(posImage);
    if (sliderPosition() > minimum() && !played.isNull()) {
        // The played part runs from half a thumb length in to the thumb's left edge; e.g. a
        // 10-pixel thumb at left 50 fills x 5 to 49.
        const int from = thumb.width() / 2;
        if (thumb.left() > from) {
            painter.drawImage(QRect(from, band.top(), thumb.left() - from, band.height()), played);
        }
    }
    // The thumb-down image is used while focused, if there is one; otherwise the normal thumb
    // stays.
    const QImage knob =
        SkinImage(hasFocus() && !thumbDownImage.isEmpty() ? thumbDownImage : thumbImage);
    if (!knob.isNull()) {
        painter.drawImage(thumb, knob);
    }
}

void CMySliderCtrl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PaintSlider(painter);
}

void CMySliderCtrl::wheelEvent(QWheelEvent* event) {
    constexpr int kNotch = 120;
    m_wheel += event->angleDelta().y();
    // Integer division leaves the remainder in m_wheel: deltas of 60 then 90 give no step, then
    // one step, and keep 30.
    const int notches = m_wheel / kNotch;
    m_wheel -= notches * kNotch;
    if (notches != 0) {
        // Toward the operator (negative) moves toward the end; the range clamps.
        const QSignalBlocker quiet(this);
        setValue(value() - notches);
        update();
    }
    event->accept();
}

}  // namespace kova
