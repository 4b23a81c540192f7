#include "watchdog/Watchdog.h"

#include <algorithm>
#include <thread>

#include "platform/AppDir.h"
#include "platform/Files.h"

namespace kova {
namespace {

class SystemWaits final : public IWatchWaits {
  public:
    std::chrono::steady_clock::time_point Now() override {
        return std::chrono::steady_clock::now();
    }
    bool WaitForAnyExit(const std::vector<pid_t>& pids,
                        std::chrono::milliseconds timeout) override {
        return kova::WaitForAnyExit(pids, timeout);
    }
    void Sleep(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

std::vector<WatchedProgram> MakeWatchList(const std::string& programFolder) {
    return {{std::string("KOVAVIDEO") + kExeSuffix, programFolder}};
}

IWatchWaits& SystemWatchWaits() {
    static SystemWaits waits;
    return waits;
}

Watchdog::Watchdog(IProcessControl& processes, std::vector<WatchedProgram> watchList,
                   BeatLimits beatLimits)
    : m_processes(processes),
      m_watchList(std::move(watchList)),
      m_watches(m_watchList.size()),
      m_beatLimits(beatLimits) {}

bool Watchdog::EndIfFrozen(const WatchedProgram& program, Watch& watch,
                           const std::vector<pid_t>& pids,
                           std::chrono::steady_clock::time_point now) {
    const std::string beatPath = program.folder + kBeatFile;
    if (!watch.beat.Frozen(pids, ReadWholeFile(beatPath), now, m_beatLimits)) {
        return false;
    }
    // A stopped process never acts on SIGTERM: the stop ends in SIGKILL,
    // and only then is the single-instance lock free for the next start.
    m_processes.StopAllByPath(program.folder + program.name);
    // The watchdog has no log; the next terminal logs this note.
    WriteFileAtomic(beatPath, FormatFrozenNote(pids.front(), watch.beat.SilentSeconds(now)));
    return true;
}

int Watchdog::CheckOnce() {
    int started = 0;
    for (const auto& program : m_watchList) {
        const std::string path = program.folder + program.name;
        if (m_processes.IsRunningPath(path)) {
            continue;
        }
        // A failed start is tried again on the next pass.
        m_processes.Start(path, {}, program.folder);
        ++started;
    }
    return started;
}

void Watchdog::Round(IWatchWaits& waits, std::chrono::milliseconds period) {
    const auto now = waits.Now();
    auto roundEnd = now + period;
    std::vector<pid_t> running;
    for (size_t i = 0; i < m_watchList.size(); ++i) {
        const WatchedProgram& program = m_watchList[i];
        Watch& watch = m_watches[i];
        const std::string path = program.folder + program.name;
        const std::vector<pid_t> pids = m_processes.FindByPath(path);
        if (!pids.empty()) {
            if (EndIfFrozen(program, watch, pids, now)) {
                return;  // the next round starts it again
            }
            running.insert(running.end(), pids.begin(), pids.end());
            continue;
        }
        if (watch.lastStart && !watch.endCounted) {
            watch.endCounted = true;
            watch.quickEnds = now - *watch.lastStart < period ? watch.quickEnds + 1 : 0;
        }
        // One quick end may be a kill during start; two in a row are a loop.
        if (watch.quickEnds >= 2 && now < *watch.lastStart + period) {
            roundEnd = std::min(roundEnd, *watch.lastStart + period);
            continue;
        }
        watch.lastStart = now;
        watch.endCounted = false;
        const pid_t pid = m_processes.Start(path, {}, program.folder);
        if (pid > 0) {
            running.push_back(pid);
        } else {
            // Counts as a quick end: the next try waits for the next round.
            watch.endCounted = true;
            watch.quickEnds = std::max(watch.quickEnds + 1, 2);
        }
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(roundEnd - now);
    if (left.count() <= 0) {
        return;
    }
    if (running.empty()) {
        waits.Sleep(left);
        return;
    }
    // Waits on the running programs in slices, looking at their beats
    // between them.
    for (auto waited = std::chrono::milliseconds(0); waited < left;) {
        const auto slice = std::min(left - waited, m_beatLimits.CheckEvery());
        if (waits.WaitForAnyExit(running, slice)) {
            waits.Sleep(kRestartGrace);
            return;
        }
        waited += slice;
        const auto at = waits.Now();
        for (size_t i = 0; i < m_watchList.size(); ++i) {
            const WatchedProgram& program = m_watchList[i];
            const std::vector<pid_t> pids = m_processes.FindByPath(program.folder + program.name);
            if (!pids.empty() && EndIfFrozen(program, m_watches[i], pids, at)) {
                return;
            }
        }
    }
}

}  // namespace kova
