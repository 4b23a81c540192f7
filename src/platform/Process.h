#pragma once
// Finding, stopping and starting programs by executable name. Behind an
// interface so callers can be tested with a fake.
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

    // Starts program detached in its own session with workDir as current
    // folder; args are passed as argv, never through a shell. Returns the pid,
    // or -1 when it could not be started.
    virtual pid_t Start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workDir) = 0;
};

// This process's id.
pid_t CurrentPid();

// The real processes of this machine.
IProcessControl& SystemProcesses();

// How long StopFirst/StopAll wait after SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kStopGrace{3000};

}  // namespace kova
