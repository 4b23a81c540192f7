#include "terminal/core/TerminalRuntime.h"

#include <filesystem>
#include <system_error>

#include "base/Log.h"
#include "base/Text.h"
#include "comm/HTTPTransact.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/Housekeeping.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"

namespace kova {

TerminalRuntime::TerminalRuntime(CKOVAData& hub, IProcessControl& processes,
                                 IClockSetter* clockSetter)
    : m_hub(hub),
      m_processes(processes),
      m_clockSetter(clockSetter != nullptr ? *clockSetter : SystemClockSetter()),
      m_heartbeat(hub),
      m_health(hub, processes) {}

TerminalRuntime::~TerminalRuntime() {
    StopAndJoin();
}

void TerminalRuntime::Start(IMessageTarget& target, Hooks hooks) {
    if (m_started.exchange(true)) {
        return;
    }
    m_target = &target;
    m_hooks = std::move(hooks);
    // The first item needs only what the window has read already (the plan,
    // the settings with the cache folder and the volume): the ticks start at
    // once, and the rest of the start-up runs beside the first sound.
    m_workers.Start([this] { RunTicks(); });
    // The first item's report goes on disk as soon as it is filed.
    m_hub.SendReportsAsFiled();
    m_workers.Start([this] { m_hub.Reports().RunFiler(m_workers); });
    m_workers.Start([this] { RunStartUp(); });
    // Technicians see the terminal from its first second.
    m_workers.Start([this] { m_health.Run(m_workers); });
}

void TerminalRuntime::RunStartUp() {
    if (!m_workers.SleepFor(kStartDelay)) {
        return;
    }
    m_workers.Start([this] {
        ReplaceUpdateEXE(m_hub.AppDir(), m_processes,
                         [this](std::chrono::milliseconds d) { return m_workers.SleepFor(d); });
    });
    m_workers.Start([this] { RunDownloads(); });
    m_workers.Start([this] { m_heartbeat.Run(m_workers); });
    m_workers.Start([this] { m_hub.Reports().RunDelivery(m_workers); });

    const InitResult r = m_hub.Init();
    if (m_hooks.initEnded) {
        m_hooks.initEnded();
    }
    const Json::Value config = m_hub.GetConfig();
    const SleepFn sleep = [this](std::chrono::milliseconds ms) { m_workers.SleepFor(ms); };
    m_workers.Start([this, config, sleep] {
        RunDaemonKeeper(config, m_hub.AppDir(), m_processes, m_updating, sleep, &m_stop);
    });
    m_workers.Start([this, config, sleep] {
        RunPlayerKiller(config, m_processes, m_updating, sleep, &m_stop);
    });
    if (r != InitResult::Unreachable) {
        if (r != InitResult::NotEnrolled) {
            if (m_hooks.hideWindow) {
                m_hooks.hideWindow();
            }
            if (m_hub.LastVersion(false)) {
                m_target->Send({msg::kDoModal, ToWParam(DialogKind::Update), 0, {}});
            }
            m_hub.GetPlan(r);
        } else {
            m_target->Send({msg::kDoModal, ToWParam(DialogKind::Enrol), 0, {}});
        }
    }
    UpdateSYSTime(m_hub.ServiceTimeMs(), m_clockSetter, &m_hub.Clock());
    m_target->Post({msg::kUpdateName, 0, 0, {}});
}

void TerminalRuntime::RunTicks() {
    // A window with a loop of its own ticks itself: twice a second, a wake-up
    // of this thread is most of what a tick costs the machine.
    if (m_target->PostEvery({msg::kTick, 0, 0, {}}, kTickPause)) {
        return;
    }
    while (!m_workers.StopRequested()) {
        {
            const std::lock_guard lock(m_tickMutex);
            m_tickOutstanding = true;
        }
        m_target->Post({msg::kTick, 0, 0, {}});
        // The pause runs while the window handles the tick: one wake-up per
        // tick, and a step far shorter than the pause costs no drift. A step
        // that takes longer holds the next tick back.
        m_workers.SleepFor(kTickPause);
        std::unique_lock lock(m_tickMutex);
        m_tickDone.wait(lock, [this] { return !m_tickOutstanding || m_stop; });
    }
}

void TerminalRuntime::TickDone() {
    {
        const std::lock_guard lock(m_tickMutex);
        m_tickOutstanding = false;
    }
    m_tickDone.notify_all();
}

void TerminalRuntime::RunDownloads() {
    while (m_workers.SleepFor(kDownloadPause)) {
        m_hub.DownloadStep();
        // An empty queue is not polled: the worker sleeps until an entry comes.
        m_hub.WaitForDownLoad([this] { return m_stop.load(); });
    }
}

void TerminalRuntime::StartCleaners() {
    m_workers.Start([this] { ClearLogThread(m_hub.AppDir() + "log", m_hub.Clock()); });
    m_workers.Start([this] { ClearOldMusicThread(m_hub); });
}

void TerminalRuntime::FetchClientLogo(std::function<void(const std::string& path)> ready) {
    const std::string url = m_hub.Logo();
    const std::string name = UrlFileName(url);
    if (name.empty() || m_logoStarted.exchange(true)) {
        return;
    }
    const std::string path = m_hub.AppDir() + "ClientLogo/" + name;
    if (std::error_code ec; std::filesystem::exists(path, ec)) {
        ready(path);
        return;
    }
    m_workers.Start([this, url, path, ready = std::move(ready)] {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        HTTPTransact http(m_hub.Http());
        std::string object;
        if (http.OpenUrl(url, object) && http.DownLoadFileHttp_Music(object, path) == 200) {
            ready(path);
        } else {
            LOG(ERROR) << "CKOVADlg::OnEnrolled client logo download failed: " << url;
        }
    });
}

void TerminalRuntime::RequestStop() {
    {
        // Under the tick lock, so a tick worker between its check and its
        // wait cannot miss the stop.
        const std::lock_guard lock(m_tickMutex);
        m_stop = true;
    }
    m_tickDone.notify_all();
    m_hub.WakeDownLoadWaiter();
    m_workers.RequestStop();
}

void TerminalRuntime::StopAndJoin() {
    RequestStop();
    m_hub.CancelRequests();
    m_workers.StopAndJoin();
}

}  // namespace kova
