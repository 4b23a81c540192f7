#pragma once
// The skinned message box (section "MessageBox").
#include <QString>

#include "terminal/ui/MyDialogBase.h"

namespace kova {

// Type bits, as the platform message box has them.
inline constexpr int kMbOk = 0x0;
inline constexpr int kMbYesNo = 0x4;
inline constexpr int kMbIconError = 0x10;
inline constexpr int kMbIconWarning = 0x30;
inline constexpr int kMbIconInfo = 0x40;

class CMyMessageBox : public CMyDialogBase {
    Q_OBJECT

  public:
    CMyMessageBox(QWidget* owner, const QString& text, const QString& title, int type);

    // Skins and lays out the box (called by the constructor).
    void Init();

    CMyImageButton& OkButton() { return m_ok; }
    CMyImageButton& CancelButton() { return m_cancel; }
    CMyTextItem& Prompt() { return m_prompt; }
    CMyPictureItem& Icon() { return m_icon; }

  private:
    QString m_text;
    QString m_title;
    int m_type;
    CMyTextItem m_prompt;
    CMyPictureItem m_icon;
    CMyImageButton m_ok;
    CMyImageButton m_cancel;
};

// Shows the box modally; kIdOk or kIdCancel.
int ShowSkinnedMessage(const QString& text, const QString& title, int type,
                       QWidget* owner = nullptr);

}  // namespace kova
