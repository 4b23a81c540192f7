#pragma once
// The link to the ad-sync helper ("Adtandem"): the terminal listens on a
// loopback port, starts the helper and takes its one connection; a
// connection from any other process is closed. The helper
// then plays the ads on its own output while the terminal's music is turned
// down and up around them. Messages are small JSON texts without framing.
//
// Threads: one worker listens, accepts and receives; the sends come from the
// GUI thread. The link owns the helper's state (connected, ducked level, the
// helper's last word); the player hands it to the ad schedule with each
// tick. What the receiver changes in the player goes through the
// controller's thread-safe calls and message 1040, posted to the panel: the
// receiver never waits for the GUI thread, so the panel may stop the link
// from there.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/MessageTarget.h"
#include "platform/Socket.h"
#include "terminal/playback/PlayerHost.h"
#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class IProcessControl;
class PlayerController;

class AdSyncLink final : public IAdSyncLink {
  public:
    static constexpr uint16_t kPort = 30000;
    // A received block longer than this is cut: one block is one message.
    static constexpr size_t kBlockSize = 512;

    // program: the helper to start once the port listens.
    AdSyncLink(IAdSyncHost& host, IProcessControl& processes, std::string program,
               uint16_t port = kPort);
    ~AdSyncLink() override;
    AdSyncLink(const AdSyncLink&) = delete;
    AdSyncLink& operator=(const AdSyncLink&) = delete;

    // Who hears what the helper says; set before Start.
    void Attach(PlayerController* controller, IMessageTarget* panel);

    // --- IAdSyncLink ----------------------------------------------------------------
    bool Connected() const override;
    double DuckRatio() const override;
    DuckMode GetDuckMode() const override;
    void SendAd(const std::string& path) override;
    void SendVolume(int volume) override;
    void NotifyPlayState(bool playing) override;
    // Re-reads the setting and, when ad sync is wanted, starts listening.
    // Once started, a later call leaves the link as it is.
    void Start() override;

    // A new ad plan arrived while the music is ducked: the helper ends its ad
    // and the music comes back up.
    void StopAd() override;

    // Ends the worker and the connection (waits for the worker).
    void Stop();

    // The port listened on (a test's port 0 becomes a free one); 0 before.
    uint16_t ListeningPort() const { return m_listener.Port(); }

    // What one received block says: the helper took the ad or not, or the
    // ducking mode it is in. kNothing for a message of no concern here.
    struct Heard {
        enum class What { kUnreadable, kNothing, kTaken, kNotTaken, kDuckMode };
        What what = What::kNothing;
        int mode = 0;  // kDuckMode only
    };
    static Heard ReadBlock(std::string_view block);

    // Messages as sent.
    static std::string AdMessage(const std::string& path, const std::string& audioDevice);
    static std::string CommandMessage(int cmd);
    static std::string VolumeMessage(int volume);

  private:
    void Serve();
    // Whether conn comes from the helper process started as pid helper;
    // logs any other peer.
    static bool FromHelper(const TcpConnection& conn, pid_t helper);
    void OnBlock(std::string_view block);
    // Sends on the connection; a failed send marks the link lost.
    void SendText(const std::string& text);
    void Lost();
    void TellPanel(DuckMode mode);

    IAdSyncHost& m_host;
    IProcessControl& m_processes;
    std::string m_program;
    uint16_t m_port;
    std::atomic<PlayerController*> m_controller{nullptr};
    std::atomic<IMessageTarget*> m_panel{nullptr};

    LoopbackListener m_listener;
    std::mutex m_sendMutex;  // m_conn and one message at a time
    std::shared_ptr<TcpConnection> m_conn;
    std::atomic<bool> m_live{false};
    std::atomic<bool> m_stopping{false};
    // What the player and the ad schedule read.
    std::atomic<bool> m_connected{false};
    std::atomic<double> m_duckRatio{0.5};
    std::atomic<DuckMode> m_duckMode{DuckMode::AdEnded};
    std::mutex m_workerMutex;  // m_worker, m_wanted: Stop may run on another thread
    std::thread m_worker;      // joinable once started
    bool m_wanted = false;     // the setting's last answer
};

}  // namespace kova
