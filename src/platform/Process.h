#pragma once
// Finding, stopping and starting programs. Our own programs (terminal,
// updater, watchdog, helpers) are found by the path of their executable, so a
// program of the same name elsewhere on the machine is never taken for one of
// ours; foreign programs are found by executable name. Behind an interface so
// callers can be tested with a fake.
#include <sys/types.h>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class NameMatch { CaseSensitive, IgnoreCase };

class IProcessControl {
  public:
    virtual ~IProcessControl() = default;

    // Running processes whose executable file name equals name.
    virtual std::vector<pid_t> Find(std::string_view name, NameMatch match) = 0;
    bool IsRunning(std::string_view name, NameMatch match) { return !Find(name, match).empty(); }

    // Stops the first match (case-sensitive name) or every match: SIGTERM, a
    // bounded wait, then SIGKILL. Returns how many processes were stopped.
    virtual int StopFirst(std::string_view name) = 0;
    virtual int StopAll(std::string_view name) = 0;

    // Running processes whose executable is the file at path (symbolic links
    // resolved; a file replaced since it was started still counts). For a
    // script, whose executable is the interpreter, the script file counts.
    virtual std::vector<pid_t> FindByPath(const std::string& path) = 0;
    bool IsRunningPath(const std::string& path) { return !FindByPath(path).empty(); }
    // Stops every process FindByPath finds, as StopAll does.
    virtual int StopAllByPath(const std::string& path) = 0;

    // Starts program detached in its own session with workDir as current
    // folder; args are passed as argv, never through a shell. Returns the pid,
    // or -1 when it could not be started. Once it ends it is reaped, so it
    // leaves no zombie.
    virtual pid_t Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir) = 0;
};

// This process's id.
pid_t CurrentPid();

// Waits until one of pids has ended or timeout has passed; true when one has
// ended (or was gone already). Sleeps in poll() on the processes' pidfds, so
// an end is seen within milliseconds; any process, not only our children.
// Where the kernel gives no pidfd it sleeps out the timeout and looks then.
bool WaitForAnyExit(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout);

// The real processes of this machine.
IProcessControl& SystemProcesses();

// Name of the lock (see NamedLock) an updater holds while it installs into
// appDir: the terminal must not stop that updater then. One per program
// folder, so an install elsewhere on the machine does not count.
std::string UpdatingLockName(const std::string& appDir);

// How long StopFirst/StopAll wait after SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kStopGrace{3000};

}  // namespace kova
