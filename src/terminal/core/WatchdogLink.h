#pragma once
// The terminal's side of its watchdog (watchdog/Liveness.h): the beat its
// play step writes, and the close on purpose that the watchdog must not undo.
#include <chrono>
#include <functional>
#include <string>

#include "platform/Process.h"

namespace kova {

// Writes this process's beat into the program folder. Made and called on the
// GUI thread only, from the play step: a beat proves that the step runs, not
// merely that the process exists.
class LivenessBeat {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Says at once that this terminal beats (count 0, the watchdog's start-up
    // allowance) and logs the note the watchdog left, should it have ended the
    // terminal before this one for being frozen.
    explicit LivenessBeat(std::string appDir, Clock now = {});
    // The play step ran: the count goes up in the file at most every kEvery.
    void Beat();

    // Well inside the watchdog's limit (a minute) however late a tick comes.
    static constexpr std::chrono::milliseconds kEvery{5000};

  private:
    void Write();

    const std::string m_path;
    const Clock m_now;
    long long m_count = 0;
    std::chrono::steady_clock::time_point m_written;
};

// The operator closed the terminal (its close button): this folder's watchdog
// is stopped so that it does not start the terminal again; the terminal's
// next start (a login, the menu) starts the watchdog again. Call once the
// daemon keeper has stopped, or it would start the watchdog again.
void LeaveClosed(const std::string& appDir, IProcessControl& processes);

}  // namespace kova
