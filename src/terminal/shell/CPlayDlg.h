#pragma once
// The play bar of the main window: title, elapsed time, progress and volume
// sliders and the four buttons. It owns the one media engine, the video
// window and the player controller, and shows what the controller decides;
// the decisions themselves stay in the controller.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "terminal/core/HubPlaySources.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/playback/AdSyncLink.h"
#include "terminal/playback/Loudness.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/playback/PlayerAdapters.h"
#include "terminal/playback/PlayerController.h"
#include "terminal/playback/PlayerInterfaces.h"
#include "terminal/shell/PlayStateLine.h"
#include "terminal/shell/QtMessageTarget.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;
class CMonitorsDlg;
class CMySliderCtrl;
class ScreenLocator;

class CPlayDlg : public CMyDialogBase, public IPlayPanelView {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 137;
    enum Command { kCmdPrevious = 1, kCmdNext = 2, kCmdPlayMode = 200, kCmdPlayPause = 201 };

    struct Options {
        ScreenLocator* screens = nullptr;     // required: the display choice
        IPictureWindow* pictures = nullptr;   // null: pictures are not shown
        IWebBrowser* browser = nullptr;       // null: the kiosk browser
        IPlaySources* sources = nullptr;      // null: the hub's schedule objects
        std::vector<std::string> engineArgs;  // libvlc arguments after KOVA_VLC_ARGS
    };

    // parent is the main window; the panel sits at its skin place in it.
    CPlayDlg(CKOVAData& hub, QWidget* parent, Options options);
    ~CPlayDlg() override;

    // Lays the bar out, builds the engine and starts the controller. Once.
    void OnInitDialog();
    void OnCommand(int command);

    // --- IPlayPanelView (what the controller shows) ---------------------------------
    void ShowTitle(const std::string& title) override;
    void ShowTime(const std::string& text) override;
    void ShowProgress(int percent) override;
    void ShowVolume(int volume) override;
    void EnableProgress(bool enabled) override;
    void ShowVolumeControls(bool shown) override;
    void ShowPlayPause(bool shown) override;
    void ShowPreviousNext(bool shown) override;
    void ShowPlayModeButton(bool shown) override;
    void SetPlayPauseImage(int state) override;
    void SetPlayModeImage(int state) override;
    void HideVideoWindow() override;
    void MarkPlaying(ItemSource source, int64_t itemId) override;

    // Where the engine's events (1032-1035), ducking (1040) and volume steps
    // (1042) arrive.
    IMessageTarget& Target() { return m_target; }
    PlayerController& Controller() { return *m_controller; }
    MediaEngine& Engine() { return m_engine; }
    bool VideoMode() const { return m_videoMode; }

    // The state line from the owners' facts now; the main window's tick.
    void RefreshStateLine();
    void ShowFacts(const PlayBarFacts& facts);
    PlayBarFacts Facts() const;

    CMyImageButton& Button(int command);
    const CMyTextItem& StateText() const { return m_statestatic; }
    const CMyTextItem& TitleText() const { return m_namestatic; }
    const CMyTextItem& TimeText() const { return m_timestatic; }
    const CMyPictureItem& SpeakerIcon() const { return m_sound; }
    CMySliderCtrl& VolumeSlider() { return *m_volume; }
    CMySliderCtrl& ProgressSlider() { return *m_progress; }

  private:
    void OnVolumeChanged(int value);
    void OnProgressMoved();

    CKOVAData& m_hub;
    HubPlayerHost m_playerHost;  // outlives the link and the controller
    Options m_options;
    std::atomic<bool> m_closing{false};
    QtMessageTarget m_target;

    CMyImageButton m_playmodebt, m_plasypausebt, m_prebt, m_nextbt;
    CMyTextItem m_namestatic, m_timestatic, m_statestatic;
    Argb m_titleColour = 0xFFFFFFFFU;
    bool m_idleShown = false;  // the bar last said why nothing plays
    CMyPictureItem m_sound;
    CMySliderCtrl* m_volume = nullptr;  // children of the panel
    CMySliderCtrl* m_progress = nullptr;
    bool m_showingProgress = false;

    bool m_videoMode = false;
    std::unique_ptr<CMonitorsDlg> m_video;
    std::shared_ptr<LoudnessService> m_loudness;  // outlives the engine that asks it
    MediaEngine m_engine;
    std::unique_ptr<MediaEnginePlayer> m_player;
    std::unique_ptr<HubPlaySources> m_hubSources;
    std::unique_ptr<KioskBrowser> m_kiosk;
    std::unique_ptr<AdSyncLink> m_adSync;  // outlives the controller that uses it
    std::unique_ptr<PlayerController> m_controller;
};

}  // namespace kova
