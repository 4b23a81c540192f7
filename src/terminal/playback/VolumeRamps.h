#pragma once
// The music's volume on its way between songs and around the ad-sync
// helper's ads: the seamless switch (a jump to the end of the song), the
// volume gradient (fade out before the end, fade in at the start) and the
// ducking while the helper plays an ad. The ramps own the ducking direction.
//
// Threads: every public call comes from the GUI thread, which never waits
// here. A ramp or a delay runs on a worker of the group it is given; the
// worker posts each step (1042) to the panel target, whose handler (OnStep)
// sets the engine on the GUI thread. Each ramp has a generation number: a
// step of an older ramp is dropped there, so a newer ramp takes over at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/MessageTarget.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/playback/PlayerHost.h"
#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class WorkerGroup;

class VolumeRamps {
  public:
    // Steps of a ducking ramp; a last step after them ends the ramp.
    static constexpr int kDuckSteps = 5;

    // What message 1042 carries: wParam the level (fade) or the step's
    // number (ducking); lParam the kind in its two lowest bits and the
    // ramp's generation above them.
    struct Step {
        enum class Kind : uint8_t {
            Duck = 0,
            Fade = 1,
            Settle = 2,    // the helper keeps the music down: apply the volume
            Announce = 3,  // the announced duck is due
        };
        Kind kind = Kind::Duck;
        int64_t value = 0;
        uint64_t generation = 0;
    };
    static Message Encode(const Step& step);
    static Step Decode(const Message& message);

    // How long the workers wait between steps; tests shorten them.
    struct Times {
        int fadeStepMs = 500;
        int duckStepMs = 1000;
        int duckSettleMs = 100;
        int announceMs = 1000;  // from the ad plan's announcement to the duck
    };
    // Every wait of a worker; false once the workers are to stop.
    using Sleeper = std::function<bool(std::chrono::milliseconds)>;

    VolumeRamps(IPlayerHost& host, IPlayerEngine& engine, IAdSyncLink& adSync,
                WorkerGroup& workers);
    VolumeRamps(const VolumeRamps&) = delete;
    VolumeRamps& operator=(const VolumeRamps&) = delete;

    void SetTarget(IMessageTarget* target) { m_target = target; }
    void SetTimes(const Times& times);
    // Replaces the workers' sleeps; set before the first ramp.
    void SetSleeper(Sleeper sleeper) { m_wait = std::move(sleeper); }

    // The operator's level to the helper and the engine; scaled while the
    // helper keeps the music ducked.
    void ApplyVolume();
    // A music item opened: it fades in when the gradient is on.
    void MusicStarted();
    // A music item's position moved (ms): the seamless switch jumps to the
    // end, the gradient fades out. True when it jumped.
    bool MusicPosition(int64_t timeMs, int64_t lengthMs);
    // Message 1040: wParam 1 ducks down; else the helper's mode decides.
    void OnDuck(int64_t wParam);
    // The ad plan announced the helper's ad: an Announce step comes after
    // the announcement time. False when one is already on its way.
    bool Announce();
    // An Announce step arrived; false for a stale one.
    bool TakeAnnouncement(const Step& step);
    // Message 1042 on the GUI thread (not Announce, which the caller takes).
    void OnStep(const Message& message);

    DuckDirection GetDuckDirection() const { return m_duckDirection; }
    // The music moves or will: the ad plan announces nothing meanwhile.
    bool DuckMoving() const { return m_duckDirection != DuckDirection::None || m_announcing; }
    // How many volume fades have started so far.
    uint64_t FadesStarted() const { return m_fadeGeneration; }

  private:
    void GradientCheck(int64_t remainingSeconds);
    void StartFade(int direction);
    void StartDuck();
    // Posts one step; false once the ramp should end.
    bool Post(const Step& step);
    bool Wait(int ms) const { return m_wait(std::chrono::milliseconds(ms)); }

    IPlayerHost& m_host;
    IPlayerEngine& m_engine;
    IAdSyncLink& m_adSync;
    WorkerGroup& m_workers;
    std::atomic<IMessageTarget*> m_target{nullptr};
    Sleeper m_wait;

    // Armed fade direction: 0 none, 1 in, 2 out; the worker clears it.
    std::atomic<int> m_gradientDirection{0};
    std::atomic<uint64_t> m_fadeGeneration{0};
    // The item and direction of the last fade started: one per item and way.
    uint64_t m_fadeItem = 0;
    int m_fadeWay = 0;
    std::atomic<uint64_t> m_duckGeneration{0};
    std::atomic<DuckDirection> m_duckDirection{DuckDirection::None};
    std::atomic<bool> m_announcing{false};
    std::atomic<uint64_t> m_announceGeneration{0};

    std::atomic<int> m_fadeStepMs{500};
    std::atomic<int> m_duckStepMs{1000};
    std::atomic<int> m_duckSettleMs{100};
    std::atomic<int> m_announceMs{1000};
};

}  // namespace kova
