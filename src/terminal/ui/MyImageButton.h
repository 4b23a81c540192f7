#pragma once
// A windowless image button that its window paints and hit-tests: an image
// and a colour per state, and a caption.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/ClickHandlers.h"

class QPainter;

namespace kova {

class CMyImageButton : public ClickHandlers {
  public:
    // State: 0 normal, 1 pressed, 2 pointer over it, 3 disabled, 4 checked.
    enum State { kNormal = 0, kDown = 1, kHover = 2, kDisabled = 3, kChecked = 4 };
    static constexpr int kStateCount = 5;

    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect);
    QRect Rect() const { return m_rect; }
    // Where a click counts: the drawn rectangle, grown about its centre to at
    // least kMinHitPixels each way, so a small window keeps buttons a finger
    // or a shaky hand can hit.
    static constexpr int kMinHitPixels = 32;
    QRect HitRect() const;
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetState(int state);
    int GetState() const { return m_state; }
    void SetFrozen(bool frozen) { m_frozen = frozen; }
    bool IsFrozen() const { return m_frozen; }
    void SetCaption(const QString& caption, bool invalidate = true);
    QString Caption() const { return m_caption; }
    // Shown when the pointer rests on the button (icon-only buttons need one).
    void SetToolTip(const QString& tip) { m_toolTip = tip; }
    QString ToolTip() const { return m_toolTip; }
    // All "content" strings; element 0 is the caption, element 1 the message
    // box's Yes/No caption.
    void SetCaptionStrings(const QStringList& strings) { m_captionStrings = strings; }
    QStringList CaptionStrings() const { return m_captionStrings; }
    // Image path (full) per state; an empty path means none.
    void SetImage(int state, const QString& path, bool invalidate = true);
    QString Image(int state) const;
    void SetColour(int state, Argb colour);
    Argb Colour(int state) const;
    void SetFontName(const QString& face) { m_fontName = face; }
    void SetCaptionColour(Argb colour) { m_captionColour = colour; }
    void SetCheckedCaptionColour(Argb colour) { m_checkedCaptionColour = colour; }
    void SetCaptionSize(int pixels) { m_captionSize = pixels; }
    int CaptionSize() const { return m_captionSize; }
    void SetCaptionAlign(int align, int lineAlign) {
        m_align = align;
        m_lineAlign = lineAlign;
    }
    void SetFontStyle(int style) { m_style = style; }
    void SetInsets(int top, int left) {
        m_topInset = top;
        m_leftInset = left;
    }
    // Fill with the state colour and then draw the state image over it.
    void SetColourAndImage(bool on) { m_colourAndImage = on; }

    void Paint(QPainter& painter) const;
    void Invalidate() const;

  private:
    QPointer<QWidget> m_owner;
    QRect m_rect;
    QString m_images[kStateCount];
    Argb m_colours[kStateCount] = {};
    int m_state = kNormal;
    bool m_visible = false;
    bool m_frozen = false;
    QString m_caption;
    QString m_toolTip;
    QStringList m_captionStrings;
    QString m_fontName;
    Argb m_captionColour = 0xFF000000U;
    Argb m_checkedCaptionColour = 0;
    int m_captionSize = 0;
    int m_align = 1;
    int m_lineAlign = 1;
    int m_style = 0;
    int m_topInset = 0;
    int m_leftInset = 0;
    bool m_colourAndImage = false;
};

}  // namespace kova
