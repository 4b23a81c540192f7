/*
 * Runs the terminal's main window: skinned title-bar buttons, a tab column described row by row by
 * kTabs, and side panels kept in a map by panel number with a z value. The front panel is the one
 * with the highest z. Messages from the hub and the workers reach OnMessage through m_target,
 * which hands them to the player controller, the engine, the viewers and the panels. OnInitDialog
 * must run once: it links the hub to the window, reads the saved plans, may start the runtime
 * workers and schedules the cleaners. Destruction stops the workers, deletes child panels and only
 * then detaches from the hub.
 */
#include "terminal/shell/CKOVADlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <set>
#include <span>
#include <utility>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HelperPrograms.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/PlayerController.h"
#include "terminal/schedule/CSongSheet.h"
#include "terminal/shell/CPlayDlg.h"
#include "terminal/shell/EditorPanels.h"
#include "terminal/shell/SetupPanels.h"
#include "terminal/shell/ViewerPanels.h"
#include "terminal/ui/MyMessageBox.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// Interval in ms at which the tray icon is offered again while it is not visible.
constexpr int kTrayRetryMs = 60000;
// Delay in ms after OnInitDialog before the runtime's cleaners start.
constexpr int kCleanerDelayMs = 30000;

// The tab column, top to bottom: everything about a tab is its row here.
// Five constant rows: the fields stay in reading order, padding or not.
struct TabRow {          // NOLINT(clang-analyzer-optin.performance.Padding)
    int command;         // its button's command
    const char* button;  // the button's element in the skin's "MainDlg"
    int panel;           // the panel it brings in front
    int argument;        // handed to the panel's show action
    // Shown afresh even when already in front: two tabs share the panel
    // with different arguments.
    bool reshow;
    // A pointer to a bool member of TerminalSettings, read as (*settings).*hiddenBy.
    bool TerminalSettings::*hiddenBy;  // the setting that hides it; null: always there
    int editor;                        // a local editor shown over the panel; 0: none
    bool TerminalSettings::*editorBy;  // ... while this setting is on
};

// Row order is the column order. kTabs[0] is the fallback for unknown commands and the anchor of
// LayoutTabColumn. Recommend and Dibbling share kSongSheets, which is why both set reshow.
constexpr TabRow kTabs[] = {
    {CKOVADlg::kCmdPlanTab, "playplanbt", CKOVADlg::kPlanViewer, 0, false, nullptr,
     CKOVADlg::kPlanEditor, &TerminalSettings::planLocal},
    {CKOVADlg::kCmdAdTab, "advplanbt", CKOVADlg::kAdViewer, 0, false, &TerminalSettings::hideAdPlan,
     CKOVADlg::kAdEditor, &TerminalSettings::adPlanLocal},
    {CKOVADlg::kCmdRecommendTab, "recommendbt", CKOVADlg::kSongSheets, CSongSheet::kRecommended,
     true, &TerminalSettings::hideRecommend, 0, nullptr},
    {CKOVADlg::kCmdDibblingTab, "dibblingbt", CKOVADlg::kSongSheets, CSongSheet::kOnDemand, true,
     &TerminalSettings::hideDibbling, 0, nullptr},
    {CKOVADlg::kCmdHelpTab, "helpbt", CKOVADlg::kHelp, 0, false, &TerminalSettings::hideContactUs,
     0, nullptr},
};

// Linear search over the rows; null for every non-tab command, which is how OnCommand tells tab
// commands apart.
const TabRow* FindTab(int command) {
    for (const TabRow& tab : kTabs) {
        if (tab.command == command) {
            return &tab;
        }
    }
    return nullptr;
}

}  // namespace

// Uses the processes object from the options when one is given, otherwise SystemProcesses().
// m_target routes every delivered message to OnMessage.
CKOVADlg::CKOVADlg(CKOVAData& hub, Options options)
    : CMyDialogBase(nullptr, 102),
      m_hub(hub),
      m_options(options),
      m_processes(options.processes != nullptr ? *options.processes : SystemProcesses()),
      m_target([this](const Message& m) { return OnMessage(m); }),
      m_remote(hub, m_processes),
      m_runtime(hub, m_processes),
      m_beat(hub.AppDir()) {
    setWindowTitle(QStringLiteral("KOVAVIDEO"));
}

CKOVADlg::~CKOVADlg() {
    StopWorkers();
    // A panel's worker may still be about to send to the window: the panels
    // (which join their workers) go while the message target is still there.
    std::set<QWidget*> children;
    // Only panels whose parent is this window are deleted here. The set also keeps a widget
    // registered under two numbers from being deleted twice.
    for (const auto& [number, entry] : m_panels) {
        if (entry.panel != nullptr && entry.panel->parent() == this) {
            children.insert(entry.panel);
        }
    }
    // The map is emptied before deleting, so no entry points at a deleted widget.
    m_panels.clear();
    qDeleteAll(children);
    // The hub loses the target only after the panels and their workers are gone.
    m_hub.SetMessageTarget(nullptr);
    m_hub.SetRemoteActions(nullptr);
}

QString CKOVADlg::SkinText(const char* key) const {
    return FromUtf8(SkinSection("MainDlg")[key].asString());
}

// An unknown command maps to the first tab's button, so operator[] never inserts a button for a
// non-tab command.
CMyImageButton& CKOVADlg::TabButton(int command) {
    return m_tabButtons[FindTab(command) != nullptr ? command : kTabs[0].command];
}

void CKOVADlg::OnInitDialog() {
    LOG(INFO) << "CKOVADlg::OnInitDialog start";
    SkinWindow("MainDlg", this, kPlaceFit);
    // Centred on its screen; the skin places it at the work area's corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        // SetWindowRect keeps the base class's recorded rectangle in step with the real geometry.
        QRect centred = WindowRect();
        centred.moveCenter(screen->availableGeometry().center());
        SetWindowRect(centred);
        setGeometry(centred);
    }
    SkinPicture("MainDlg", "clientlogo", this, &m_clientlogo);
    const struct {
        const char* element;
        CMyImageButton* button;
        int command;
    } buttons[] = {
        {"minbt", &m_minbt, kCmdMinimise},
        {"setbt", &m_setbt, kCmdSettings},
        {"closebt", &m_closebt, kCmdClose},
        {"namebt", &m_namebt, kCmdChangeName},
        {"informationbt", &m_informationbt, kCmdGroup},
        {"nosoundbt", &m_nosoundbt, kCmdNoSound},
    };
    // Each button is skinned from its element, and its clicks go to OnCommand with its command.
    const auto add = [this](const char* element, CMyImageButton& button, int command) {
        SkinImageButton("MainDlg", element, this, &button);
        button.SetCommandHandler([this](int c) { OnCommand(c); }, command);
    };
    for (const auto& b : buttons) {
        add(b.element, *b.button, b.command);
    }
    // Tab buttons are created in kTabs order and keyed by command in m_tabButtons.
    for (const TabRow& tab : kTabs) {
        add(tab.button, m_tabButtons[tab.command], tab.command);
    }
    kova::SkinText("MainDlg", "numberstatic", this, &m_numberstatic);
    kova::SkinText("MainDlg", "offlinestatic", this, &m_offlinestatic);
    m_offlinestatic.SetColour(OutcomeColour(Outcome::Warning));
    // The offline mark stays hidden until UpdateOfflineMark finds the service unreached.
    m_offlinestatic.SetVisible(false);
    m_editorPanels = EditorPanels::Create(*this, m_hub, m_processes);
    ApplyVisibility();
    SetWindowCaption();

    InitTip();

    // The ad-sync helper is started by our own link; an old one must go.
    m_processes.StopAllByPath(m_hub.AppDir() + "Adtandem");
    m_viewers = CreateViewerPanels(*this, m_hub);

    // From here the hub can deliver messages; the viewers created above are already there for plan
    // updates.
    m_hub.SetMessageTarget(&m_target);
    m_hub.SetRemoteActions(&m_remote);

    LOG(INFO) << "CKOVAData::GetPlan start";
    // Saved plans are read before the workers start.
    m_hub.Plan().ReadPlanSaveFile();
    m_hub.AdPlan().ReadPlanSaveFile();
    LOG(INFO) << "CKOVAData::GetPlan end";

    // Without startWorkers neither the runtime nor, later, the cleaners start.
    if (m_options.startWorkers) {
        TerminalRuntime::Hooks hooks;
        // Hooks post to the window's thread with a queued call, so the runtime may call them from
        // any thread.
        hooks.hideWindow = [this] {
            QMetaObject::invokeMethod(
                this, [this] { hide(); }, Qt::QueuedConnection);
        };
        hooks.initEnded = [this] {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_player != nullptr) {
                        m_player->RestartAdClock();
                    }
                },
                Qt::QueuedConnection);
        };
        m_runtime.Start(m_target, std::move(hooks));
    }
    m_cleanerTimer.setSingleShot(true);
    connect(&m_cleanerTimer, &QTimer::timeout, this, [this] {
        LOG(INFO) << "CKOVADlg::OnTimer cleaners due";
        if (m_options.startWorkers) {
            m_runtime.StartCleaners();
        }
    });
    // Single shot: the cleaners start once, kCleanerDelayMs after init.
    m_cleanerTimer.start(kCleanerDelayMs);

    CreateSetupPanels(*this, m_hub);

    const std::string oldProductRemover = m_hub.AppDir() + "UnOldKOVA";
    // The helper starts only when its file exists; an error code from exists counts as absent.
    if (std::error_code ec; std::filesystem::exists(oldProductRemover, ec)) {
        m_processes.Start(oldProductRemover, {}, m_hub.AppDir());
    }

    // The first tab is in front on start.
    SelectTab(kCmdPlanTab);
    LOG(INFO) << "CKOVADlg::OnInitDialog end";
}

// Null clears both the player and the engine, so OnMessage skips the work that needs them.
void CKOVADlg::SetPlayPanel(CPlayDlg* panel) {
    m_playPanel = panel;
    if (panel == nullptr) {
        SetPlayer(nullptr, nullptr);
    } else {
        SetPlayer(&panel->Controller(), &panel->Engine());
    }
}

void CKOVADlg::SetPlayer(PlayerController* player, MediaEngine* engine) {
    m_player = player;
    m_engine = engine;
}

void CKOVADlg::ListAudioDevices(AudioDeviceMap& out) {
    // The list stays empty when no engine is set.
    out.clear();
    if (m_engine != nullptr) {
        m_engine->ListAudioDevices(out);
    }
}

void CKOVADlg::ApplyVisibility() {
    const auto settings = m_hub.Settings();
    for (const TabRow& tab : kTabs) {
        // A row with null hiddenBy is never hidden and keeps its current visibility.
        if (tab.hiddenBy != nullptr) {
            m_tabButtons[tab.command].SetVisible(!((*settings).*tab.hiddenBy));
        }
    }
    m_closebt.SetVisible(settings->showClose);
    // Without the group choice the pill is a label: it must not light up
    // under the pointer as if a click did something.
    m_informationbt.SetFrozen(!settings->groupChoiceAllowed);
    // The announcements panel, if registered, is visible only while callStation is on.
    if (auto it = m_panels.find(kAnnouncements); it != m_panels.end() && it->second.panel) {
        it->second.panel->setVisible(settings->callStation);
    }
    // Hidden tabs would leave gaps, so the column is laid out again.
    LayoutTabColumn();
}

void CKOVADlg::LayoutTabColumn() {
    // The first tab stays where the skin puts it; the visible others follow
    // below it without gaps.
    const QRect first = m_tabButtons[kTabs[0].command].Rect();
    // For example, a first tab with top 100 and height 50 has bottom 149, so the next visible tab
    // starts at 150.
    int y = first.bottom() + 1;
    for (const TabRow& tab : std::span(kTabs).subspan(1)) {
        CMyImageButton& button = m_tabButtons[tab.command];
        if (button.IsVisible()) {
            // Each visible tab takes the first tab's left and width and keeps its own height.
            button.SetRect(QRect(first.left(), y, first.width(), button.Rect().height()));
            y += button.Rect().height();
        }
    }
    update();
}

void CKOVADlg::SetWindowCaption() {
    const TerminalStatus st = m_hub.GetStatus();
    // An empty shop name leaves the current caption.
    if (!st.shopname.empty()) {
        m_namebt.SetCaption(FromUtf8(st.shopname));
    }
    if (st.terminalId != 0) {
        const QString label = FromUtf8(SkinSection("MainDlg")["numberstatic"]["text1"].asString());
        // The skin's label text is followed by the number; a terminal id of 0 leaves the label
        // unchanged.
        m_numberstatic.SetText(label + QString::number(st.terminalId));
    }
    // A group name wins. Otherwise an enrolled terminal with a shop name shows the skin's text,
    // and in every other case the caption is unchanged.
    const std::string group = m_hub.GroupName();
    if (!group.empty()) {
        m_informationbt.SetCaption(FromUtf8(group));
    } else if (m_hub.IsEnrolled() && !st.shopname.empty()) {
        m_informationbt.SetCaption(
            FromUtf8(SkinSection("MainDlg")["informationbt"]["text1"].asString()));
    }
}

void CKOVADlg::UpdateOfflineMark() {
    const bool offline = !m_hub.ServiceReached();
    QString text;
    if (offline) {
        const Json::Value mark = SkinSection("MainDlg")["offlinestatic"];
        // A known last contact is shown in the skin's text2: as HH:mm when it was today, otherwise
        // with the date. With no contact yet, text1 is used.
        if (const int64_t ms = m_hub.LastContactMs(); ms > 0) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
            const bool today = at.date() == QDate::currentDate();
            text = FromUtf8(mark["text2"].asString())
                       .arg(at.toString(today ? QStringLiteral("HH:mm")
                                              : QStringLiteral("yyyy-MM-dd HH:mm")));
        } else {
            text = FromUtf8(mark["text1"].asString());
        }
    }
    // Called on every tick; it only sets the mark and repaints when the visibility or the text
    // changes.
    if (m_offlinestatic.IsVisible() != offline || m_offlinestatic.Text() != text) {
        m_offlinestatic.SetText(text);
        m_offlinestatic.SetVisible(offline);
        update();
    }
}

// --- panels ---------------------------------------------------------------------

void CKOVADlg::RegisterPanel(int number, QWidget* panel, std::function<void(int)> show) {
    // Panels start hidden. z 0 means out of the stack, and registering a number again replaces its
    // entry.
    if (panel != nullptr) {
        panel->hide();
    }
    m_panels[number] = PanelEntry{panel, std::move(show), 0};
}

int CKOVADlg::FrontPanel() const {
    // The panel with the highest z above 0 is in front; 0 means no panel is in front.
    int front = 0;
    int best = 0;
    for (const auto& [number, entry] : m_panels) {
        if (entry.z > best) {
            best = entry.z;
            front = number;
        }
    }
    return front;
}

void CKOVADlg::ShowPanel(int number, int argument) {
    // A number with no registered panel is logged and ignored.
    const auto it = m_panels.find(number);
    if (it == m_panels.end()) {
        LOG(INFO) << "CKOVADlg::ShowPanel no panel " << number;
        return;
    }
    // Rename and the group choice are reached from the title bar, over
    // whatever side panel showed: once done they lead back to the tab, not
    // to that panel.
    if (number == kRename || number == kGroup) {
        // These side panels drop to z 0, so hiding rename or group afterwards brings back the
        // tab's panel.
        for (const int side : {kSettings, kNoSound, kRename, kGroup}) {
            if (const auto s = m_panels.find(side); side != number && s != m_panels.end()) {
                s->second.z = 0;
                if (s->second.panel != nullptr) {
                    s->second.panel->hide();
                }
            }
        }
    }
    const int front = FrontPanel();
    // A panel already in front is neither shown again nor given the new argument; SelectTab's
    // reshow relies on this.
    if (front == number) {
        return;
    }
    int top = 0;
    if (front != 0) {
        // New z is the old front's z + 1. With the front at z 3 the new panel gets 4; the old one
        // is hidden but keeps 3, so hiding the new one brings it back.
        top = m_panels[front].z;
        if (QWidget* w = m_panels[front].panel) {
            w->hide();
        }
    }
    it->second.z = top + 1;
    // The show action receives the argument before the widget is shown and raised.
    if (it->second.show) {
        it->second.show(argument);
    }
    if (QWidget* w = it->second.panel) {
        w->show();
        w->raise();
    }
    MarkFrontTab();
}

// Returns null when no play bar or no front dialog has a button for the key.
CMyImageButton* CKOVADlg::KeyButton(int key) {
    // Space pauses from any panel: the play bar's button, where it shows.
    if (key == Qt::Key_Space) {
        return m_playPanel != nullptr ? m_playPanel->KeyButton(key) : nullptr;
    }
    // The window itself has no OK or Back: the keys are the front panel's.
    const auto it = m_panels.find(FrontPanel());
    if (it != m_panels.end()) {
        if (auto* panel = qobject_cast<CMyDialogBase*>(it->second.panel); panel != nullptr) {
            return panel->KeyButton(key);
        }
    }
    return nullptr;
}

void CKOVADlg::MarkFrontTab() {
    // A panel that is no tab's (settings, rename, "No sound?") leaves no tab
    // looking chosen; the tab comes back once its own panel is in front.
    const int front = FrontPanel();
    const TabRow* tab = FindTab(m_frontTab);
    // The tab counts as chosen when the front panel is its panel or its editor, or the song list
    // under a song-sheet tab.
    const bool own = tab != nullptr && (front == tab->panel || front == tab->editor ||
                                        (tab->panel == kSongSheets && front == kSongList));
    for (auto& [command, button] : m_tabButtons) {
        button.SetState(own && command == m_frontTab ? CMyImageButton::kChecked
                                                     : CMyImageButton::kNormal);
    }
    update();
}

void CKOVADlg::MarkPlaying(ItemSource source, int64_t itemId) {
    if (m_viewers) {
        m_viewers->MarkPlaying(source, itemId);
    }
}

void CKOVADlg::HidePanel(int number) {
    const auto it = m_panels.find(number);
    if (it == m_panels.end()) {
        return;
    }
    // z 0 takes the panel out of the stack; the next highest then becomes front and is shown
    // again.
    it->second.z = 0;
    if (QWidget* w = it->second.panel) {
        w->hide();
    }
    if (const int front = FrontPanel(); front != 0) {
        if (QWidget* w = m_panels[front].panel) {
            w->show();
            w->raise();
        }
    }
    MarkFrontTab();
}

void CKOVADlg::SelectTab(int command) {
    // m_frontTab falls back to the first tab, but an unknown command shows no panel.
    m_frontTab = FindTab(command) != nullptr ? command : kTabs[0].command;
    const TabRow* tab = FindTab(command);
    if (tab == nullptr) {
        MarkFrontTab();
        return;
    }
    // Hiding first keeps ShowPanel from returning early. When switching from Recommend to
    // Dibbling, kSongSheets is already in front and would not get the new argument.
    if (tab->reshow) {
        HidePanel(tab->panel);
    }
    ShowPanel(tab->panel, tab->argument);
    // The editor goes over the panel only while its setting is on.
    if (tab->editor != 0 && m_hub.Settings().get()->*tab->editorBy) {
        ShowPanel(tab->editor);
    }
    MarkFrontTab();
}

// --- commands and messages --------------------------------------------------------

void CKOVADlg::OnCommand(int command) {
    // Tab commands are handled before the switch.
    if (FindTab(command) != nullptr) {
        SelectTab(command);
        return;
    }
    switch (command) {
        case kCmdChangeName:
            // Rename needs an enrolled terminal and a setting that does not disable it.
            if (m_hub.IsEnrolled() && !m_hub.Settings()->disableChangeName) {
                ShowPanel(kRename);
            }
            break;
        case kCmdMinimise:
            hide();
            break;
        case kCmdSettings:
            ShowPanel(kSettings);
            break;
        case kCmdAutoRun:
            m_hub.AutoRun();
            ShowSkinnedMessage(SkinText("text5"), FromUtf8(SkinSection("Caption").asString()),
                               kMbOk, this);
            break;
        case kCmdGroup:
            if (m_hub.Settings()->groupChoiceAllowed) {
                ShowPanel(kGroup);
            }
            break;
        case kCmdCheckVersion: {
            bool reached = false;
            // True leads to the update. Otherwise reached selects the text: text6 when the service
            // answered, text8 when it could not be asked.
            if (m_hub.LastVersion(true, reached)) {
                OnDoModal(DialogKind::Update, {});
            } else {
                // A check that could not ask the service says so, not "up to date".
                ShowSkinnedMessage(SkinText(reached ? "text6" : "text8"),
                                   FromUtf8(SkinSection("Caption").asString()), kMbOk, this);
            }
            break;
        }
        case kCmdRestart:
            Q_EMIT restartRequested();
            break;
        case kCmdNoSound:
            ShowPanel(kNoSound);
            break;
        case kCmdClose:
            // Not quit(): Qt asks every window first, and this one refuses a
            // close from the window manager, which would cancel the quit.
            LOG(INFO) << "CKOVADlg::OnCommand close button";
            m_closedOnPurpose = true;
            // m_closedOnPurpose makes StopWorkers call LeaveClosed.
            QCoreApplication::exit(0);
            break;
        default:
            break;
    }
}

void CKOVADlg::OnDoModal(DialogKind kind, const std::string& text) {
    const QString title = FromUtf8(SkinSection("Caption").asString());
    switch (kind) {
        case DialogKind::Enrol:
            ShowPanel(kEnrol);
            break;
        case DialogKind::Rename:
            // Rename already in front makes ShowPanel return early, so the window itself is
            // restored here.
            if (FrontPanel() == kRename) {
                showNormal();
            }
            ShowPanel(kRename);
            break;
        case DialogKind::Update: {
            // The runtime is marked as updating before the companion programs stop and the updater
            // starts.
            m_runtime.SetUpdating();
            const std::string dir = m_hub.AppDir();
            for (const std::string& program : CompanionPrograms(dir)) {
                m_processes.StopAllByPath(program);
            }
            // A negative result means the updater did not start; only a log line follows.
            if (m_processes.Start(dir + "Update", {}, dir) < 0) {
                LOG(ERROR) << "CKOVADlg::OnDoModal cannot start Update";
            }
            break;
        }
        case DialogKind::Text:
        case DialogKind::DiskFull: {
            // The disk-full text appends text7 and the save size. For example, 512 gives text,
            // text7, then "512M".
            const QString message = kind == DialogKind::Text
                                        ? FromUtf8(text)
                                        : FromUtf8(text) + SkinText("text7") +
                                              QString::number(m_hub.SaveMusicSizeMb()) +
                                              QStringLiteral("M");
            // Shown once the sender has its answer: the heartbeat sends these
            // and must not wait until someone in the shop closes the box.
            QTimer::singleShot(0, this, [this, message, title] {
                ShowSkinnedMessage(message, title, kMbOk, this);
            });
            break;
        }
    }
}

void CKOVADlg::OnCustomize() {
    LOG(INFO) << "CKOVADlg::OnCustomize start";
    if (m_player != nullptr) {
        m_player->ApplyPanelSettings();
    }
    // What the service may switch while the terminal runs.
    m_hub.Push().ReadPushConfig();
    ApplyVisibility();
    Q_EMIT settingsApplied();
    m_hub.Plan().SetPlayEndScheCutSong(m_hub.Settings()->playEndScheCutSong);
    if (m_viewers) {
        m_viewers->ApplyRemoveSetting();
    }
    if (!m_hub.Settings()->planLocal) {
        HidePanel(kPlanEditor);
    } else if (m_frontTab == kCmdPlanTab) {
        ShowPanel(kPlanEditor);
    }
    LOG(INFO) << "CKOVADlg::OnCustomize end";
}

// Always returns 0 to the sender.
int64_t CKOVADlg::OnMessage(const Message& m) {
    switch (m.id) {
        // A tick steps the player, refreshes the state line and offline mark, beats, and reports
        // TickDone last.
        case msg::kTick:
            if (m_player != nullptr) {
                m_player->PlayStep();
            }
            if (m_playPanel != nullptr) {
                m_playPanel->RefreshStateLine();
            }
            UpdateOfflineMark();
            m_beat.Beat();
            m_runtime.TickDone();
            break;
        case msg::kDoModal:
            if (const auto kind = DialogKindFromWParam(m.wParam)) {
                OnDoModal(*kind, m.text);
            }
            break;
        case msg::kUpdatePlan:
            // A plan update with wParam 2 and a non-zero lParam ends a ducked ad first.
            if (m.wParam == 2 && m.lParam != 0 && m_player != nullptr) {
                m_player->EndDuckedAd();
            }
            if (m_viewers) {
                m_viewers->UpdatePlan(static_cast<int>(m.wParam));
            }
            if (m_player != nullptr) {
                m_player->RestartAdClock();
            }
            // A non-zero lParam also stops the item now playing.
            if (m.lParam != 0 && m_player != nullptr) {
                m_player->StopIfPlaying();
            }
            break;
        case msg::kUpdateName:
            SetWindowCaption();
            break;
        case msg::kDownloadProgress:
            // lParam carries the percent; a wParam of 0 gives the viewers an empty URL.
            m_hub.PublishPlayingSong(
                [&](PlayingSongRecord& s) { s.downloadPercent = static_cast<int>(m.lParam); });
            if (m_viewers) {
                m_viewers->ShowDownload(m.wParam != 0 ? m_hub.DownloadingUrl() : std::string(),
                                        static_cast<int>(m.lParam));
            }
            break;
        case msg::kRestart:
            Q_EMIT restartRequested();
            break;
        case msg::kCutSong:
            if (m_player != nullptr) {
                m_player->CutSong(CutKindFromInt(static_cast<int>(m.wParam)), m.lParam);
            }
            break;
        case msg::kDuck:
            if (m_player != nullptr) {
                m_player->OnDuck(m.wParam);
            }
            break;
        case msg::kCustomize:
            OnCustomize();
            break;
        case msg::kSetVolume:
            if (m_player != nullptr) {
                m_player->SetVolumeLevel(static_cast<int>(m.lParam));
            }
            break;
        case msg::kPictureDone:
            if (m_player != nullptr) {
                m_player->PictureDone();
            }
            break;
        case msg::kSetPlayMode:
            if (m_player != nullptr) {
                // The number as the service sent it.
                m_player->SetPlayModeRemote(static_cast<PlayMode>(m.lParam));
            }
            break;
        case msg::kPanel:
            // lParam 1 shows the panel numbered in wParam; any other value hides it.
            if (m.lParam == 1) {
                ShowPanel(static_cast<int>(m.wParam), 0);
            } else {
                HidePanel(static_cast<int>(m.wParam));
            }
            break;
        case msg::kSelectAudioDevice:
            if (m_engine != nullptr) {
                m_engine->SelectAudioDevice(m_hub.AudioDevice());
            }
            break;
        case msg::kEnrolled:
            HidePanel(kEnrol);
            // lParam 1 opens the group panel with argument 1 after enrolment.
            if (m.lParam == 1) {
                ShowPanel(kGroup, 1);  // the group must be chosen
            }
            m_hub.RequestPlanRefresh();
            // The shop's logo, fetched once, replaces the skin's.
            m_runtime.FetchClientLogo([this](const std::string& path) {
                QMetaObject::invokeMethod(
                    this,
                    [this, path] {
                        m_clientlogo.SetImage(FromUtf8(path));
                        update();
                    },
                    Qt::QueuedConnection);
            });
            break;
        case msg::kVoiceCall:
            if (m_player != nullptr) {
                // lParam 2 pauses, 1 resumes, and other values do nothing.
                if (m.lParam == 2) {
                    m_player->PauseItem();
                } else if (m.lParam == 1) {
                    m_player->ResumeItem();
                }
            }
            break;
        default:
            break;
    }
    return 0;
}

// --- tray ---------------------------------------------------------------------------

void CKOVADlg::InitTip() {
    m_tray = std::make_unique<QSystemTrayIcon>(this);
    m_tray->setIcon(QIcon(SkinImageFile("res/main/logo.png")));
    m_tray->setToolTip(QStringLiteral("KOVAVIDEO"));
    auto* menu = new QMenu(this);
    // The menu is rebuilt each time it opens, so its single entry matches the window's current
    // visibility.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        if (isVisible()) {
            menu->addAction(SkinText("text1"), this, [this] { hide(); });
        } else {
            menu->addAction(SkinText("text2"), this, [this] { showNormal(); });
        }
    });
    m_tray->setContextMenu(menu);
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, &CKOVADlg::OnTrayActivated);
    // With no tray now, the timer below offers the icon every kTrayRetryMs.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        LOG(INFO) << "CKOVADlg::InitTip Shell_NotifyIcon Add suc";
    }
    // The tray may come later (a desktop shell restarting): keep offering the icon.
    connect(&m_trayTimer, &QTimer::timeout, this, [this] {
        if (!m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
            m_tray->show();
        }
    });
    m_trayTimer.start(kTrayRetryMs);
}

void CKOVADlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    // A single click toggles the window, and a double click restores it.
    if (reason == QSystemTrayIcon::Trigger) {
        setVisible(!isVisible());
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        showNormal();
    }
}

void CKOVADlg::closeEvent(QCloseEvent* event) {
    event->ignore();  // only the close button ends the terminal
}

void CKOVADlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // Minimising goes to the tray.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            hide();
        });
    }
    CMyDialogBase::changeEvent(event);
}

// --- workers ------------------------------------------------------------------------

void CKOVADlg::StopWorkers() {
    // Workers waiting in a send to this window are let go first, so joining
    // them needs no event loop.
    m_target.Close();
    m_runtime.StopAndJoin();
    // exchange reads the flag and resets it, so a second StopWorkers call does not run LeaveClosed
    // again.
    if (std::exchange(m_closedOnPurpose, false)) {
        LeaveClosed(m_hub.AppDir(), m_processes);  // the keeper has stopped: it stays stopped
    }
}

}  // namespace kova
