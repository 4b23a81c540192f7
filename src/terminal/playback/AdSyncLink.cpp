#include "terminal/playback/AdSyncLink.h"

#include <json/json.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Process.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/PlayerController.h"

namespace kova {

namespace {

// Command 1 means "play this ad" when sent and "taken or not taken" when received; the direction
// decides which meaning applies.
constexpr int kCmdAd = 1;
constexpr int kCmdResumed = 2;
constexpr int kCmdPaused = 3;
constexpr int kCmdStopAd = 4;
constexpr int kCmdTaken = 1;
constexpr int kCmdDuckMode = 5;
constexpr int kCmdVolume = 6;

// A JSON string literal, so a path or device name holding quotes or
// backslashes arrives as it is.
std::string Quoted(const std::string& text) {
    // Builds the literal through the JSON library, so quotes and backslashes in the text are
    // escaped and not cut into the message.
    return CompactJson(Json::Value(text));
}

}  // namespace

AdSyncLink::AdSyncLink(IAdSyncHost& host, IProcessControl& processes, std::string program,
                       uint16_t port)
    : m_host(host), m_processes(processes), m_program(std::move(program)), m_port(port) {}

AdSyncLink::~AdSyncLink() {
    Stop();
}

void AdSyncLink::Attach(PlayerController* controller, IMessageTarget* panel) {
    m_controller = controller;
    m_panel = panel;
}

bool AdSyncLink::Connected() const {
    return m_connected;
}

double AdSyncLink::DuckRatio() const {
    return m_duckRatio;
}

DuckMode AdSyncLink::GetDuckMode() const {
    return m_duckMode;
}

std::string AdSyncLink::AdMessage(const std::string& path, const std::string& audioDevice) {
    return "{\"cmd\":" + std::to_string(kCmdAd) + ",\"data\":" + Quoted(path) +
           ",\"audiodev\":" + Quoted(audioDevice) + "}";
}

std::string AdSyncLink::CommandMessage(int cmd) {
    return "{\"cmd\":" + std::to_string(cmd) + "}";
}

std::string AdSyncLink::VolumeMessage(int volume) {
    // Built by plain concatenation: volume 7 gives {"cmd":6,"data":7}.
    return "{\"cmd\":" + std::to_string(kCmdVolume) + ",\"data\":" + std::to_string(volume) + "}";
}

// --- starting and stopping ---------------------------------------------------------------

void AdSyncLink::Start() {
    const std::lock_guard<std::mutex> lock(m_workerMutex);
    // Once Stop has begun, Start does nothing, so no new worker can appear while Stop is joining.
    if (m_stopping) {
        return;
    }
    if (const auto setting = m_host.ReadAdSyncSetting()) {
        m_wanted = setting->open;
        if (setting->scale) {
            m_duckRatio = *setting->scale;
        }
    }
    // Each Start resets the duck state to "ad ended", whatever the helper reported before.
    m_duckMode = DuckMode::AdEnded;
    // When a worker already exists, Start only re-syncs m_connected with the real link and never
    // starts a second thread.
    if (m_worker.joinable()) {
        // The setting says "wanted", not "connected": a lost or still
        // pending link must not count as connected again.
        m_connected = m_live.load();
        return;
    }
    if (!m_wanted) {
        return;
    }
    m_connected = false;
    m_worker = std::thread([this] { Serve(); });
}

void AdSyncLink::Stop() {
    // Shutting down the listener and the connection unblocks Accept and Receive in the worker,
    // which would otherwise keep join waiting.
    m_stopping = true;
    m_listener.Shutdown();
    {
        const std::lock_guard<std::mutex> lock(m_sendMutex);
        if (m_conn) {
            m_conn->Shutdown();
        }
    }
    std::thread worker;
    {
        const std::lock_guard<std::mutex> lock(m_workerMutex);
        worker = std::move(m_worker);
    }
    if (worker.joinable()) {
        worker.join();
    }
}

void AdSyncLink::Serve() {
    std::string error;
    // When listening fails, the helper is never started and m_connected stays false.
    if (!m_listener.Listen(m_port, &error)) {
        LOG(ERROR) << "AdSyncLink cannot listen on 127.0.0.1:" << m_port << " (" << error
                   << "); ads play on this terminal";
        return;
    }
    LOG(INFO) << "AdSyncLink listening on 127.0.0.1:" << m_listener.Port();
    const std::string dir = std::filesystem::path(m_program).parent_path().string();
    const pid_t helper = m_processes.Start(m_program, {}, dir);
    // A failed start leaves helper negative. FromHelper then rejects every connection, and the
    // loop waits until Stop or until Accept fails.
    if (helper < 0) {
        LOG(WARNING) << "AdSyncLink cannot start " << m_program;
    }
    // Only the helper we started may take the link: any other program on
    // this machine would get the ads and the volume, and silence our ads.
    std::shared_ptr<TcpConnection> conn;
    while (!m_stopping && !conn) {
        std::shared_ptr<TcpConnection> next = m_listener.Accept();
        // A null result from Accept, as when Stop shuts the listener, ends the wait.
        if (!next) {
            break;
        }
        if (FromHelper(*next, helper)) {
            conn = std::move(next);
        }
    }
    // One client only: nobody else may queue up on the port.
    m_listener.Shutdown();
    if (!conn) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_sendMutex);
        // m_stopping is checked under the same mutex Stop uses to shut m_conn. Either Stop sees
        // the new connection and shuts it, or this thread sees the stop and returns, so Receive
        // can never block after Stop has run.
        if (m_stopping) {
            return;
        }
        m_conn = conn;
    }
    m_live = true;
    m_connected = true;
    LOG(INFO) << "AdSyncLink helper connected";
    while (!m_stopping) {
        const std::string block = conn->Receive(kBlockSize);
        // An empty block means the connection closed or was shut down, either by Stop or by a
        // failed send.
        if (block.empty()) {
            break;
        }
        OnBlock(block);
    }
    if (!m_stopping) {
        LOG(WARNING) << "AdSyncLink helper connection lost; ads play on this terminal";
    }
    Lost();
}

bool AdSyncLink::FromHelper(const TcpConnection& conn, pid_t helper) {
    const std::vector<pid_t> peers = PeerPids(conn);
    // Accepts the connection only if the helper's pid is among the peer processes found for it.
    if (helper > 0 && std::find(peers.begin(), peers.end(), helper) != peers.end()) {
        return true;
    }
    std::string who = peers.empty() ? "an unknown process" : "pid ";
    for (size_t i = 0; i < peers.size(); ++i) {
        who += (i == 0 ? "" : ",") + std::to_string(peers[i]);
    }
    LOG(WARNING) << "AdSyncLink closed a connection from " << who
                 << ": only the helper it started (pid " << helper << ") may connect";
    return false;
}

void AdSyncLink::Lost() {
    m_live = false;
    m_connected = false;
}

// --- what the helper says ------------------------------------------------------------------

AdSyncLink::Heard AdSyncLink::ReadBlock(std::string_view block) {
    Json::Value doc;
    int cmd = 0;
    // Text that is not JSON, or a message without an integer "cmd", is reported as unreadable.
    // Other unknown commands, or a bad "data" field, return an empty Heard.
    if (!ParseJson(block, doc) || !GetInt(doc, "cmd", cmd)) {
        return {Heard::What::kUnreadable, 0};
    }
    if (cmd == kCmdTaken) {
        bool taken = false;
        if (!GetBool(doc, "data", taken)) {
            return {};
        }
        return {taken ? Heard::What::kTaken : Heard::What::kNotTaken, 0};
    }
    if (cmd == kCmdDuckMode) {
        int mode = 0;
        if (!GetInt(doc, "data", mode)) {
            return {};
        }
        return {Heard::What::kDuckMode, mode};
    }
    return {};
}

void AdSyncLink::OnBlock(std::string_view block) {
    const Heard heard = ReadBlock(block);
    // The controller pointer is read once, so the check and the call in each case use the same
    // pointer.
    PlayerController* controller = m_controller;
    switch (heard.what) {
        case Heard::What::kUnreadable:
            LOG(WARNING) << "AdSyncLink ignored a message of " << block.size() << " bytes";
            break;
        case Heard::What::kNothing:
            break;
        case Heard::What::kTaken:
            if (controller != nullptr) {
                controller->ClearAdDelegation();
            }
            break;
        case Heard::What::kNotTaken:
            m_duckMode = DuckMode::AdEnded;
            break;
        case Heard::What::kDuckMode: {
            // The helper's number is cast into DuckMode without any range check.
            const auto mode = static_cast<DuckMode>(heard.mode);  // the helper's number
            m_duckMode = mode;
            // The controller is told only when an ad has ended; every mode is passed on to the
            // panel.
            if (mode == DuckMode::AdEnded && controller != nullptr) {
                controller->AdSyncAdEnded();
            }
            TellPanel(mode);
            break;
        }
    }
}

void AdSyncLink::TellPanel(DuckMode mode) {
    if (IMessageTarget* panel = m_panel; panel != nullptr) {
        panel->Post(Message{msg::kDuck, 0, ToInt(mode), {}});
    }
}

// --- what the terminal says ----------------------------------------------------------------

void AdSyncLink::SendText(const std::string& text) {
    std::shared_ptr<TcpConnection> conn;
    {
        const std::lock_guard<std::mutex> lock(m_sendMutex);
        // A lost helper is not written to again (and not logged for every
        // volume change).
        if (!m_conn || !m_live || m_conn->Send(text)) {
            return;
        }
        conn = m_conn;
    }
    LOG(WARNING) << "AdSyncLink send failed; ads play on this terminal";
    // Lost is called here, and again by Serve when its Receive returns empty after the Shutdown.
    Lost();
    conn->Shutdown();  // the receiver ends as well
}

void AdSyncLink::SendAd(const std::string& path) {
    // The duck mode switches to "helper plays" before the send, whether or not the send succeeds.
    m_duckMode = DuckMode::HelperPlays;
    SendText(AdMessage(path, m_host.AudioDevice()));
}

void AdSyncLink::SendVolume(int volume) {
    SendText(VolumeMessage(volume));
}

void AdSyncLink::NotifyPlayState(bool playing) {
    // Play state is sent only while Connected is true, so no message goes out before the helper
    // has joined.
    if (Connected()) {
        SendText(CommandMessage(playing ? kCmdResumed : kCmdPaused));
    }
}

void AdSyncLink::StopAd() {
    // The terminal's own state is reset first, then the controller, the helper and the panel are
    // told, in that order.
    m_duckMode = DuckMode::AdEnded;
    if (PlayerController* controller = m_controller; controller != nullptr) {
        controller->AdSyncAdEnded();
    }
    SendText(CommandMessage(kCmdStopAd));
    TellPanel(DuckMode::AdEnded);
}

}  // namespace kova
