#pragma once
// The service's commands for two companion programs: the remote-control
// client ("FH/Farhand") and the voice-call client ("Voxlink/Voxlink"). Each
// command is acknowledged to the service first, as every play command is.
// Called on the heartbeat thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/CKOVAData.h"

namespace kova {

class IProcessControl;

// Our companion programs in the program folder appDir (with trailing "/"):
// watchdog, ad-sync helper, remote-control and voice-call clients. They are
// stopped by path, never by name, and all of them before an update.
std::string FarhandPath(const std::string& appDir);
std::string VoxlinkPath(const std::string& appDir);
std::vector<std::string> CompanionPrograms(const std::string& appDir);

// When "Farhand" is on in the configuration: the running client is stopped
// and started again with "<command>-<terminal id>" as its one argument.
void StartFarhand(CKOVAData& hub, IProcessControl& processes, const std::string& command);
void StopFarhand(CKOVAData& hub, IProcessControl& processes);

// A voice call: the service hands out a channel, the client is started with
// it in "Voxlink/Voxlink.ini" and the music pauses (message 1050, lParam 2);
// closing writes "close" to "Voxlink/Voxlink_close.ini", which the client
// watches, and the music resumes (1050, lParam 1).
class CVoxlink {
  public:
    CVoxlink(CKOVAData& hub, IProcessControl& processes) : m_hub(hub), m_processes(processes) {}
    void Open();
    void Close();
    bool CallActive() const { return m_callActive; }

  private:
    CKOVAData& m_hub;
    IProcessControl& m_processes;
    std::atomic<bool> m_callActive{false};
    std::atomic<bool> m_callOpening{false};
};

// The play commands of the service carried out on this machine.
class HubRemoteActions final : public IRemoteActions {
  public:
    HubRemoteActions(CKOVAData& hub, IProcessControl& processes)
        : m_hub(hub), m_processes(processes), m_voxlink(hub, processes) {}
    void FetchPushList(int64_t terminalId) override;
    void StartFarhand(const std::string& command) override;
    void StopFarhand() override;
    void OpenVoxlink() override { m_voxlink.Open(); }
    void CloseVoxlink() override { m_voxlink.Close(); }
    const CVoxlink& Voxlink() const { return m_voxlink; }

  private:
    CKOVAData& m_hub;
    IProcessControl& m_processes;
    CVoxlink m_voxlink;
};

}  // namespace kova
