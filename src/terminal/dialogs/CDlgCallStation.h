#pragma once
// The announcement window (157): a topmost tool window with a keypad that
// calls out a number (an order at a pick-up counter) through the speech
// server. Collapsed it is the call button alone; its settings (texts around
// the number, repetitions, voice, speed, volume, pitch) live in
// "CallStation.ini".
#include <QString>
#include <atomic>
#include <map>
#include <memory>

#include "terminal/core/Announcements.h"
#include "terminal/dialogs/PanelWorker.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyEdit.h"

namespace kova {

class CKOVAData;

class CDlgCallStation : public CMyDialogBase {
    Q_OBJECT

  public:
    static constexpr int kTemplate = 157;
    enum Command {
        kExpand = 1000,
        kCollapse = 1001,
        kClean = 1002,
        kBackspace = 1003,
        kCall = 1004,
        kConfig = 1005,
        kSave = 1006,
        kFirstDigit = 1007,  // keys "1".."9", "0"
        kLastDigit = 1016,
        kFirstLetter = 1017,  // keys "A".."Z"
        kLastLetter = 1042,
    };

    explicit CDlgCallStation(CKOVAData& hub);

    // Lays the window out, reads "CallStation.ini" and starts collapsed.
    void OnInitDialog();
    void OnCommand(int command);

    bool IsCollapsed() const { return m_collapsed; }
    QString Number() const { return m_numberstatic.Text(); }
    // A call is running.
    bool Calling() const { return m_calling; }
    CMyImageButton* Key(int command);
    CMyImageButton& Button(int command);
    CMyTextItem& Prompt() { return m_promptstatic; }
    CMyEdit& FrontEdit() { return m_frontedit; }
    CMyEdit& BehindEdit() { return m_behindedit; }
    CMyComboBox& PlayCountCombo() { return m_comboplaycount; }
    CMyComboBox& VoiceCombo() { return m_combovoice; }
    CMyComboBox& SpeedCombo() { return m_combospeed; }
    CMyComboBox& VolumeCombo() { return m_combovolume; }
    CMyComboBox& PitchCombo() { return m_combopit; }
    bool SettingsShown() const { return !m_frontedit.isHidden(); }

    const CMyTextItem& RecentCalls() const { return m_recentstatic; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    using KeyMap = std::map<int, std::unique_ptr<CMyImageButton>>;
    // One block of keys from a skin element: the element's rectangle for the
    // first, then rows of perRow keys a gap apart.
    void MakeKeys(const char* element, int first, const QStringList& captions, int perRow,
                  KeyMap& keys);
    void StartCall();
    void Collapse();
    void Expand();
    void ShowSettings(bool shown);
    void SaveSettings();
    void SetNumber(const QString& number);
    QString SkinPromptText(const char* key) const;
    // The sentence a call would say, while the settings show.
    void ShowPreview();
    void RememberCall(const QString& number);
    static constexpr int kRecentCalls = 5;

    CKOVAData& m_hub;
    CMyImageButton m_callshowbt, m_minbt, m_cleanbt, m_backspacebt, m_callbt, m_configbt, m_savebt;
    CMyTextItem m_numberstatic, m_promptstatic, m_recentstatic;
    Argb m_promptColour = 0;
    QStringList m_recent;  // newest first
    KeyMap m_digits;
    KeyMap m_letters;
    CMyEdit m_frontedit, m_behindedit;
    CMyComboBox m_comboplaycount, m_combovoice, m_combospeed, m_combovolume, m_combopit;
    bool m_collapsed = false;
    std::atomic<bool> m_calling{false};
    // Last: its destructor waits for a running call before the rest goes.
    PanelWorker m_worker{this};
};

}  // namespace kova
