#pragma once
// Small jobs that keep an unattended machine in shape: old logs and unused
// cache files go, the clock follows the service, the watchdog keeps running,
// competing players are stopped and a new updater is swapped in. Every outside
// effect (time, disk figures, processes, clock setting) comes in through a
// parameter so tests need neither gigabytes nor real processes.
#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "terminal/core/MediaCache.h"

namespace kova {

class CKOVAData;

// Date (YYYYMMDD) between the first "_" and the last "-" of a log file name;
// nullopt when the marks are missing, out of order or the date is not valid.
std::optional<std::chrono::sys_days> LogFileDate(const std::string& name);

// Deletes log files written more than kLogKeepDays days before today (local
// date of clock). Names without a date stay. Returns how many were deleted.
int ClearLogThread(const std::string& logFolder, const IClock& clock);
inline constexpr int kLogKeepDays = 2;

// The same for the hub's media folder, limit and lists.
int ClearOldMusicThread(CKOVAData& hub, const DiskSource& disk = RealDiskSource());

// Sets the machine's clock to the service time (ms since 1970); 0 means none
// was received. A refusal is logged and ignored. With clock, a machine already
// within kClockTolerance of the service is left alone: setting whole seconds
// would only step a right clock backwards.
void UpdateSYSTime(int64_t serviceTimeMs, IClockSetter& setter, const IClock* clock = nullptr);
inline constexpr int64_t kClockToleranceMs = 2000;
// A service time before 2020 is a fault of the sender (seconds sent as
// milliseconds, say), never a reason to move the clock back decades.
inline constexpr int64_t kEarliestServiceTimeMs = 1577836800000;

// Puts "UpdateNew" in place of "Update" in appDir (with trailing "/") when a
// new updater waits there, stopping this folder's own updater first (by path:
// a program of that name elsewhere is not ours). Never while an install holds
// the updating lock: the updater may be restarting us part-way through. Such
// an install is given kUpdateLockWait to finish, in steps of wait (which
// returns false once the program shuts down; empty: no waiting), else the
// swap is left for the next start. Returns true when the swap happened.
using WaitFn = std::function<bool(std::chrono::milliseconds)>;
bool ReplaceUpdateEXE(const std::string& appDir, IProcessControl& procs, const WaitFn& wait = {});
inline constexpr std::chrono::milliseconds kUpdateLockWait{30000};
inline constexpr std::chrono::milliseconds kUpdateLockPoll{500};

// Sleeps in the loops below; tests pass one that only counts.
using SleepFn = std::function<void(std::chrono::milliseconds)>;
// A real sleep that wakes early once flag is set.
SleepFn SleepUnless(const std::atomic<bool>& flag);

// Keeps this folder's "Wakewatch" (found by path) running while "DaemonProcess"/"open" is on,
// until stop (the program's shutdown) is set; checks at the watchdog's own period
// (watchdog/WatchSettings.h). While updating is set the watchdog stays stopped; once this
// folder's updater has ended, or has started the watchdog again, with this terminal still
// running, the update installed nothing: updating is cleared and the watchdog kept again.
// An updater not seen within kUpdaterStartWait never started.
void RunDaemonKeeper(const Json::Value& config, const std::string& appDir, IProcessControl& procs,
                     std::atomic<bool>& updating, const SleepFn& sleep,
                     const std::atomic<bool>* stop = nullptr);
inline constexpr std::chrono::milliseconds kUpdateCheck{1000};
inline constexpr std::chrono::milliseconds kUpdaterStartWait{60000};

// Every five minutes stops the programs named in "player" while
// "killerotherplayer" is on and updating is not set, until stop is set.
void RunPlayerKiller(const Json::Value& config, IProcessControl& procs,
                     const std::atomic<bool>& updating, const SleepFn& sleep,
                     const std::atomic<bool>* stop = nullptr);

inline constexpr std::chrono::milliseconds kPlayerKillerPeriod{300000};

}  // namespace kova
