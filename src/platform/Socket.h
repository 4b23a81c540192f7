#pragma once
// TCP on the loopback address only: the companion programs run on the same
// machine, and a port open to the network would take commands from anyone.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kova {

// One connection. Send, Receive and Shutdown may run on different threads;
// the descriptor is closed only by the destructor.
class TcpConnection {
  public:
    TcpConnection() = default;
    explicit TcpConnection(int fd);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    bool Valid() const { return m_fd >= 0; }
    // Sends all of bytes; false when the peer is gone or a send stalls for
    // longer than the send time-out.
    bool Send(std::string_view bytes);
    // Up to max bytes as they arrive; empty when the peer closed, on an
    // error, or after Shutdown.
    std::string Receive(size_t max);
    // A Receive waiting longer than this returns empty (0: wait for ever).
    void SetReceiveTimeout(int ms);
    // Wakes a blocked Receive; every later call fails.
    void Shutdown();

  private:
    friend std::vector<pid_t> PeerPids(const TcpConnection& conn);
    std::atomic<int> m_fd{-1};
};

// The processes of this machine holding the other end of a loopback
// connection, lowest first (usually one; a forked child may share the
// socket). Empty when that cannot be told: the peer belongs to another user,
// is gone, or the connection is not a loopback one. (The kernel's peer
// credentials, SO_PEERCRED, exist only for local sockets, not for TCP.)
std::vector<pid_t> PeerPids(const TcpConnection& conn);

// A listening socket on 127.0.0.1.
class LoopbackListener {
  public:
    LoopbackListener() = default;
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Port 0 takes any free port. False (with errno's text in error) when
    // the port cannot be had.
    bool Listen(uint16_t port, std::string* error = nullptr);
    uint16_t Port() const { return m_port; }
    // Waits for one client; null after Shutdown or an error.
    std::unique_ptr<TcpConnection> Accept();
    // Wakes a blocked Accept; later ones fail.
    void Shutdown();

  private:
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_shut{false};
    std::atomic<uint16_t> m_port{0};
};

// Connects to 127.0.0.1:port; null when nothing listens there.
std::unique_ptr<TcpConnection> ConnectLoopback(uint16_t port);

}  // namespace kova
