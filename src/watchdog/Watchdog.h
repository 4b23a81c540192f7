#pragma once
// The watchdog's work, apart from its process and thread: which programs to
// keep alive, the settings it reads once, and one pass over the list.
#include <chrono>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace kova {

struct WatchedProgram {
    std::string name;    // executable file name
    std::string folder;  // its folder, also its working folder
};

struct WatchSettings {
    bool open = false;
    int64_t spacetimeSeconds = 0;
};

// "DaemonProcess" of the settings file; an absent, unreadable or malformed
// file or member keeps the default.
WatchSettings ReadWatchSettings(const std::string& configPath);

// Pause between passes; a pass without pause would spin a core, so at least
// one second.
std::chrono::milliseconds WatchPeriod(const WatchSettings& settings);

// The one program the watchdog keeps alive: the terminal in programFolder.
std::vector<WatchedProgram> MakeWatchList(const std::string& programFolder);

class Watchdog {
  public:
    Watchdog(IProcessControl& processes, std::vector<WatchedProgram> watchList);

    // Starts every listed program of which no process runs from its own file
    // (by path: a program of the same name in another folder is not ours);
    // returns how many starts were tried.
    int CheckOnce();

  private:
    IProcessControl& m_processes;
    const std::vector<WatchedProgram> m_watchList;
};

}  // namespace kova
