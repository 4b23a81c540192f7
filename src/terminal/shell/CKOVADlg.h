#pragma once
// The terminal's one top-level window: skinned frame, tab column, the stack
// of panels, the tray icon, and the handler of the numbered messages that
// the core and the panels send it. Start-up and the workers belong to the
// terminal runtime it owns.
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

#include "platform/Process.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HelperPrograms.h"
#include "terminal/core/TerminalRuntime.h"
#include "terminal/core/WatchdogLink.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/shell/QtMessageTarget.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class ViewerPanels;
class EditorPanels;
class CPlayDlg;
class PlayerController;

class CKOVADlg : public CMyDialogBase {
    Q_OBJECT
  public:
    // Panel numbers (the dialog template numbers of the operator windows).
    enum Panel {
        kEnrol = 129,
        kHelp = 138,
        kPlanViewer = 140,
        kAdViewer = 141,
        kSettings = 143,
        kGroup = 144,
        kSongSheets = 148,
        kAdEditor = 152,
        kPlanEditor = 154,
        kSongList = 155,
        kAnnouncements = 157,
        kRename = 160,
        kNoSound = 161,
    };
    // Commands of the window's buttons and menus; a tab's command is its row
    // in the tab table (CKOVADlg.cpp).
    enum Command {
        kCmdChangeName = 100,
        kCmdHelpTab = 101,
        kCmdMinimise = 102,
        kCmdPlanTab = 103,
        kCmdAdTab = 104,
        kCmdRecommendTab = 105,
        kCmdDibblingTab = 106,
        kCmdSettings = 107,
        kCmdAutoRun = 109,
        kCmdGroup = 110,
        kCmdCheckVersion = 111,
        kCmdRestart = 112,
        kCmdNoSound = 114,
        kCmdClose = 126,
    };

    struct Options {
        IProcessControl* processes = nullptr;  // null: the machine's
        bool startWorkers = true;              // tests drive messages by hand
    };

    explicit CKOVADlg(CKOVAData& hub, Options options);
    CKOVADlg(CKOVAData& hub) : CKOVADlg(hub, Options{}) {}
    ~CKOVADlg() override;

    void OnInitDialog();
    // The message table; runs on the GUI thread.
    int64_t OnMessage(const Message& m);
    void OnCommand(int command);
    IMessageTarget& Target() { return m_target; }
    TerminalRuntime& Runtime() { return m_runtime; }

    // A panel is any widget; its show action runs with the argument of ShowPanel.
    void RegisterPanel(int number, QWidget* panel, std::function<void(int)> show = {});
    bool HasPanel(int number) const { return m_panels.count(number) != 0; }
    void ShowPanel(int number, int argument = 0);
    void HidePanel(int number);
    // The panel in front; 0 when none.
    int FrontPanel() const;
    // The play bar: the window's play messages go to its controller, the
    // sound devices to its engine.
    void SetPlayPanel(CPlayDlg* panel);
    // The same without a bar (tests): engine may be null.
    void SetPlayer(PlayerController* player, MediaEngine* engine);
    // Empty until the play panel is there.
    void ListAudioDevices(AudioDeviceMap& out);
    // The player started an item: the viewer of its source marks it.
    void MarkPlaying(ItemSource source, int64_t itemId);
    ViewerPanels* Viewers() const { return m_viewers.get(); }

    void SelectTab(int command);
    void LayoutTabColumn();
    void SetWindowCaption();
    void OnCustomize();
    void OnDoModal(DialogKind kind, const std::string& text);
    // Tray clicks: a single click toggles, a double click shows.
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

    bool Updating() const { return m_runtime.Updating(); }
    // The button of a tab; the plan tab's for a command that is none.
    CMyImageButton& TabButton(int command);
    CMyImageButton& CloseButton() { return m_closebt; }
    CMyImageButton& GroupButton() { return m_informationbt; }
    QString InformationText() const { return m_informationbt.Caption(); }
    // "service last reached at …" while the status call gets no answer.
    const CMyTextItem& OfflineMark() const { return m_offlinestatic; }
    void UpdateOfflineMark();

    // Enter and Escape act on the panel in front.
    CMyImageButton* KeyButton(int key) override;

    // Closes the message target and stops and joins the runtime's workers.
    void StopWorkers();

  Q_SIGNALS:
    // A restart was asked for (message 1036, command 112).
    void restartRequested();
    // OnCustomize has applied a new settings document; panels that keep
    // settings of their own (the viewers' remove locks) read them again.
    void settingsApplied();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct PanelEntry {
        QWidget* panel = nullptr;
        std::function<void(int)> show;
        int z = 0;
    };
    void InitTip();
    void ApplyVisibility();
    void MarkFrontTab();
    QString SkinText(const char* key) const;

    CKOVAData& m_hub;
    Options m_options;
    IProcessControl& m_processes;
    QtMessageTarget m_target;
    HubRemoteActions m_remote;
    TerminalRuntime m_runtime;
    LivenessBeat m_beat;             // the play step's sign of life for the watchdog
    bool m_closedOnPurpose = false;  // the close button: the watchdog must not restart us
    PlayerController* m_player = nullptr;
    MediaEngine* m_engine = nullptr;

    CMyPictureItem m_clientlogo;
    CMyImageButton m_minbt, m_setbt, m_closebt, m_namebt, m_informationbt, m_nosoundbt;
    std::map<int, CMyImageButton> m_tabButtons;  // by command, one per row of the tab table
    CMyTextItem m_numberstatic, m_offlinestatic;
    CPlayDlg* m_playPanel = nullptr;

    std::map<int, PanelEntry> m_panels;
    std::unique_ptr<ViewerPanels> m_viewers;
    int m_frontTab = kCmdPlanTab;
    std::unique_ptr<EditorPanels> m_editorPanels;

    std::unique_ptr<QSystemTrayIcon> m_tray;
    QTimer m_trayTimer;     // timer 1: re-adds the icon
    QTimer m_cleanerTimer;  // timer 3: starts the cleaners
};

}  // namespace kova
