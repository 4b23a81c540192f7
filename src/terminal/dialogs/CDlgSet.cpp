/*
 * Runs the settings panel: version and update check, restart, screen and audio output choice, a
 * download-limits line and an information block. OnShow refreshes everything while the combos'
 * signals are blocked, so only an operator's change reaches OnScreenChosen or OnAudioChosen. It
 * also records the indexes in use, so refused or failed choices snap back. The update check runs
 * on m_worker and the cache size on m_infoWorker; OnShow invalidates both, so results from an
 * earlier showing are dropped. Screen and audio changes need the admin password through
 * m_passwordCheck, and outcomes reach the main window as messages.
 */
#include "terminal/dialogs/CDlgSet.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <filesystem>

#include "base/Log.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/CAdminDlg.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"
#include "terminal/model/ScreenSelection.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "DlgSet";

// Turns minutes since midnight into "HH:MM". For example, 90 gives "01:30".
QString ClockText(int minute) {
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// The two download keys of "Config.ini", which are set in the file only.
QString DownloadLine(const TerminalSettings& s) {
    const auto word = [](const char* key) { return SkinWording(kSection, "downloadstatic", key); };
    // A positive rate fills the "rate" wording; zero or less means no cap.
    const QString rate = s.downloadRateKb > 0 ? word("rate").arg(s.downloadRateKb) : word("nocap");
    const DownloadWindow& w = s.downloadWindow;
    QString window = word("anytime");
    // An open window shows its bounds. For example, 1320 and 360 give "22:00-06:00". A closed
    // window is either malformed or open all day.
    if (w.open) {
        window = ClockText(w.startMinute) + QStringLiteral("-") + ClockText(w.endMinute);
    } else if (w.malformed) {
        window = word("malformed");
    }
    // The "line" wording takes the rate text first and the window second.
    return word("line").arg(rate, window);
}

// A device as the skin names it in its language; as the sound system names
// it when the skin does not know it.
QString DeviceLabel(const Json::Value& names, const std::string& description) {
    // A missing, non-string or empty skin name falls back to the sound system's description.
    const Json::Value& label = names[description];
    return label.isString() && !label.asString().empty() ? FromUtf8(label.asString())
                                                         : FromUtf8(description);
}

}  // namespace

CDlgSet::CDlgSet(CKOVAData& hub, IMessageTarget& window, QWidget* parent,
                 PasswordCheck passwordCheck)
    : CMyDialogBase(parent, kTemplate),
      m_hub(hub),
      m_window(window),
      m_passwordCheck(passwordCheck ? std::move(passwordCheck) : PasswordCheck(&CAdminDlg::Ask)) {}

void CDlgSet::OnInitDialog() {
    LOG(INFO) << "CDlgSet::OnInitDialog start";
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinImageButton(kSection, "returnbt", this, &m_returnbt);
    m_returnbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdReturn);
    SkinText(kSection, "versionstatic", this, &m_versionstatic);
    m_versionstatic.SetText(SkinWording(kSection, "versionstatic", "text") +
                            FromUtf8(m_hub.SoftVersion()));
    SkinImageButton(kSection, "upgradebt", this, &m_upgradebt);
    m_upgradebt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdUpgrade);
    SkinText(kSection, "static3", this, &m_static3);
    m_static3.SetVisible(false);
    SkinImageButton(kSection, "restartbt", this, &m_restartbt);
    m_restartbt.SetCommandHandler([this](int c) { OnCommand(c); }, kCmdRestart);
    SkinText(kSection, "static1", this, &m_static1);
    m_comboaudio = new CMyComboBox(this);
    SkinComboBox(kSection, "comboaudio", this, m_comboaudio);
    SkinText(kSection, "static2", this, &m_static2);
    m_comboscreen = new CMyComboBox(this);
    SkinComboBox(kSection, "comboscreen", this, m_comboscreen);
    SkinText(kSection, "downloadstatic", this, &m_downloadstatic);
    // Connected only after skinning, so nothing the skinning does to the indexes can reach the
    // handlers.
    connect(m_comboscreen, &QComboBox::currentIndexChanged, this, &CDlgSet::OnScreenChosen);
    connect(m_comboaudio, &QComboBox::currentIndexChanged, this, &CDlgSet::OnAudioChosen);
    SkinText(kSection, "infostatic", this, &m_infostatic);
    LOG(INFO) << "CDlgSet::OnInitDialog end";
}

void CDlgSet::OnShow(const AudioDeviceMap& devices) {
    KOVA_SCOPE_LOG("CDlgSet::OnShow");
    // What the panel shows is no operator's choice: no password, no effect.
    const QSignalBlocker screenBlock(m_comboscreen);
    const QSignalBlocker audioBlock(m_comboaudio);
    m_worker.Invalidate();
    m_infoWorker.Invalidate();
    // A check from an earlier showing has had its result dropped and would never clear the flag,
    // which would leave the upgrade button dead.
    m_checking = false;
    m_static3.SetVisible(false);
    m_downloadstatic.SetText(DownloadLine(*m_hub.Settings()));
    // Combo index i stands for screen i + kFirstScreen.
    m_comboscreen->setCurrentIndex(m_hub.SelectedScreen() - kFirstScreen);
    MarkAttachedScreens();

    m_comboaudio->clear();
    m_audioEntries.clear();
    const Json::Value names = SkinSection(kSection)["devicenames"];
    for (const auto& [module, list] : devices) {
        for (const auto& [description, id] : list) {
            // Each entry's combo index, which is the count before adding, maps to its device
            // description for OnAudioChosen.
            m_audioEntries[m_comboaudio->count()] = description;
            m_comboaudio->addItem(DeviceLabel(names, description));
        }
    }
    // The entry in use: the configured one, else the sound system's default.
    const std::string configured = m_hub.AudioDevice();
    // With nothing configured, the entry described as "Default" is looked for.
    const std::string wanted = configured.empty() ? std::string("Default") : configured;
    int chosen = -1;
    for (const auto& [index, description] : m_audioEntries) {
        if (description == wanted) {
            chosen = index;
            break;
        }
    }
    // When the wanted device is not listed, the first entry is shown.
    m_comboaudio->setCurrentIndex(std::max(chosen, 0));
    // These indexes are what refused or failed choices return to.
    m_screenIndex = m_comboscreen->currentIndex();
    m_audioIndex = m_comboaudio->currentIndex();
    // -1 shows the cache size as "…" until the worker's count arrives.
    ShowInfo(-1);
    // The cache's size needs a walk of its folder: not on the GUI thread.
    m_infoWorker.Run<int64_t>([folder = m_hub.GetSaveFolder()] { return FolderBytes(folder); },
                              [this](int64_t bytes) { ShowInfo(bytes); });
    show();
}

void CDlgSet::MarkAttachedScreens() {
    // The entries stay where the saved choice expects them; those with no
    // screen behind them say so.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QString missing = SkinWording(kSection, "comboscreen", "missing");
    const Json::Value names = SkinSection(kSection)["comboscreen"]["listbox"]["itemtext"];
    // Every entry except the last is relabelled. Entry i is matched to the i-th screen the
    // application reports.
    for (int i = 0; i + 1 < m_comboscreen->count(); ++i) {
        QString text = FromUtf8(names[i].asString());
        if (i < screens.size()) {
            const QSize size = screens[i]->size();
            // For example, a 1920×1080 screen appends " — 1920 × 1080".
            text += QStringLiteral(" — %1 × %2").arg(size.width()).arg(size.height());
        } else {
            text += missing;
        }
        m_comboscreen->setItemText(i, text);
    }
}

void CDlgSet::ShowInfo(int64_t cacheBytes) {
    const Json::Value w = SkinSection(kSection)["infostatic"];
    const auto word = [&w](const char* key) { return FromUtf8(w[key].asString()); };
    const TerminalStatus st = m_hub.GetStatus();
    const ServerAddresses servers = m_hub.GetServers();
    const auto address = [](const ServerAddress& a) {
        // A server with no host shows as "-".
        return a.host.empty() ? QStringLiteral("-")
                              : FromUtf8(a.host) + QLatin1Char(':') + QString::number(a.port);
    };
    QStringList lines;
    // Terminal id 0 shows the "none" wording.
    lines << word("id") + (st.terminalId != 0 ? QString::number(st.terminalId) : word("none"));
    lines << word("servers") + address(servers.business) + QStringLiteral(", ") +
                 address(servers.status);
    QString online = m_hub.ServiceReached() ? word("online") : word("offline");
    // The last-contact time is added only when there has been a contact (a positive time).
    if (const int64_t ms = m_hub.LastContactMs(); ms > 0) {
        online += word("lastcontact")
                      .arg(QDateTime::fromMSecsSinceEpoch(ms).toString(
                          QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    lines << online;
    const QString used =
        cacheBytes < 0 ? QStringLiteral("…") : QString::number(cacheBytes / (int64_t{1024} * 1024));
    lines << word("cache")
                 .arg(used)
                 .arg(m_hub.SaveMusicSizeMb())
                 .arg(QString::number(m_hub.GetSaveDiskFree(), 'f', 1));
    lines << word("screens").arg(QGuiApplication::screens().size());
    // Version 0 means no update is waiting, and then the line is left out.
    if (const int version = m_hub.PendingUpdate().Version(); version != 0) {
        lines << word("updatewaits")
                     .arg(version)
                     .arg(QDateTime::fromSecsSinceEpoch(m_hub.PendingUpdate().DueAt())
                              .toString(QStringLiteral("HH:mm")));
    }
    m_infostatic.SetText(lines.join(QLatin1Char('\n')));
    update();
}

void CDlgSet::ShowStatus(const char* key, Outcome outcome, const QString& argument) {
    QString text = SkinWording(kSection, "static3", key);
    // Only wordings with a %1 placeholder take the argument.
    if (text.contains(QStringLiteral("%1"))) {
        text = text.arg(argument);
    }
    m_static3.SetText(text);
    m_static3.SetColour(OutcomeColour(outcome));
    m_static3.SetVisible(true);
    update();
}

void CDlgSet::OnCommand(int command) {
    switch (command) {
        case kCmdReturn:
            // Return hands this panel's template back to the main window.
            m_window.Send({msg::kPanel, kTemplate, 0, {}});
            break;
        case kCmdUpgrade:
            // While a check is running, further clicks are ignored.
            if (m_checking) {
                break;
            }
            m_checking = true;
            m_static3.SetVisible(false);
            m_worker.Run<std::pair<bool, bool>>(
                [hub = &m_hub] {
                    bool reached = false;
                    // The result says whether a newer version exists, and reached says whether the
                    // service answered.
                    const bool newer = hub->LastVersion(true, reached);
                    return std::make_pair(newer, reached);
                },
                [this](std::pair<bool, bool> answer) {
                    m_checking = false;
                    // A newer version opens the update dialog; an up-to-date answer shows success;
                    // no answer shows failure.
                    if (answer.first) {
                        m_window.Send({msg::kDoModal, ToWParam(DialogKind::Update), 0, {}});
                    } else if (answer.second) {
                        ShowStatus("text", Outcome::Success);
                    } else {
                        ShowStatus("text1", Outcome::Failure);
                    }
                });
            break;
        case kCmdRestart:
            m_window.Send({msg::kRestart, 0, 0, {}});
            break;
        default:
            break;
    }
}

int64_t CDlgSet::FolderBytes(const std::string& folder) {
    std::error_code ec;
    int64_t total = 0;
    // The error-code form never throws. The walk stops at the first error with the total so far,
    // so a missing folder counts 0.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Only regular files add their size.
        if (std::error_code fileEc; it->is_regular_file(fileEc)) {
            total += static_cast<int64_t>(it->file_size(fileEc));
        }
    }
    return total;
}

bool CDlgSet::PasswordGiven() {
    return m_passwordCheck(this, m_hub.Settings()->adminPassword);
}

void CDlgSet::OnScreenChosen(int index) {
    // -1 comes from a cleared combo and is no choice.
    if (index < 0) {
        return;
    }
    if (!PasswordGiven()) {
        // Refused: the list shows what is still in use.
        const QSignalBlocker block(m_comboscreen);
        m_comboscreen->setCurrentIndex(m_screenIndex);
        return;
    }
    LOG(INFO) << "CDlgSet::OnScreenChosen " << index + kFirstScreen;
    // The saved index moves only once the selection is written.
    if (m_hub.WriteScreenSelection(index + kFirstScreen)) {
        m_screenIndex = index;
        ShowStatus("text3", Outcome::Success, m_comboscreen->currentText());
        // The screen is taken at the next start.
        m_window.Send({msg::kRestart, 0, 0, {}});
    } else {
        LOG(ERROR) << "CDlgSet::OnScreenChosen write selscreen.ini error";
        const QSignalBlocker block(m_comboscreen);
        m_comboscreen->setCurrentIndex(m_screenIndex);
        ShowStatus("text4", Outcome::Failure);
    }
}

void CDlgSet::OnAudioChosen(int index) {
    const auto it = m_audioEntries.find(index);
    // Indexes with no device entry, such as -1, are ignored.
    if (it == m_audioEntries.end()) {
        return;
    }
    if (!PasswordGiven()) {
        const QSignalBlocker block(m_comboaudio);
        m_comboaudio->setCurrentIndex(m_audioIndex);
        return;
    }
    LOG(INFO) << "CDlgSet::OnAudioChosen " << it->second;
    // The device is stored first, and then the main window is told to switch to it.
    m_hub.SetAudioOutputDevice(it->second);
    m_audioIndex = index;
    ShowStatus("text2", Outcome::Success, m_comboaudio->currentText());
    m_window.Send({msg::kSelectAudioDevice, 0, 0, {}});
}

}  // namespace kova
