#pragma once
// The player controller: on every tick it decides whether something new must
// play and what, plays it, reacts to the engine's events and carries out the
// operator's and the service's actions on the current item. It also makes the
// transitions between songs (seamless switch, volume gradient) and ducks the
// music while the ad-sync helper plays an ad.
//
// Threads: every public call comes from the GUI thread, except
// AdSyncAdEnded and ClearAdDelegation (the ad-sync receiver). The fade and
// ducking workers never touch the engine: they only send 1042 to the panel
// target, whose handler (HandleMessage) runs on the GUI thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageTarget.h"
#include "terminal/model/MediaKind.h"
#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class CKOVAData;

class PlayerController {
  public:
    struct Parts {
        IPlayerEngine* engine = nullptr;  // required
        IPlaySources* sources = nullptr;  // required
        IPlayPanelView* view = nullptr;   // null: nothing is shown
        IPictureWindow* pictures = nullptr;
        IWebBrowser* browser = nullptr;
        IAdSyncLink* adSync = nullptr;
    };

    // What ChooseNextItem yields.
    struct Choice {
        bool stop = false;
        std::string path;
        std::string location;
        std::string title;
        int64_t itemId = 0;
        int64_t startMs = 0;
        int64_t durationSeconds = 0;
    };

    PlayerController(CKOVAData& hub, Parts parts);
    ~PlayerController();
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    // Where the fade and ducking workers send 1042 (the panel window). Set it
    // before the first item plays.
    void SetPanelTarget(IMessageTarget* target);
    // Step lengths of the workers; tests shorten them.
    void SetStepTimes(int fadeStepMs, int duckStepMs, int duckSettleMs);

    // The panel's start: volume from "controlvolume", progress slider,
    // audio devices, shown buttons, play-mode image, the ad-sync link.
    void Initialise();

    // --- operations ---------------------------------------------------------------
    void PlayStep();
    Choice ChooseNextItem();
    bool PlayItem(const std::string& text, const std::string& title, int64_t startMs);
    void StopItem();
    void PauseItem();
    void ResumeItem();
    // The play/pause button and message 1050.
    void TogglePlayPause();
    void CutSong(int kind, int64_t itemId);
    void SetVolumeLevel(int volume);
    void SetPlayModeRemote(int mode);
    // The play-mode button: ORDER -> RAND -> SINGLE -> ORDER.
    void CyclePlayMode();
    void ApplyPanelSettings();
    void ApplyVolume();
    // The volume slider moved (its custom draw) / the progress slider scrolled.
    void OnVolumeSlider(int position);
    void OnSeek(int position);

    // Messages 1032-1035, 1040 and 1042; false for any other.
    bool HandleMessage(const Message& message);

    // The ad-sync helper finished a delegated ad: the interrupted record
    // becomes current again (its music never stopped).
    void AdSyncAdEnded();
    // The helper took the ad: the current item is no longer delegated.
    void ClearAdDelegation();

    // Ends the workers (waits for them); later fades do not start.
    void StopWorkers();

    // --- state ----------------------------------------------------------------------
    CurrentItem Current() const;
    std::vector<CurrentItem> ResumeList() const;
    MediaKind CurrentKind() const { return m_kind; }
    int PlayPauseImage() const { return m_playPauseImage; }
    int PlayModeImage() const { return m_playModeImage; }
    bool PlayModeButtonShown() const { return m_playModeShown; }
    int DuckDirection() const { return m_duckDirection; }
    int StallCount() const { return m_stallCount; }
    // How many volume fades have started so far.
    uint64_t FadesStarted() const { return m_fadeGeneration; }

    static int PlayModeImageFor(int mode);
    // "%02d:%02d:%02d" of the milliseconds.
    static std::string FormatTime(int64_t ms);
    // The text handed to the engine: a location is percent-decoded.
    static std::string PrepareText(const std::string& pathOrLocation, bool isLocation);

  private:
    void SaveResumePoint(int source);
    void MakeCurrent(int source, const SourcePick& pick);
    void GradientCheck(int64_t remainingSeconds);
    void StartFade(int direction);
    void StartDuck();
    void OnPositionChanged();
    void OnEndReached(uint64_t item);
    void OnVolumeStep(int64_t wParam, int64_t lParam);
    void OnDuck(int64_t wParam);
    void ReadVisibility();
    bool EventIsStale(const Message& message) const;
    int64_t NowSeconds() const;

    // Runs fn on a worker that StopWorkers ends and joins.
    void StartWorker(std::function<void()> fn);
    // Sleeps ms unless the workers are being stopped; false then.
    bool WorkerSleep(int ms);
    bool SendStep(int64_t wParam, int64_t lParam);

    CKOVAData& m_hub;
    Parts m_parts;
    NullPlayPanelView m_nullView;
    NullPictureWindow m_nullPictures;
    NullAdSyncLink m_nullAdSync;
    std::atomic<IMessageTarget*> m_panelTarget{nullptr};

    mutable std::mutex m_itemMutex;  // m_current, m_resume
    CurrentItem m_current;
    std::deque<CurrentItem> m_resume;

    MediaKind m_kind = MediaKind::Media;
    bool m_firstPlay = true;
    int64_t m_lastCutTime = 0;
    int64_t m_stallTime = 0;
    int m_stallCount = 0;
    std::string m_timeText;

    bool m_volumeShown = true;
    bool m_playPauseShown = true;
    bool m_prevNextShown = true;
    bool m_playModeShown = true;
    bool m_progressEnabled = false;
    int m_playPauseImage = 0;
    int m_playModeImage = 0;

    // Armed fade direction: 0 none, 1 in, 2 out; the worker clears it.
    std::atomic<int> m_gradientDirection{0};
    // Each fade gets a number; a newer fade ends the older one's steps.
    std::atomic<uint64_t> m_fadeGeneration{0};
    // The item and direction of the last fade started: one per item and way.
    uint64_t m_fadeItem = 0;
    int m_fadeWay = 0;
    // The ad plan's: its pre-announcement waits while the music is moving.
    std::atomic<int>& m_duckDirection;
    std::atomic<uint64_t> m_duckGeneration{0};

    std::atomic<int> m_fadeStepMs{500};
    std::atomic<int> m_duckStepMs{1000};
    std::atomic<int> m_duckSettleMs{100};

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex m_workerMutex;
    std::condition_variable m_workerCv;
    bool m_stopping = false;
    std::list<Worker> m_workers;
};

}  // namespace kova
