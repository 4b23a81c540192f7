// Wakewatch: keeps the terminal program running. No window, no log, no
// command line; settings are read once at start. It waits on the terminal's
// process, so a crash is answered at once, not at the next pass, and looks
// at its beat, so a frozen terminal is ended and started again.
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "platform/AppDir.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "watchdog/WatchSettings.h"
#include "watchdog/Watchdog.h"

int main() try {
    // Held for the life of the process; the kernel drops it when we die.
    kova::NamedLock lock("Wakewatch");
    switch (lock.Acquire()) {
        case kova::LockResult::Acquired:
            break;
        case kova::LockResult::Busy:
            return 0;  // this folder's watchdog runs already
        case kova::LockResult::CannotOpen:
            std::cerr << "Wakewatch: cannot open the lock " << lock.Path() << ": " << lock.Error()
                      << "\n";
            return 1;
    }
    const std::string& programFolder = kova::GetAppDir();
    boost::thread loop([programFolder] {
        const kova::WatchSettings settings = kova::ReadWatchSettings(programFolder + "Config.ini");
        if (!settings.open) {
            return;
        }
        // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, nothing sets it
        const kova::BeatLimits beat = kova::BeatLimitsFrom(std::getenv("KOVA_BEAT_TIMEOUT"));
        kova::Watchdog watchdog(kova::SystemProcesses(), kova::MakeWatchList(programFolder), beat);
        const auto period = kova::WatchPeriod(settings);
        for (;;) {
            watchdog.Round(kova::SystemWatchWaits(), period);
        }
    });
    loop.join();
    // With the daemon switched off the process stays, idle, until ended.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(24));
    }
} catch (...) {
    // Nothing to report to: the watchdog has no window and no log.
    return 1;
}
