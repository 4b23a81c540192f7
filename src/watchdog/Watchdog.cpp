#include "watchdog/Watchdog.h"

#include "platform/AppDir.h"

namespace kova {

std::vector<WatchedProgram> MakeWatchList(const std::string& programFolder) {
    return {{std::string("KOVAVIDEO") + kExeSuffix, programFolder}};
}

Watchdog::Watchdog(IProcessControl& processes, std::vector<WatchedProgram> watchList)
    : m_processes(processes), m_watchList(std::move(watchList)) {}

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

}  // namespace kova
