#pragma once
// The watchdog's work, apart from its process and thread: which programs to
// keep alive and one pass over the list (its settings: WatchSettings.h).
#include <string>
#include <vector>

#include "platform/Process.h"

namespace kova {

struct WatchedProgram {
    std::string name;    // executable file name
    std::string folder;  // its folder, also its working folder
};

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
