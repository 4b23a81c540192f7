#pragma once
// What the player reaches of the terminal around it: the state it shares
// with the main window, the status report and the schedule objects, the
// settings it reads and the clock. The hub implements both interfaces in one
// adapter; tests may use the hub's or their own.
//
// Every call is safe from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageTarget.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/model/TerminalSettings.h"

namespace kova {

class IPlayerHost {
  public:
    virtual ~IPlayerHost() = default;

    virtual PlayState GetPlayState() const = 0;
    virtual void SetPlayState(PlayState state) = 0;
    // The operator's level, 0..100.
    virtual int Volume() const = 0;
    virtual void SetVolume(int volume) = 0;
    // Seconds since 1970; the ad plan's timed ads count from it.
    virtual int64_t LastAdEndTime() const = 0;
    virtual void SetLastAdEndTime(int64_t seconds) = 0;
    // Counts one item played from the network; returns the count before.
    virtual int CountOnlinePlay() = 0;
    // The now-playing record of the status report.
    virtual void SetPlayingSong(const std::string& title, const std::string& positionText,
                                bool online) = 0;
    virtual void SetPlayingPosition(const std::string& positionText) = 0;

    virtual int64_t TerminalId() const = 0;
    // 1 ORDER, 2 RAND, 3 SINGLE.
    virtual int PlayMode() const = 0;
    // Keeps the mode in the status and the configuration.
    virtual void SetPlayMode(int mode) = 0;
    virtual std::string AudioDevice() const = 0;
    // The settings record in force; a new document publishes a new one.
    virtual std::shared_ptr<const TerminalSettings> Settings() const = 0;
    virtual const std::vector<std::string>& MediaExtensions() const = 0;
    virtual const std::vector<std::string>& PictureExtensions() const = 0;

    // Ducking as the ad plan sees it: 0 still, 1 fading down, 2 fading up.
    // Its pre-announcement waits while the music moves.
    virtual int DuckDirection() const = 0;
    virtual void SetDuckDirection(int direction) = 0;

    virtual int64_t NowSeconds() const = 0;
    // To the main window; returns its handler's result.
    virtual int64_t SendMessage(const Message& message) = 0;
};

// The ad-sync link's share: the ducking state that the ad plan reads.
class IAdSyncHost {
  public:
    virtual ~IAdSyncHost() = default;
    // Reads the ad-sync setting; true when the helper is wanted. Without the
    // setting the last answer stands.
    virtual bool ReadAdSyncWanted() = 0;
    virtual void SetAdSyncConnected(bool connected) = 0;
    virtual bool AdSyncConnected() const = 0;
    virtual double DuckRatio() const = 0;
    // 0 the helper plays an ad, 1 music stays ducked, 3 the ad ended.
    virtual int DuckMode() const = 0;
    virtual void SetDuckMode(int mode) = 0;
    virtual std::string AudioDevice() const = 0;
};

}  // namespace kova
