#pragma once
// Skinned horizontal slider: track, played part and thumb images. The wheel
// moves it one step per notch without signalling the owner, who reads the
// position when it needs it.
#include <QSlider>

namespace kova {

class CMySliderCtrl : public QSlider {
    Q_OBJECT

  public:
    explicit CMySliderCtrl(QWidget* parent = nullptr);
    ~CMySliderCtrl() override;
    CMySliderCtrl(const CMySliderCtrl&) = delete;
    CMySliderCtrl& operator=(const CMySliderCtrl&) = delete;

    QString backImage;       // track (full paths)
    QString posImage;        // played part
    QString thumbImage;      // thumb
    QString thumbDownImage;  // thumb while focused

    // Fixed thumb length in pixels; 0 keeps the platform's.
    void SetThumbLength(int pixels);
    int ThumbLength() const;
    QRect ThumbRect() const;
    // Track and thumb are drawn in a band this high, centred, so the widget
    // can be taller than its images and still be easy to hit. 0: all of it.
    void SetBandHeight(int pixels);
    QRect Band() const;
    void PaintSlider(QPainter& painter) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    class Style;
    Style* m_style;
    int m_wheel = 0;  // wheel delta not yet turned into steps
    int m_bandHeight = 0;
};

}  // namespace kova
