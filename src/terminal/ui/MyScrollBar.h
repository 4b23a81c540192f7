#pragma once
// Scroll bars painted with the skin's palette. The bar is a real QScrollBar
// put into the host, so dragging, paging and the wheel stay native; only the
// pixels are ours.
#include <QAbstractScrollArea>
#include <QScrollBar>

#include "terminal/model/SkinDocument.h"

class QStyle;

namespace kova {

struct ScrollPalette {
    Argb back = 0xFFF7F7F7U;
    Argb arrow = 0xFF858585U;
    Argb thumbBack = 0xFFEAEEEFU;
    Argb thumb = 0xFFC0C5C8U;
};

// Reads a palette object ("back", "arrow", "thumbback", "thumb"); applied only
// when "back" has at least three numbers. False when not applied.
bool ReadScrollPalette(const Json::Value& object, ScrollPalette& palette);

// The style every skinned control uses: a 20-pixel minimum scroll-bar thumb
// and U+25CF as the password character. Owned by the application.
QStyle* SkinStyle();

inline constexpr int kMinThumbLength = 20;

class CMyScrollBar : public QScrollBar {
    Q_OBJECT

  public:
    explicit CMyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
    void SetPalette(const ScrollPalette& palette);
    const ScrollPalette& Palette() const { return m_palette; }
    // Thumb as the native bar handles it (never shorter than 20 pixels).
    QRect ThumbRect() const;
    // Thumb as painted: ThumbRect inset 4 pixels from the sides.
    QRect PaintedThumbRect() const;
    bool IsPointerOver() const { return m_over; }
    void PaintBar(QPainter& painter) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    ScrollPalette m_palette;
    bool m_over = false;
};

// Puts a skinned bar of that orientation into host and returns it (owned by host).
CMyScrollBar* AttachScrollOverlay(QAbstractScrollArea* host, Qt::Orientation orientation,
                                  const ScrollPalette& palette = ScrollPalette());

}  // namespace kova
