#pragma once
// What the player controller reaches outside itself: the item sources, the
// media engine, the play panel, the picture window, the web browser and the
// ad-sync link. Each is small so that tests drive the controller with fakes
// and the GUI, the schedule objects and libvlc plug in behind them.
#include <cstdint>
#include <optional>
#include <string>

#include "terminal/model/PlayTypes.h"

namespace kova {

// The one record of an item, from the source that offers it to the engine:
// a source fills it, the choice carries it, the controller keeps it as the
// item playing now or as one waiting in the resume list.
struct CurrentItem {
    ItemSource source = ItemSource::None;
    int adDelegated = 0;      // 2 while the ad-sync helper plays the ad
    int64_t position = 0;     // ms; where it starts, or where it was interrupted
    bool isLocation = false;  // a network location, played while the file downloads
    std::string pathOrLocation;
    std::string title;
    int64_t itemId = 0;
    int64_t durationSeconds = 0;  // how long a picture stays
    bool Found() const { return !pathOrLocation.empty(); }
};

// What the play plan asks besides its item, with or without one.
struct PlanAsks {
    bool stop = false;          // the slot of the playing item is over
    std::optional<int> volume;  // the slot's volume, to apply first
};

// The tick as the sources see it.
struct SourceContext {
    int64_t terminalId = 0;
    ItemSource currentSource = ItemSource::None;
    PlayState playState = PlayState::Ended;
    PlayMode playMode = PlayMode::Order;
    int64_t planSongsFinished = 0;
    int64_t lastAdEndTime = 0;  // seconds since 1970
    int64_t now = 0;            // seconds since 1970
    CurrentItem current;
    // The ad-sync helper: connected, what it last said, whether the music's
    // ducking ramp runs or is announced.
    bool adSync = false;
    DuckMode duckMode = DuckMode::AdEnded;
    bool duckMoving = false;
};

// What the ad plan would give when the current item ends: for opening the
// next file ahead, never for playing. Unknown: it cannot tell (ads the
// ad-sync helper plays); an ad's file is empty while it plays from the network.
struct AdOutlook {
    enum class Kind { Unknown, None, Ad };
    Kind kind = Kind::Unknown;
    std::string file;
};

// The four schedule objects, asked in this order: song sheet, ad, (the
// controller's own resume list), pushed item, plan.
class IPlaySources {
  public:
    virtual ~IPlaySources() = default;
    virtual CurrentItem SongSheetItem(const SourceContext& ctx) = 0;
    // duckSoon: the ad-sync helper's music ducks 1 s from now (with or
    // without an ad).
    virtual CurrentItem AdItem(const SourceContext& ctx, bool& duckSoon) = 0;
    // ctx as the tick at the current item's end will see it; takes nothing.
    virtual AdOutlook AdAtEnd(const SourceContext& /*ctx*/) const { return {}; }
    // The cached file the plan would give then, in its own order; empty when
    // it cannot tell. Takes nothing.
    virtual std::string PlanFileAtEnd(const SourceContext& /*ctx*/) const { return {}; }
    virtual CurrentItem PushedItem(const SourceContext& ctx) = 0;
    virtual CurrentItem PlanItem(const SourceContext& ctx, PlanAsks& asks) = 0;

    // The item a source gave has really played (its report is filed now).
    virtual void ItemPlayed(ItemSource source, int64_t itemId, int64_t now) = 0;

    // Plan items played to their end; the ad plan counts songs with it.
    virtual int64_t PlanSongsFinished() const = 0;
    virtual void CountPlanSongFinished() = 0;
    // The operator's cut request held by the plan.
    virtual bool CutPending() const = 0;
    virtual void RequestCut(CutKind kind, int64_t itemId) = 0;
    // Finds the plan item and queues it as a pushed item; false when the plan
    // has no such item or nothing could be queued.
    virtual bool QueuePlanItemAsPushed(int64_t itemId) = 0;
    // Play model ("1", "2", "3") of the ad schedule that yielded the last ad.
    virtual std::string AdPlayModel() const = 0;
};

// What the engine can tell of an item at its end (MediaEngine::EndFacts).
struct ItemEnd {
    bool decoded = true;    // the input found sound or picture in it
    bool heard = true;      // decoded sound reached the output
    int64_t lengthMs = 0;   // 0: not known
    int64_t reachedMs = 0;  // the furthest position reported
};

// The media engine as the controller uses it (MediaEngine behind it).
class IPlayerEngine {
  public:
    virtual ~IPlayerEngine() = default;
    // A path that Prepare opened ahead starts at once.
    virtual bool Open(const std::string& audioDevice, const std::string& path) = 0;
    // Opens a file ahead for an Open expected soon; the next Open of another
    // path drops it. False when it was not opened.
    virtual bool Prepare(const std::string& path) = 0;
    virtual void Stop() = 0;
    // Stops only while `item` is still the current player; any thread.
    virtual bool StopIfCurrent(uint64_t item) = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual int64_t GetTime() const = 0;
    virtual int64_t GetLength() const = 0;
    virtual void SetTime(int64_t ms) = 0;
    virtual void SetVolume(int volume) = 0;
    // How near the end position reports are wanted; none before that.
    virtual void KeepPositionDetail(int64_t /*ms*/) {}
    // A file likely to play next, told well before it is opened ahead.
    virtual void Foresee(const std::string& /*path*/) {}
    // Number of the current player; 0 when there is none.
    virtual uint64_t CurrentItem() const = 0;
    // The current item as it ended; asked at its end event.
    virtual ItemEnd EndOfItem() const { return {}; }
    virtual bool VideoMode() const = 0;
    // Reads the output devices once so a later device choice finds its name.
    virtual void ListAudioDevices() = 0;
};

// Visible state of the play panel. The controller decides, the panel shows.
class IPlayPanelView {
  public:
    virtual ~IPlayPanelView() = default;
    virtual void ShowTitle(const std::string& title) = 0;
    virtual void ShowTime(const std::string& text) = 0;
    virtual void ShowProgress(int percent) = 0;
    virtual void ShowVolume(int volume) = 0;
    virtual void EnableProgress(bool enabled) = 0;
    virtual void ShowVolumeControls(bool shown) = 0;
    virtual void ShowPlayPause(bool shown) = 0;
    virtual void ShowPreviousNext(bool shown) = 0;
    virtual void ShowPlayModeButton(bool shown) = 0;
    // 4 playing, 0 paused.
    virtual void SetPlayPauseImage(int state) = 0;
    // 0 ORDER, 2 RAND, 1 SINGLE.
    virtual void SetPlayModeImage(int state) = 0;
    virtual void HideVideoWindow() = 0;
    // The plan viewer or the ad plan viewer marks the item.
    virtual void MarkPlaying(ItemSource source, int64_t itemId) = 0;
};

class IPictureWindow {
  public:
    virtual ~IPictureWindow() = default;
    virtual void ShowPicture(const std::string& path, int64_t durationSeconds) = 0;
    virtual void Hide() = 0;
};

class IWebBrowser {
  public:
    virtual ~IWebBrowser() = default;
    // Opens the page in the kiosk browser; false when it could not start.
    virtual bool OpenKiosk(const std::string& location) = 0;
};

// The link to the ad-sync helper; it owns the helper's state: connected, the
// music's level while ducked and the helper's last word on its ad.
class IAdSyncLink {
  public:
    virtual ~IAdSyncLink() = default;
    virtual bool Connected() const = 0;
    virtual double DuckRatio() const = 0;
    virtual DuckMode GetDuckMode() const = 0;
    virtual void SendAd(const std::string& path) = 0;
    virtual void SendVolume(int volume) = 0;
    virtual void NotifyPlayState(bool playing) = 0;
    // Starts (or restarts) the link with the panel.
    virtual void Start() = 0;
    // The helper ends its ad; the music comes back up.
    virtual void StopAd() = 0;
};

// Stand-ins for parts a program run does not have (no GUI, no helper).
class NullPlayPanelView final : public IPlayPanelView {
  public:
    void ShowTitle(const std::string& /*title*/) override {}
    void ShowTime(const std::string& /*text*/) override {}
    void ShowProgress(int /*percent*/) override {}
    void ShowVolume(int /*volume*/) override {}
    void EnableProgress(bool /*enabled*/) override {}
    void ShowVolumeControls(bool /*shown*/) override {}
    void ShowPlayPause(bool /*shown*/) override {}
    void ShowPreviousNext(bool /*shown*/) override {}
    void ShowPlayModeButton(bool /*shown*/) override {}
    void SetPlayPauseImage(int /*state*/) override {}
    void SetPlayModeImage(int /*state*/) override {}
    void HideVideoWindow() override {}
    void MarkPlaying(ItemSource /*source*/, int64_t /*itemId*/) override {}
};

class NullPictureWindow final : public IPictureWindow {
  public:
    void ShowPicture(const std::string& /*path*/, int64_t /*durationSeconds*/) override {}
    void Hide() override {}
};

class NullAdSyncLink final : public IAdSyncLink {
  public:
    bool Connected() const override { return false; }
    double DuckRatio() const override { return 0.5; }
    DuckMode GetDuckMode() const override { return DuckMode::AdEnded; }
    void SendAd(const std::string& /*path*/) override {}
    void SendVolume(int /*volume*/) override {}
    void NotifyPlayState(bool /*playing*/) override {}
    void Start() override {}
    void StopAd() override {}
};

}  // namespace kova
