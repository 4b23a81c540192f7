#pragma once
// What the player reaches of the terminal around it: the operator's volume,
// the status report it publishes to, the settings it reads, the clock and
// the main window. The hub implements both interfaces in one adapter; tests
// may use the hub's or their own.
//
// Every call is safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/model/TerminalSettings.h"

namespace kova {

class IPlayerHost {
  public:
    virtual ~IPlayerHost() = default;

    // The operator's level, 0..100.
    virtual int Volume() const = 0;
    virtual void SetVolume(int volume) = 0;
    // What the status report shows of the player. The player owns these
    // values and publishes each change here.
    virtual void PublishPlayState(PlayState state) = 0;
    virtual void PublishOnlinePlays(int count) = 0;
    // The now-playing record of the status report.
    virtual void SetPlayingSong(const std::string& title, const std::string& positionText,
                                bool online) = 0;
    virtual void SetPlayingPosition(const std::string& positionText) = 0;

    virtual int64_t TerminalId() const = 0;
    virtual PlayMode GetPlayMode() const = 0;
    // Keeps the mode in the status and the configuration.
    virtual void SetPlayMode(PlayMode mode) = 0;
    virtual std::string AudioDevice() const = 0;
    // The settings record in force; a new document publishes a new one.
    virtual std::shared_ptr<const TerminalSettings> Settings() const = 0;
    virtual const std::vector<std::string>& MediaExtensions() const = 0;
    virtual const std::vector<std::string>& PictureExtensions() const = 0;

    virtual int64_t NowSeconds() const = 0;
    virtual int64_t NowMs() const = 0;
    // A count that changes whenever something new may play: a plan, a
    // pushed item, a finished download.
    virtual uint64_t NewMediaCount() const = 0;
    // A cached file the engine could not play: dropped (once) so that it is
    // fetched again.
    virtual void DiscardUnplayable(const std::string& path) = 0;
    // To the main window, queued: the player never waits for it.
    virtual void PostMessage(const Message& message) = 0;

    // For the health snapshot, once per step: the current (or last) item and
    // the failures in a row with the end of their wait (ms, 0: none).
    virtual void PublishItem(ItemSource /*source*/, int64_t /*itemId*/, int /*failuresInARow*/,
                             int64_t /*waitUntilMs*/) {}
    // An item really played, or counted as failed.
    virtual void CountItem(ItemSource /*source*/, bool /*played*/) {}
};

// What the ad-sync link reads of the terminal around it.
class IAdSyncHost {
  public:
    virtual ~IAdSyncHost() = default;
    // The "AdMusicSyncPlay" setting: whether the helper is wanted and, when a
    // number, the music's level while it is ducked.
    struct AdSyncSetting {
        bool open = false;
        std::optional<double> scale;
    };
    // None while "open" or "scale" is missing: the last answer stands.
    virtual std::optional<AdSyncSetting> ReadAdSyncSetting() const = 0;
    virtual std::string AudioDevice() const = 0;
};

}  // namespace kova
