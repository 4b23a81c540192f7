#pragma once
// Single-line skinned edit: frame colours that follow the pointer, digits-only
// and length limits, and an optional cue text shown while empty and unfocused.
#include <QLineEdit>
#include <QPointer>

#include "terminal/model/SkinDocument.h"

namespace kova {

class CMyEdit : public QLineEdit {
    Q_OBJECT

  public:
    // Cue modes: 0 none; 1 password only; 2 cue text; 3 cue and password;
    // 4 cue with an icon beside it; 5 cue, password and icon.
    enum CueMode {
        kNoCue = 0,
        kPassword = 1,
        kCue = 2,
        kCuePassword = 3,
        kCueIcon = 4,
        kCuePasswordIcon = 5
    };

    explicit CMyEdit(QWidget* parent = nullptr);

    void SetBackColour(Argb colour);
    Argb BackColour() const { return m_back; }
    void SetFrameColours(Argb normal, Argb pointerOver);
    Argb FrameColour() const { return m_border; }
    Argb FrameColourPointerOver() const { return m_borderAct; }
    void SetTextColour(Argb colour);
    Argb TextColour() const { return m_text; }
    void SetDigitsOnly(bool on);
    bool IsDigitsOnly() const { return m_digitsOnly; }
    // 0: no limit beyond the platform's.
    void SetLimit(int limit);

    void SetCueText(const QString& cue, Argb colour);
    QString CueText() const { return m_cue; }
    Argb CueColour() const { return m_cueColour; }
    void SetCueMode(int mode);
    int CueMode() const { return m_mode; }
    // Shown beside the edit while the cue is (modes 4 and 5).
    void SetCueIcon(QWidget* icon);
    // True while the cue text is what the operator sees.
    bool IsCueShown() const;
    // Text set by program: text holding the cue text shows the cue.
    void SetEditText(const QString& text);

    // Pushes colours into the palette (called when the window registers it).
    void ApplyColours();
    bool IsPointerOver() const { return m_over; }
    Argb CurrentFrameColour() const { return m_over ? m_borderAct : m_border; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    bool HasCue() const { return m_mode >= kCue && !m_cue.isEmpty(); }
    bool IsPasswordMode() const {
        return m_mode == kPassword || m_mode == kCuePassword || m_mode == kCuePasswordIcon;
    }
    void UpdateCue();

    Argb m_back = 0xFFFFFFFFU;
    Argb m_border = 0xFFC8D7C7U;
    Argb m_borderAct = 0xFF007CB1U;
    Argb m_text = 0xFF000000U;
    QString m_cue;
    Argb m_cueColour = 0xFF999999U;
    int m_mode = kNoCue;
    QPointer<QWidget> m_cueIcon;
    bool m_digitsOnly = false;
    bool m_over = false;
};

}  // namespace kova
