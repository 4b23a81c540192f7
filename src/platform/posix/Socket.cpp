#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kova {
namespace {

// A peer that stops reading must not hold the caller (often the GUI thread).
constexpr timeval kSendTimeout{2, 0};

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

}  // namespace

TcpConnection::TcpConnection(int fd) : m_fd(fd) {
    if (fd >= 0) {
        (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
    }
}

TcpConnection::~TcpConnection() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool TcpConnection::Send(std::string_view bytes) {
    const int fd = m_fd;
    while (fd >= 0 && !bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return fd >= 0;
}

std::string TcpConnection::Receive(size_t max) {
    std::string out(max, '\0');
    const int fd = m_fd;
    ssize_t n = -1;
    do {
        n = fd >= 0 ? ::recv(fd, out.data(), max, 0) : -1;
    } while (n < 0 && errno == EINTR);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void TcpConnection::SetReceiveTimeout(int ms) {
    const timeval tv{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
    (void)setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpConnection::Shutdown() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

LoopbackListener::~LoopbackListener() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool LoopbackListener::Listen(uint16_t port, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in addr = Loopback(port);
    socklen_t len = sizeof addr;
    // SO_REUSEADDR: a restarted terminal gets its port back while the old
    // connection still waits out TIME_WAIT.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (error != nullptr) {
            *error = std::strerror(errno);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    m_port = ntohs(addr.sin_port);
    m_fd = fd;
    if (m_shut) {
        ::shutdown(fd, SHUT_RDWR);
    }
    return true;
}

std::unique_ptr<TcpConnection> LoopbackListener::Accept() {
    const int fd = m_fd;
    int client = -1;
    do {
        client = fd >= 0 && !m_shut ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    } while (client < 0 && errno == EINTR && !m_shut);
    if (client < 0) {
        return nullptr;
    }
    if (m_shut) {
        ::close(client);
        return nullptr;
    }
    return std::make_unique<TcpConnection>(client);
}

void LoopbackListener::Shutdown() {
    m_shut = true;
    if (m_fd >= 0) {
        // Linux wakes a blocked accept() on a shut-down listening socket.
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

std::unique_ptr<TcpConnection> ConnectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    const sockaddr_in addr = Loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TcpConnection>(fd);
}

}  // namespace kova
