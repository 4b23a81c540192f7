/*
 * Implements a skinned single-line edit. Its colours go into the palette, a one-pixel border in
 * one of two colours, chosen by whether the pointer is over it, is painted over Qt's drawing, and
 * an optional cue appears as placeholder text while the edit is empty and unfocused. Each setter
 * that changes a colour reapplies the palette, and each change of text, focus, cue or cue mode
 * goes through UpdateCue, which also shows or hides a cue icon widget.
 */
#include "terminal/ui/MyEdit.h"

#include <QPainter>
#include <QRegularExpressionValidator>

#include "terminal/ui/MyScrollBar.h"
#include "terminal/ui/Skin.h"

namespace kova {

CMyEdit::CMyEdit(QWidget* parent) : QLineEdit(parent) {
    setStyle(SkinStyle());
    setFrame(false);
    // The margins keep the text clear of the border painted in paintEvent.
    setTextMargins(3, 1, 3, 1);
    setAttribute(Qt::WA_Hover);
    ApplyColours();
    connect(this, &QLineEdit::textChanged, this, [this] { UpdateCue(); });
}

void CMyEdit::SetBackColour(Argb colour) {
    m_back = colour;
    ApplyColours();
}

void CMyEdit::SetFrameColours(Argb normal, Argb pointerOver) {
    m_border = normal;
    m_borderAct = pointerOver;
    update();
}

void CMyEdit::SetTextColour(Argb colour) {
    m_text = colour;
    ApplyColours();
}

void CMyEdit::SetDigitsOnly(bool on) {
    m_digitsOnly = on;
    if (on) {
        // Typed or pasted, only digits get in.
        setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    } else {
        setValidator(nullptr);
    }
}

void CMyEdit::SetLimit(int limit) {
    // A limit of 0 or less means none: 32767 is QLineEdit's default maximum length.
    setMaxLength(limit > 0 ? limit : 32767);
}

void CMyEdit::SetCueText(const QString& cue, Argb colour) {
    m_cue = cue;
    m_cueColour = colour;
    ApplyColours();
    UpdateCue();
}

void CMyEdit::SetCueMode(int mode) {
    m_mode = mode;
    // The echo follows the mode: a password mode hides what is typed.
    setEchoMode(IsPasswordMode() ? QLineEdit::Password : QLineEdit::Normal);
    UpdateCue();
}

void CMyEdit::SetCueIcon(QWidget* icon) {
    m_cueIcon = icon;
    UpdateCue();
}

bool CMyEdit::IsCueShown() const {
    // Giving the field focus hides the cue even while the field is empty.
    return HasCue() && text().isEmpty() && !hasFocus();
}

void CMyEdit::SetEditText(const QString& text) {
    // Text that contains the cue is treated as empty: with the cue "Name", both "Name" and "My
    // Name" clear the field.
    if (HasCue() && text.contains(m_cue)) {
        setText(QString());
    } else {
        setText(text);
    }
    UpdateCue();
}

// The cue is Qt's placeholder: it never becomes the edit's text, so text()
// stays what the operator typed, and the password echo never hides it.
void CMyEdit::UpdateCue() {
    const bool shown = IsCueShown();
    setPlaceholderText(shown ? m_cue : QString());
    // The icon is shown or hidden only in the two icon modes; other modes leave it as it was.
    if (m_cueIcon && (m_mode == kCueIcon || m_mode == kCuePasswordIcon)) {
        m_cueIcon->setVisible(shown);
    }
    update();
}

void CMyEdit::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(m_back));
    pal.setColor(QPalette::Window, ToQColor(m_back));
    pal.setColor(QPalette::Text, ToQColor(m_text));
    // The cue's colour goes into the placeholder role, since the cue is drawn as Qt's placeholder.
    pal.setColor(QPalette::PlaceholderText, ToQColor(m_cueColour));
    setPalette(pal);
}

void CMyEdit::paintEvent(QPaintEvent* event) {
    // Qt draws the text and cursor first, then the border is drawn over the edges.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(ToQColor(CurrentFrameColour()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CMyEdit::enterEvent(QEnterEvent* event) {
    m_over = true;
    // The widget is repainted only when the two border colours differ, since otherwise nothing
    // visible changes.
    if (m_border != m_borderAct) {
        update();
    }
    QLineEdit::enterEvent(event);
}

void CMyEdit::leaveEvent(QEvent* event) {
    m_over = false;
    if (m_border != m_borderAct) {
        update();
    }
    QLineEdit::leaveEvent(event);
}

void CMyEdit::focusInEvent(QFocusEvent* event) {
    // The base call runs first so hasFocus() is already updated when UpdateCue reads it.
    QLineEdit::focusInEvent(event);
    UpdateCue();
}

void CMyEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    UpdateCue();
}

}  // namespace kova
