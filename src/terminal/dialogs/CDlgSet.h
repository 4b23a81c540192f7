#pragma once
// Settings: version and upgrade, restart, the sound device and the video
// screen. Device and screen changes need the administrator password.
#include <functional>
#include <map>
#include <string>

#include "platform/MessageTarget.h"
#include "terminal/dialogs/PanelWorker.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/Skin.h"

namespace kova {

class CKOVAData;

class CDlgSet : public CMyDialogBase {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 143;
    enum Command { kCmdReturn = 200, kCmdUpgrade = 201, kCmdRestart = 202 };
    // Asks for the administrator password; true when given rightly.
    using PasswordCheck = std::function<bool(QWidget* owner, const std::string& storedHash)>;

    // passwordCheck: null for the administrator dialog.
    CDlgSet(CKOVAData& hub, IMessageTarget& window, QWidget* parent,
            PasswordCheck passwordCheck = {});

    void OnInitDialog();
    // The show action, with the media engine's devices.
    void OnShow(const AudioDeviceMap& devices);
    void OnCommand(int command);

    CMyComboBox& AudioCombo() const { return *m_comboaudio; }
    CMyComboBox& ScreenCombo() const { return *m_comboscreen; }
    const CMyTextItem& VersionText() const { return m_versionstatic; }
    const CMyTextItem& InfoText() const { return m_infostatic; }
    // The panel's one status line: the version check and saved changes.
    const CMyTextItem& NoNewerText() const { return m_static3; }
    // "downloadrate" and "downloadwindow" as the panel shows them (read-only).
    const CMyTextItem& DownloadText() const { return m_downloadstatic; }
    // Audio entry index -> device description.
    const std::map<int, std::string>& AudioEntries() const { return m_audioEntries; }

  private:
    void OnScreenChosen(int index);
    void OnAudioChosen(int index);
    bool PasswordGiven();
    // What a technician asks first: id, servers, online state, cache, screens;
    // cacheBytes < 0 while the cache is still being measured.
    void ShowInfo(int64_t cacheBytes);
    void MarkAttachedScreens();
    static int64_t FolderBytes(const std::string& folder);
    // The status line: "static3"'s text of that key (%1: argument), coloured.
    void ShowStatus(const char* key, Outcome outcome, const QString& argument = {});

    CKOVAData& m_hub;
    IMessageTarget& m_window;
    PasswordCheck m_passwordCheck;
    CMyTextItem m_captionstatic, m_versionstatic, m_static3, m_static1, m_static2, m_infostatic;
    CMyTextItem m_downloadstatic;
    CMyImageButton m_returnbt, m_upgradebt, m_restartbt;
    CMyComboBox* m_comboaudio = nullptr;
    CMyComboBox* m_comboscreen = nullptr;
    std::map<int, std::string> m_audioEntries;
    bool m_checking = false;
    int m_screenIndex = -1;  // the entries in use, shown again after a refusal
    int m_audioIndex = -1;
    PanelWorker m_worker{this};
    PanelWorker m_infoWorker{this};
};

}  // namespace kova
