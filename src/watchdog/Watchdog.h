#pragma once
// The watchdog's work, apart from its process and thread: which programs to
// keep alive, one pass over the list, and the round that waits on them (its
// settings: WatchSettings.h).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "watchdog/Liveness.h"

namespace kova {

struct WatchedProgram {
    std::string name;    // executable file name
    std::string folder;  // its folder, also its working folder
};

// The one program the watchdog keeps alive: the terminal in programFolder.
std::vector<WatchedProgram> MakeWatchList(const std::string& programFolder);

// The time and the waits of a round; the real ones sleep in the kernel.
class IWatchWaits {
  public:
    virtual ~IWatchWaits() = default;
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // True when one of pids ended within timeout.
    virtual bool WaitForAnyExit(const std::vector<pid_t>& pids,
                                std::chrono::milliseconds timeout) = 0;
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

IWatchWaits& SystemWatchWaits();

class Watchdog {
  public:
    Watchdog(IProcessControl& processes, std::vector<WatchedProgram> watchList,
             BeatLimits beatLimits = {});

    // Starts every listed program of which no process runs from its own file
    // (by path: a program of the same name in another folder is not ours);
    // returns how many starts were tried.
    int CheckOnce();

    // One round of at most one period: starts what does not run, then waits
    // on what runs, so an end wakes the round within milliseconds and the
    // next round starts the program again at once. One that runs but has
    // stopped beating (Liveness.h) is ended, SIGKILL at the latest, so the
    // next round starts it again; a note in its beat file says why. A
    // program that keeps
    // dying (a second end in a row within a period of its start, or a start
    // that fails) is started once a period, never faster.
    void Round(IWatchWaits& waits, std::chrono::milliseconds period);

    // After an end, the time the round gives whoever ended the program on
    // purpose (the restart script) to start it again itself: a second start
    // of ours would only meet the single-instance lock.
    static constexpr std::chrono::milliseconds kRestartGrace{300};

  private:
    struct Watch {
        std::optional<std::chrono::steady_clock::time_point> lastStart;  // by us
        bool endCounted = true;  // the end of our last start was counted
        int quickEnds = 0;       // ends in a row within a period of their start
        BeatWatch beat;
    };

    // Ends program when its running pids stopped beating; true when it did.
    bool EndIfFrozen(const WatchedProgram& program, Watch& watch, const std::vector<pid_t>& pids,
                     std::chrono::steady_clock::time_point now);

    IProcessControl& m_processes;
    const std::vector<WatchedProgram> m_watchList;
    std::vector<Watch> m_watches;  // one per program of the list
    const BeatLimits m_beatLimits;
};

}  // namespace kova
