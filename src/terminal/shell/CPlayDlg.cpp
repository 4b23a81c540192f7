#include "terminal/shell/CPlayDlg.h"

#include <QSignalBlocker>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Process.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/screens/CMonitorsDlg.h"
#include "terminal/shell/CKOVADlg.h"
#include "terminal/ui/MySliderCtrl.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr int kSliderMax = 100;
constexpr int kImagePlaying = 4;

}  // namespace

CPlayDlg::CPlayDlg(CKOVAData& hub, QWidget* parent, Options options)
    : CMyDialogBase(parent, kTemplate),
      m_hub(hub),
      m_playerHost(hub),
      m_options(std::move(options)),
      m_target([this](const Message& m) -> int64_t {
          // While the panel is going away the workers' last steps are dropped.
          if (m_closing || !m_controller) {
              return 0;
          }
          return m_controller->HandleMessage(m) ? 1 : 0;
      }) {}

CPlayDlg::~CPlayDlg() {
    m_closing = true;
    // The link's receiver and the controller's workers only post to this
    // thread, never wait for it: they end and are joined right here. What
    // they posted last is dropped with the target.
    if (m_adSync) {
        m_adSync->Stop();
    }
    if (m_controller) {
        m_controller->StopWorkers();
    }
    m_engine.PostEventsTo(nullptr);
    m_engine.Close();
    m_hub.SetDownloadFinished({});
}

CMyImageButton& CPlayDlg::Button(int command) {
    switch (command) {
        case kCmdPrevious:
            return m_prebt;
        case kCmdNext:
            return m_nextbt;
        case kCmdPlayMode:
            return m_playmodebt;
        default:
            return m_plasypausebt;
    }
}

void CPlayDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CPlayDlg::OnInitDialog");
    // 1. The bar from its skin section, placed in the main window.
    QRect reference;
    if (auto* owner = qobject_cast<CMyDialogBase*>(parentWidget()); owner != nullptr) {
        reference = QRect(QPoint(0, 0), owner->WindowRect().size());
    } else if (parentWidget() != nullptr) {
        reference = QRect(QPoint(0, 0), parentWidget()->size());
    }
    SkinWindow("PlayDlg", this, kPlaceDesign, reference);
    SkinText("PlayDlg", "namestatic", this, &m_namestatic);
    SkinText("PlayDlg", "timestatic", this, &m_timestatic);
    SkinText("PlayDlg", "statestatic", this, &m_statestatic);
    m_titleColour = m_namestatic.Colour();
    const std::pair<const char*, CMyImageButton*> buttons[] = {
        {"playmodebt", &m_playmodebt},
        {"plasypausebt", &m_plasypausebt},
        {"prebt", &m_prebt},
        {"nextbt", &m_nextbt},
    };
    const int commands[] = {kCmdPlayMode, kCmdPlayPause, kCmdPrevious, kCmdNext};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        SkinImageButton("PlayDlg", buttons[i].first, this, buttons[i].second);
        buttons[i].second->SetCommandHandler([this](int c) { OnCommand(c); }, commands[i]);
    }
    SetKeyButton(Qt::Key_Space, &m_plasypausebt);
    // Its image states stand for the play modes, not for the pointer.
    m_playmodebt.SetFrozen(true);
    SkinPicture("PlayDlg", "sound", this, &m_sound);

    m_volume = new CMySliderCtrl(this);
    SkinSlider("silderv", this, m_volume);
    m_volume->setRange(0, kSliderMax);
    m_progress = new CMySliderCtrl(this);
    SkinSlider("silderpos", this, m_progress);
    m_progress->setRange(0, kSliderMax);
    m_progress->setEnabled(false);
    connect(m_volume, &QSlider::valueChanged, this, &CPlayDlg::OnVolumeChanged);
    connect(m_progress, &QSlider::sliderReleased, this, &CPlayDlg::OnProgressMoved);
    connect(m_progress, &QSlider::valueChanged, this, [this] {
        if (!m_showingProgress && !m_progress->isSliderDown()) {
            OnProgressMoved();  // a click or key on the track
        }
    });

    // 4. The engine's events come to this panel.
    m_engine.SetExtraArguments(m_options.engineArgs);
    m_engine.PostEventsTo(&m_target);

    // 5./6. The video window and the engine's video settings, when a display
    // is driven; an audio-only terminal has no window to cover the screen.
    m_videoMode = m_hub.SelectedScreen() != kNoScreen && m_options.screens != nullptr;
    if (m_videoMode) {
        m_video = std::make_unique<CMonitorsDlg>(*m_options.screens);
        m_video->OnInitDialog();
        const TerminalStatus st = m_hub.GetStatus();
        MediaEngine::VideoSettings video;
        video.videoMode = true;
        video.rotation = static_cast<int>(LeadingInt64(st.videoWhirl));
        video.stretchToWindow = static_cast<int>(LeadingInt64(st.videoDisplayType));
        video.window = m_video.get();
        m_engine.SetVideo(video);
    }
    LOG(INFO) << "CPlayDlg::OnInitDialog video mode " << m_videoMode << " screen "
              << m_hub.SelectedScreen();

    // 7. The engine instance.
    m_loudness = StartLoudness(
        m_hub.Settings()->loudness, [&hub = m_hub] { return hub.GetSaveFolder(); }, m_engine);
    if (m_loudness) {
        // A finished download is measured at once, not at the next scan. The
        // download worker may hold a copy of the hook while the panel goes.
        m_hub.SetDownloadFinished(
            [weak = std::weak_ptr<LoudnessService>(m_loudness)](const std::string& path) {
                if (const auto service = weak.lock()) {
                    service->MeasureSoon(path);
                }
            });
    }
    m_engine.CreateInstance();

    m_player = std::make_unique<MediaEnginePlayer>(m_engine, m_videoMode);
    IPlaySources* sources = m_options.sources;
    if (sources == nullptr) {
        m_hubSources = std::make_unique<HubPlaySources>(m_hub);
        sources = m_hubSources.get();
    }
    IWebBrowser* browser = m_options.browser;
    if (browser == nullptr) {
        // Web-page items open in the configured browser's kiosk mode.
        m_kiosk = std::make_unique<KioskBrowser>(SystemProcesses(), m_hub.Settings()->kioskBrowser,
                                                 m_hub.AppDir());
        browser = m_kiosk.get();
    }
    m_adSync =
        std::make_unique<AdSyncLink>(m_playerHost, SystemProcesses(), m_hub.AppDir() + "Adtandem");
    PlayerController::Parts parts;
    parts.engine = m_player.get();
    parts.sources = sources;
    parts.view = this;
    parts.pictures = m_options.pictures;
    parts.browser = browser;
    parts.adSync = m_adSync.get();
    m_controller = std::make_unique<PlayerController>(m_playerHost, parts);
    m_controller->SetPanelTarget(&m_target);
    m_adSync->Attach(m_controller.get(), &m_target);
    // 2./3./8./9./10. Volume, progress, audio devices, shown buttons, the
    // play-mode image and the ad-sync link.
    m_controller->Initialise();
    show();
}

void CPlayDlg::OnCommand(int command) {
    if (!m_controller) {
        return;
    }
    switch (command) {
        case kCmdPlayMode:
            m_controller->CyclePlayMode();
            break;
        case kCmdPlayPause:
            m_controller->TogglePlayPause();
            break;
        case kCmdPrevious:
            m_controller->CutSong(CutKind::Previous, 0);
            break;
        case kCmdNext:
            m_controller->CutSong(CutKind::Next, 0);
            break;
        default:
            break;
    }
}

void CPlayDlg::OnVolumeChanged(int value) {
    if (m_controller) {
        m_controller->OnVolumeSlider(value);
    }
}

void CPlayDlg::OnProgressMoved() {
    if (m_controller && m_progress->isEnabled()) {
        m_controller->OnSeek(m_progress->value());
    }
}

// --- what the controller shows ----------------------------------------------------------

void CPlayDlg::ShowTitle(const std::string& title) {
    m_namestatic.SetColour(m_titleColour);
    m_namestatic.SetText(FromUtf8(title));
}

void CPlayDlg::ShowTime(const std::string& text) {
    // Elapsed and length together, once the engine knows the length.
    const PlayerController::Status status =
        m_controller ? m_controller->GetStatus() : PlayerController::Status{};
    if (status.lengthMs > 0) {
        m_timestatic.SetText(ShortTime(status.elapsedMs) + QStringLiteral(" / ") +
                             ShortTime(status.lengthMs));
    } else {
        m_timestatic.SetText(FromUtf8(text));
    }
}

PlayBarFacts CPlayDlg::Facts() const {
    PlayBarFacts facts;
    if (m_controller) {
        facts.player = m_controller->GetStatus();
    }
    facts.localPlan = m_hub.Settings()->planLocal;
    facts.sheetInsteadOfPlan = m_hub.Plan().ListsReplaced();
    facts.planTimeNow = m_hub.Plan().IsPlanTimeNow();
    facts.queued = m_hub.QueueLength();
    facts.downloadPercent = facts.queued > 0 ? m_hub.PlayingSong().downloadPercent : -1;
    // The player's own count: the bar says what the player acts on.
    facts.failuresInARow = facts.player.failuresInARow;
    facts.fileAtFault = facts.player.fileAtFault;
    facts.offline = !m_hub.ServiceReached();
    return facts;
}

void CPlayDlg::RefreshStateLine() {
    // For the health snapshot; the service is the play bar's.
    const int loudnessPending = m_loudness ? m_loudness->Pending() : 0;
    m_hub.PublishPlayingSong([&](PlayingSongRecord& r) { r.loudnessPending = loudnessPending; });
    ShowFacts(Facts());
}

void CPlayDlg::ShowFacts(const PlayBarFacts& facts) {
    const PlayBarLine line = DescribePlayBar(facts, SkinSection("PlayDlg")["statestatic"]);
    const Argb tone = OutcomeColour(line.tone);
    if (line.idle && !m_idleShown) {
        MarkPlaying(ItemSource::None, -1);  // the viewers' play marks go too
    }
    m_idleShown = line.idle;
    if (line.idle) {
        // Nothing plays: no frozen title, time or "playing" look; the reason
        // takes the title's place.
        m_namestatic.SetColour(line.tone == Outcome::Neutral ? m_titleColour : tone);
        if (m_namestatic.Text() != line.text) {
            m_namestatic.SetText(line.text);
        }
        if (!m_timestatic.Text().isEmpty()) {
            m_timestatic.SetText(QString());
        }
        m_statestatic.SetText(QString());
        ShowProgress(0);
        m_plasypausebt.SetState(CMyImageButton::kNormal);
    } else {
        m_namestatic.SetColour(m_titleColour);
        if (const QString title = FromUtf8(facts.player.title); m_namestatic.Text() != title) {
            m_namestatic.SetText(title);
        }
        m_statestatic.SetColour(tone);
        if (m_statestatic.Text() != line.text) {
            m_statestatic.SetText(line.text);
        }
    }
    update();
}

void CPlayDlg::ShowProgress(int percent) {
    // The user's drag wins until it is released; an unchanged value would
    // still cost an accessibility update twice a second.
    if (m_progress == nullptr || m_progress->isSliderDown() || m_progress->value() == percent) {
        return;
    }
    m_showingProgress = true;
    m_progress->setValue(percent);
    m_showingProgress = false;
}

void CPlayDlg::ShowVolume(int volume) {
    if (m_volume != nullptr) {
        const QSignalBlocker block(m_volume);
        m_volume->setValue(volume);
        m_volume->update();
    }
}

void CPlayDlg::EnableProgress(bool enabled) {
    if (m_progress != nullptr) {
        m_progress->setEnabled(enabled);
    }
}

void CPlayDlg::ShowVolumeControls(bool shown) {
    if (m_volume != nullptr) {
        m_volume->setVisible(shown);
    }
    m_sound.SetVisible(shown);
}

void CPlayDlg::ShowPlayPause(bool shown) {
    m_plasypausebt.SetVisible(shown);
}

void CPlayDlg::ShowPreviousNext(bool shown) {
    m_prebt.SetVisible(shown);
    m_nextbt.SetVisible(shown);
}

void CPlayDlg::ShowPlayModeButton(bool shown) {
    m_playmodebt.SetVisible(shown);
}

void CPlayDlg::SetPlayPauseImage(int state) {
    m_plasypausebt.SetState(state == kImagePlaying ? CMyImageButton::kChecked
                                                   : CMyImageButton::kNormal);
}

void CPlayDlg::SetPlayModeImage(int state) {
    m_playmodebt.SetState(state);
}

void CPlayDlg::HideVideoWindow() {
    if (m_video) {
        m_video->hide();
    }
}

void CPlayDlg::MarkPlaying(ItemSource source, int64_t itemId) {
    LOG(INFO) << "CPlayDlg::MarkPlaying source " << ToInt(source) << " item " << itemId;
    if (auto* window = qobject_cast<CKOVADlg*>(parentWidget()); window != nullptr) {
        window->MarkPlaying(source, itemId);
    }
}

}  // namespace kova
