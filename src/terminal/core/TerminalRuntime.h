#pragma once
// The running terminal without its window: the start-up sequence and every
// background worker, all in one worker group. The window hands over its
// message target and the little it must do itself; StopAndJoin ends it all
// without the window serving events meanwhile, since no worker waits for the
// window once a stop was asked.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "base/WorkerGroup.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Process.h"
#include "terminal/core/Health.h"
#include "terminal/core/Heartbeat.h"

namespace kova {

class CKOVAData;

class TerminalRuntime {
  public:
    struct Hooks {
        // An enrolled terminal starts in the tray. Runs on a worker: it may
        // only queue work for the window.
        std::function<void()> hideWindow;
        // Init with the service is over (whatever its result): the ad
        // clock starts again. Runs on a worker, like hideWindow.
        std::function<void()> initEnded;
    };

    // clockSetter: null for the machine's (which KOVA_CLOCK_SET=0 disables).
    TerminalRuntime(CKOVAData& hub, IProcessControl& processes,
                    IClockSetter* clockSetter = nullptr);
    ~TerminalRuntime();
    TerminalRuntime(const TerminalRuntime&) = delete;
    TerminalRuntime& operator=(const TerminalRuntime&) = delete;

    // Starts the tick at once and runs the rest of the start-up beside it on
    // a worker: the updater swap, the download queue, the heartbeat, init
    // with the service, the watchdog keeper, the player killer, the
    // enrolment or update prompt and the clock. Once.
    void Start(IMessageTarget& target, Hooks hooks);
    // The handler of the tick (1026) calls this when its step is done; the
    // next tick is posted only then, so at most one is ever queued. A target
    // that repeats the tick itself (PostEvery) keeps to that on its own.
    void TickDone();

    // The cleaners of old logs and of cache files no list needs.
    void StartCleaners();
    // Fetches the shop's logo (the hub's "logo" URL) once per run into
    // "ClientLogo/". ready gets the file: at once when it is already there,
    // else later on a worker.
    void FetchClientLogo(std::function<void(const std::string& path)> ready);

    // An update is under way: the watchdog keeper and the player killer leave.
    void SetUpdating() { m_updating = true; }
    bool Updating() const { return m_updating; }

    // Asks every worker to leave and waits for them. A worker may be waiting
    // in a send to the target: the target must let it go (a closed window's
    // target answers at once). The runtime stays stopped.
    void StopAndJoin();
    WorkerGroup& Workers() { return m_workers; }

    static constexpr std::chrono::milliseconds kStartDelay{1000};
    static constexpr std::chrono::milliseconds kTickPause{500};
    static constexpr std::chrono::milliseconds kDownloadPause{1000};

  private:
    void RunStartUp();
    void RunTicks();
    void RunDownloads();
    void RequestStop();

    CKOVAData& m_hub;
    IProcessControl& m_processes;
    IClockSetter& m_clockSetter;
    IMessageTarget* m_target = nullptr;  // set once by Start, before any worker
    Hooks m_hooks;
    Heartbeat m_heartbeat;
    HealthPublisher m_health;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_updating{false};
    std::atomic<bool> m_logoStarted{false};

    // Follows the group's stop, for the loops that take a flag.
    std::atomic<bool> m_stop{false};
    std::mutex m_tickMutex;
    std::condition_variable m_tickDone;
    bool m_tickOutstanding = false;  // under m_tickMutex

    // Last member: destroyed first, so no worker outlives what it uses.
    WorkerGroup m_workers{"TerminalRuntime"};
};

}  // namespace kova
