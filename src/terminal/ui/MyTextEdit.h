#pragma once
// Multi-line skinned edit (longer texts such as an announcement to speak):
// the frame, colours, limit and cue text of CMyEdit, with a skinned
// vertical scroll bar.
#include <QPlainTextEdit>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyScrollBar.h"

namespace kova {

class CMyTextEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit CMyTextEdit(QWidget* parent = nullptr);

    void SetBackColour(Argb colour);
    Argb BackColour() const { return m_back; }
    void SetFrameColours(Argb normal, Argb pointerOver);
    void SetTextColour(Argb colour);
    void SetDigitsOnly(bool on) { m_digitsOnly = on; }
    // Maximum length in characters; 0 for none.
    void SetLimit(int limit);
    void SetCueText(const QString& cue, Argb colour);
    QString CueText() const { return m_cue; }
    // Any mode from 2 up shows the cue; a multi-line edit has no password form.
    void SetCueMode(int mode);
    bool IsCueShown() const;
    void SetEditText(const QString& text);
    QString Text() const { return toPlainText(); }

    CMyScrollBar* VerticalBar() const { return m_vbar; }
    Argb CurrentFrameColour() const { return m_over ? m_borderAct : m_border; }
    void ApplyColours();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void EnforceLimit();
    void UpdateCue();

    Argb m_back = 0xFFFFFFFFU;
    Argb m_border = 0xFFC8D7C7U;
    Argb m_borderAct = 0xFF007CB1U;
    Argb m_text = 0xFF000000U;
    QString m_cue;
    Argb m_cueColour = 0xFF999999U;
    int m_mode = 0;
    int m_limit = 0;
    bool m_digitsOnly = false;
    bool m_over = false;
    CMyScrollBar* m_vbar;
};

}  // namespace kova
