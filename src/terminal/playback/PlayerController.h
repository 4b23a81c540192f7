#pragma once
// The player controller: on every tick it asks the item choice what must
// play, plays it, reacts to the engine's events and carries out the
// operator's and the service's actions on the current item. The transitions
// between songs and the ducking around the ad-sync helper's ads are the
// volume ramps'.
//
// The controller owns the play state, the item playing (through its
// chooser) and the ad clock, the time the minutes rule of the ad plan counts
// from; it publishes the first two to the status report through its host.
//
// Threads: every public call comes from the GUI thread, except
// AdSyncAdEnded and ClearAdDelegation (the ad-sync receiver) and the
// getters. The GUI thread never waits here: what must wait (ramps, the duck
// an ad plan announces, the end-of-item stop in video mode) runs on the
// controller's worker group, which StopWorkers ends; the workers never wait
// for the GUI thread.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/WorkerGroup.h"
#include "platform/MessageTarget.h"
#include "terminal/model/MediaKind.h"
#include "terminal/playback/ItemChooser.h"
#include "terminal/playback/NextItemGuess.h"
#include "terminal/playback/PlayFailures.h"
#include "terminal/playback/PlayerHost.h"
#include "terminal/playback/PlayerInterfaces.h"
#include "terminal/playback/VolumeRamps.h"

namespace kova {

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

    using Choice = ItemChooser::Choice;

    PlayerController(IPlayerHost& host, Parts parts);
    ~PlayerController();  // StopWorkers
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    // Where the ramps post 1042 (the panel window). Set it before the first
    // item plays.
    void SetPanelTarget(IMessageTarget* target);
    // Step lengths of the ramps and delays; tests shorten them.
    void SetStepTimes(const VolumeRamps::Times& times) { m_ramps.SetTimes(times); }
    // Every wait of the workers; tests check it never runs on the GUI thread.
    void SetSleeper(VolumeRamps::Sleeper sleeper) { m_ramps.SetSleeper(std::move(sleeper)); }

    // The panel's start: volume from "controlvolume", progress slider,
    // audio devices, shown buttons, play-mode image, the ad-sync link.
    void Initialise();

    // --- operations ---------------------------------------------------------------
    void PlayStep();
    Choice ChooseNextItem() { return m_chooser.ChooseNextItem(Now()); }
    bool PlayItem(const std::string& text, const std::string& title, int64_t startMs);
    void StopItem();
    // Message 1028 with its stop flag: only an item that plays is stopped.
    void StopIfPlaying();
    void PauseItem();
    void ResumeItem();
    // The play/pause button and message 1050.
    void TogglePlayPause();
    void CutSong(CutKind kind, int64_t itemId);
    void SetVolumeLevel(int volume);
    void SetPlayModeRemote(PlayMode mode);
    // The play-mode button: ORDER -> RAND -> SINGLE -> ORDER.
    void CyclePlayMode();
    void ApplyPanelSettings();
    void ApplyVolume() { m_ramps.ApplyVolume(); }
    // The volume slider moved (its custom draw) / the progress slider scrolled.
    void OnVolumeSlider(int position);
    void OnSeek(int position);

    // Messages 1032-1035, 1040 and 1042; false for any other.
    bool HandleMessage(const Message& message);
    // Message 1040 as the main window forwards it (ducking).
    void OnDuck(int64_t wParam) { m_ramps.OnDuck(wParam); }
    // A new ad plan arrived while the helper keeps the music ducked: the
    // helper ends its ad and the music comes back up.
    void EndDuckedAd();

    // The ad-sync helper finished a delegated ad: the interrupted record
    // becomes current again (its music never stopped).
    void AdSyncAdEnded();
    // The helper took the ad: the current item is no longer delegated.
    void ClearAdDelegation() { m_chooser.ClearAdDelegation(); }
    // The picture window's time is over: the next tick moves on.
    void PictureDone() { SetState(PlayState::Ended); }
    // The ad clock starts again now: a new ad plan, the end of init.
    void RestartAdClock() { m_adClock = m_host.NowSeconds(); }

    // Ends the workers and waits for them; later ones do not start.
    void StopWorkers() { m_workers.StopAndJoin(); }

    // --- state ----------------------------------------------------------------------
    // What the play bar shows, in one read: the state and the item with where
    // it stands (elapsed and length only while it plays or is paused).
    struct Status {
        PlayState state = PlayState::Ended;
        ItemSource source = ItemSource::None;
        std::string title;
        bool fromNetwork = false;  // streamed while its file downloads
        int64_t elapsedMs = 0;
        int64_t lengthMs = 0;
        // Items in a row that did not play, and what is left of the wait
        // that follows a few of them (ms; 0: none).
        int failuresInARow = 0;
        int64_t waitLeftMs = 0;
        // The last failure was the file's own (nothing in it to decode, cut
        // short), not one that may be the sound output's.
        bool fileAtFault = false;
    };
    Status GetStatus() const;  // GUI thread
    CurrentItem Current() const { return m_chooser.Current(); }
    std::vector<CurrentItem> ResumeList() const { return m_chooser.ResumeList(); }
    PlayState State() const { return m_state; }
    // Seconds since 1970 of the last ad end the minutes rule counts from.
    int64_t LastAdEndTime() const { return m_adClock; }
    int OnlinePlays() const { return m_chooser.OnlinePlays(); }
    // A step waits for the duck an ad plan announced.
    bool StepDeferred() const { return m_deferred.has_value(); }
    MediaKind CurrentKind() const { return m_kind; }
    int PlayPauseImage() const { return m_playPauseImage; }
    int PlayModeImage() const { return m_playModeImage; }
    bool PlayModeButtonShown() const { return m_playModeShown; }
    DuckDirection GetDuckDirection() const { return m_ramps.GetDuckDirection(); }
    int StallCount() const { return m_stallCount; }
    // Items in a row that did not play (a wait follows a few of them).
    int FailuresInARow() const { return m_failures.InARow(); }
    // How many volume fades have started so far.
    uint64_t FadesStarted() const { return m_ramps.FadesStarted(); }

    static int PlayModeImageFor(PlayMode mode);
    // "%02d:%02d:%02d" of the milliseconds.
    static std::string FormatTime(int64_t ms);
    // The text handed to the engine: a location is percent-decoded.
    static std::string PrepareText(const std::string& pathOrLocation, bool isLocation);

  private:
    void SetState(PlayState state);
    ItemChooser::PlayerNow Now() const;
    // The rest of a step once its item is chosen.
    void Carry(const Choice& choice);
    void OnAnnounced(const VolumeRamps::Step& step);
    // The position must move while an item should play: a file that stands
    // still is reopened where it stood, then skipped; a stream is stopped.
    void WatchStall(PlayState state, int64_t timeMs);
    // The current item could not play: it goes and counts as failed.
    void ItemFailed();
    void OnPositionChanged();
    // The shown time and progress, the look-ahead, the seamless cut and the
    // fades at this position of the current item.
    void FollowPosition(int64_t timeMs);
    // How near an item's end the engine must report every position.
    int64_t PositionDetailMs() const;
    void OnEndReached(uint64_t item);
    // The current item ended (failed: it could not play, for fault). True
    // when it counts as failed; a cached file judged unplayable is dropped
    // so that it is fetched again.
    bool Finished(bool failed, UnplayableFiles::Fault fault);
    // The pick's report is filed once its item has really played.
    void FileReport();
    // Opens the likely next file ahead once the current item nears its end.
    void PrepareNext(int64_t timeMs, int64_t lengthMs);
    // The file likely to play when the current item ends; empty: none known.
    std::string GuessNext(int64_t timeMs, int64_t lengthMs);
    // Tells the engine that file early in the item (its loudness).
    void ForeseeNext(int64_t timeMs);
    void ShowSettings(const TerminalSettings& settings);
    bool EventIsStale(const Message& message) const;
    bool CurrentIsMusic() const;

    // The parts left out are these stand-ins.
    Parts WithStandIns(Parts parts);

    IPlayerHost& m_host;
    NullPlayPanelView m_nullView;
    NullPictureWindow m_nullPictures;
    NullAdSyncLink m_nullAdSync;
    Parts m_parts;
    WorkerGroup m_workers{"player"};
    ItemChooser m_chooser;
    VolumeRamps m_ramps;
    NextItemGuess m_guess;
    uint64_t m_preparedFor = 0;  // the engine item whose successor was prepared

    std::atomic<PlayState> m_state{PlayState::Ended};
    std::atomic<int64_t> m_adClock{0};
    // A step whose item waits for the announced duck (GUI thread).
    std::optional<Choice> m_deferred;
    PlayFailures m_failures;
    UnplayableFiles m_unplayable;
    UnplayableFiles::Fault m_lastFault = UnplayableFiles::Fault::Unclear;
    // The pick whose report waits for its item to play (GUI thread).
    std::optional<CurrentItem> m_unreported;

    MediaKind m_kind = MediaKind::Media;
    bool m_firstPlay = true;
    int64_t m_lastCutTime = 0;
    int64_t m_stallTime = 0;
    int m_stallCount = 0;
    bool m_stallReopened = false;  // the current item was reopened after a stall
    std::string m_timeText;

    bool m_volumeShown = true;
    bool m_playModeShown = true;
    int m_playPauseImage = 0;
    int m_playModeImage = 0;
};

}  // namespace kova
