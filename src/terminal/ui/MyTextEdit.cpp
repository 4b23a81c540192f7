/*
 * Skinned QPlainTextEdit whose colours, frame, limit and cue text are all carried by Qt's palette
 * and placeholder text. Each colour setter stores its value and calls ApplyColours, which rebuilds
 * the palette from the stored colours and the pointer-over state. textChanged, focus changes and
 * the cue setters rerun EnforceLimit or UpdateCue, so the cue follows emptiness and focus.
 */
#include "terminal/ui/MyTextEdit.h"

#include <QKeyEvent>
#include <QTextCursor>

#include "terminal/ui/Skin.h"

namespace kova {

CMyTextEdit::CMyTextEdit(QWidget* parent)
    : QPlainTextEdit(parent), m_vbar(AttachScrollOverlay(this, Qt::Vertical)) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setAttribute(Qt::WA_Hover);
    // Only the vertical bar is skinned; the horizontal one is switched off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        EnforceLimit();
        UpdateCue();
    });
    ApplyColours();
}

void CMyTextEdit::SetBackColour(Argb colour) {
    m_back = colour;
    ApplyColours();
}

void CMyTextEdit::SetFrameColours(Argb normal, Argb pointerOver) {
    m_border = normal;
    m_borderAct = pointerOver;
    ApplyColours();
}

void CMyTextEdit::SetTextColour(Argb colour) {
    m_text = colour;
    ApplyColours();
}

void CMyTextEdit::SetLimit(int limit) {
    // Negative limits are stored as 0 (no limit), and a new limit trims text already present at
    // once.
    m_limit = limit > 0 ? limit : 0;
    EnforceLimit();
}

void CMyTextEdit::SetCueText(const QString& cue, Argb colour) {
    m_cue = cue;
    m_cueColour = colour;
    ApplyColours();
    UpdateCue();
}

void CMyTextEdit::SetCueMode(int mode) {
    m_mode = mode;
    UpdateCue();
}

bool CMyTextEdit::IsCueShown() const {
    // The cue shows only in mode 2 or above, with a non-empty cue, an empty document and no focus.
    return m_mode >= 2 && !m_cue.isEmpty() && document()->isEmpty() && !hasFocus();
}

void CMyTextEdit::SetEditText(const QString& text) {
    // In a cue mode, text that contains the cue is taken as the cue itself and cleared, so it
    // never becomes real content.
    setPlainText(m_mode >= 2 && !m_cue.isEmpty() && text.contains(m_cue) ? QString() : text);
}

void CMyTextEdit::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(m_back));
    pal.setColor(QPalette::Text, ToQColor(m_text));
    pal.setColor(QPalette::PlaceholderText, ToQColor(m_cueColour));
    // WindowText is the colour the Box|Plain frame set in the constructor is drawn with, so
    // hovering recolours the frame.
    pal.setColor(QPalette::WindowText, ToQColor(CurrentFrameColour()));  // the frame
    setPalette(pal);
}

void CMyTextEdit::EnforceLimit() {
    // characterCount includes the final paragraph separator, hence the minus one; e.g. limit 5 and
    // "abcdefg" give 8-1=7 > 5, so "fg" is removed.
    if (m_limit <= 0 || document()->characterCount() - 1 <= m_limit) {
        return;
    }
    // Typed or pasted beyond the limit: keep the first characters.
    const QSignalBlocker quiet(this);
    QTextCursor cursor(document());
    cursor.setPosition(m_limit);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    moveCursor(QTextCursor::End);
}

void CMyTextEdit::UpdateCue() {
    const bool shown = IsCueShown();
    // The placeholder is only set when it differs, which avoids needless updates on every
    // keystroke.
    if (placeholderText() != (shown ? m_cue : QString())) {
        setPlaceholderText(shown ? m_cue : QString());
    }
}

void CMyTextEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Only printable characters outside 0-9 are swallowed; keys with empty or non-printable text,
    // such as navigation and Backspace, still reach the base class. Pasted text is not filtered
    // here.
    if (m_digitsOnly && !text.isEmpty() && text.at(0).isPrint() &&
        !(text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9'))) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CMyTextEdit::enterEvent(QEnterEvent* event) {
    m_over = true;
    ApplyColours();
    QPlainTextEdit::enterEvent(event);
}

void CMyTextEdit::leaveEvent(QEvent* event) {
    m_over = false;
    ApplyColours();
    QPlainTextEdit::leaveEvent(event);
}

void CMyTextEdit::focusInEvent(QFocusEvent* event) {
    // Base handler first so hasFocus() already reflects the new state when UpdateCue reads it.
    QPlainTextEdit::focusInEvent(event);
    UpdateCue();
}

void CMyTextEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    UpdateCue();
}

}  // namespace kova
