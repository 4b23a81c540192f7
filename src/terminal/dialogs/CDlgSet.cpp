#include "terminal/dialogs/CDlgSet.h"

#include <QSignalBlocker>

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

QString ClockText(int minute) {
    return QStringLiteral("%1:%2")
        .arg(minute / 60, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// The two download keys of "Config.ini", which are set in the file only.
QString DownloadLine(const TerminalSettings& s) {
    const QString rate = s.downloadRateKb > 0 ? QStringLiteral("%1 KB/s").arg(s.downloadRateKb)
                                              : QStringLiteral("no cap");
    const DownloadWindow& w = s.downloadWindow;
    QString window = QStringLiteral("any time");
    if (w.open) {
        window = ClockText(w.startMinute) + QStringLiteral("-") + ClockText(w.endMinute);
    } else if (w.malformed) {
        window = QStringLiteral("any time (start/end not HH:MM)");
    }
    return QStringLiteral("Downloads: %1, window %2").arg(rate, window);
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
    // Styled as the screen's label, on a line of its own below its list.
    SkinText(kSection, "static2", this, &m_downloadstatic);
    const QRect label = m_downloadstatic.Rect();
    const QRect list = m_comboscreen->geometry();
    m_downloadstatic.SetRect(QRect(label.left(), list.bottom() + label.height() / 2,
                                   width() - 2 * label.left(), label.height()));
    connect(m_comboscreen, &QComboBox::currentIndexChanged, this, &CDlgSet::OnScreenChosen);
    connect(m_comboaudio, &QComboBox::currentIndexChanged, this, &CDlgSet::OnAudioChosen);
    LOG(INFO) << "CDlgSet::OnInitDialog end";
}

void CDlgSet::OnShow(const AudioDeviceMap& devices) {
    KOVA_SCOPE_LOG("CDlgSet::OnShow");
    // What the panel shows is no operator's choice: no password, no effect.
    const QSignalBlocker screenBlock(m_comboscreen);
    const QSignalBlocker audioBlock(m_comboaudio);
    m_worker.Invalidate();
    m_checking = false;
    m_static3.SetVisible(false);
    m_downloadstatic.SetText(DownloadLine(*m_hub.Settings()));
    m_comboscreen->setCurrentIndex(m_hub.SelectedScreen() - kFirstScreen);

    m_comboaudio->clear();
    m_audioEntries.clear();
    for (const auto& [module, list] : devices) {
        for (const auto& [description, id] : list) {
            m_audioEntries[m_comboaudio->count()] = description;
            m_comboaudio->addItem(FromUtf8(description));
        }
    }
    const std::string configured = m_hub.AudioDevice();
    int chosen = configured.empty()
                     ? m_comboaudio->findText(QStringLiteral("Default"),
                                              Qt::MatchExactly | Qt::MatchCaseSensitive)
                     : -1;
    if (!configured.empty()) {
        for (const auto& [index, description] : m_audioEntries) {
            if (description == configured) {
                chosen = index;
                break;
            }
        }
    }
    m_comboaudio->setCurrentIndex(std::max(chosen, 0));
    show();
}

void CDlgSet::OnCommand(int command) {
    switch (command) {
        case kCmdReturn:
            m_window.Send({msg::kPanel, kTemplate, 0, {}});
            break;
        case kCmdUpgrade:
            if (m_checking) {
                break;
            }
            m_checking = true;
            m_static3.SetVisible(false);
            m_worker.Run<bool>(
                [hub = &m_hub] { return hub->LastVersion(true); },
                [this](bool newer) {
                    m_checking = false;
                    if (newer) {
                        m_window.Send({msg::kDoModal, ToWParam(DialogKind::Update), 0, {}});
                    } else {
                        m_static3.SetVisible(true);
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

bool CDlgSet::PasswordGiven() {
    return m_passwordCheck(this, m_hub.Settings()->adminPassword);
}

void CDlgSet::OnScreenChosen(int index) {
    if (index < 0 || !PasswordGiven()) {
        return;
    }
    LOG(INFO) << "CDlgSet::OnScreenChosen " << index + kFirstScreen;
    if (m_hub.WriteScreenSelection(index + kFirstScreen)) {
        // The screen is taken at the next start.
        m_window.Send({msg::kRestart, 0, 0, {}});
    } else {
        LOG(ERROR) << "CDlgSet::OnScreenChosen write selscreen.ini error";
    }
}

void CDlgSet::OnAudioChosen(int index) {
    const auto it = m_audioEntries.find(index);
    if (it == m_audioEntries.end() || !PasswordGiven()) {
        return;
    }
    LOG(INFO) << "CDlgSet::OnAudioChosen " << it->second;
    m_hub.SetAudioOutputDevice(it->second);
    m_window.Send({msg::kSelectAudioDevice, 0, 0, {}});
}

}  // namespace kova
