/*
 * Wraps POSIX TCP sockets on the IPv4 loopback address. LoopbackListener binds and accepts,
 * ConnectLoopback dials out, and both hand over a TcpConnection that owns its descriptor and
 * closes it when destroyed. PeerPids finds which local processes hold the other end of a
 * connection: it looks up the peer's socket inode in /proc/net/tcp, then scans each /proc/<pid>/fd
 * for a link to that inode. Shutdown on either class stops traffic but leaves the descriptor open
 * until the destructor.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kova {
namespace {

// A peer that stops reading must not hold the caller (often the GUI thread).
constexpr timeval kSendTimeout{2, 0};

// Port and address both go into network byte order, and the address is always INADDR_LOOPBACK.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// An address as /proc/net/tcp prints it: the raw 32-bit value and the port
// in hex, "0100007F:7530".
bool ParseProcAddress(const std::string& text, uint32_t& address, uint16_t& port) {
    const size_t colon = text.find(':');
    // Accepts exactly eight hex digits, a colon and four hex digits, 13 characters in all; any
    // other shape, such as an IPv6 address, is refused.
    if (colon != 8 || text.size() != 13) {
        return false;
    }
    try {
        // stoul throws on text with no hex digit at all, which the catch below turns into false.
        address = static_cast<uint32_t>(std::stoul(text.substr(0, colon), nullptr, 16));
        port = static_cast<uint16_t>(std::stoul(text.substr(colon + 1), nullptr, 16));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The inode of the socket whose own end is local and whose other end is
// remote; 0 when none is listed.
uint64_t SocketInode(const sockaddr_in& local, const sockaddr_in& remote) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skipped so that its column titles are not read as a socket.
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, ownText, otherText, state, queues, timer, retransmits, uid, timeout;
        uint64_t inode = 0;
        // The inode is the tenth whitespace-separated column; a line with fewer columns is passed
        // over.
        if (!(fields >> slot >> ownText >> otherText >> state >> queues >> timer >> retransmits >>
              uid >> timeout >> inode)) {
            continue;
        }
        uint32_t ownAddress = 0;
        uint32_t otherAddress = 0;
        uint16_t ownPort = 0;
        uint16_t otherPort = 0;
        // The address is compared raw, as the kernel prints it, while the port is printed in host
        // order and so is compared with ntohs of the sockaddr's port.
        if (ParseProcAddress(ownText, ownAddress, ownPort) &&
            ParseProcAddress(otherText, otherAddress, otherPort) &&
            ownAddress == local.sin_addr.s_addr && ownPort == ntohs(local.sin_port) &&
            otherAddress == remote.sin_addr.s_addr && otherPort == ntohs(remote.sin_port)) {
            return inode;
        }
    }
    // When no row matches, for example once the connection has closed, the result is 0 and callers
    // treat it as none found.
    return 0;
}

// Processes with a descriptor on socket inode; only our user's are visible.
std::vector<pid_t> SocketHolders(uint64_t inode) {
    std::vector<pid_t> pids;
    // A socket descriptor's link reads as socket:[inode]; for inode 48213 that is socket:[48213].
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return pids;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries whose whole name is a positive decimal number are processes; names such as
        // self fail this test.
        if (end == entry->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        const std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        // A process that has exited, or whose fd folder cannot be opened, is passed over.
        if (fds == nullptr) {
            continue;
        }
        std::array<char, 64> target{};
        while (const dirent* fd = ::readdir(fds)) {
            const ssize_t n =
                ::readlinkat(::dirfd(fds), fd->d_name, target.data(), target.size() - 1);
            if (n > 0 && std::string_view(target.data(), static_cast<size_t>(n)) == link) {
                pids.push_back(static_cast<pid_t>(pid));
                // One matching descriptor is enough, so each process is listed once however many
                // copies it holds.
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    // The result is in ascending order, whatever order the directory gave.
    std::sort(pids.begin(), pids.end());
    return pids;
}

}  // namespace

std::vector<pid_t> PeerPids(const TcpConnection& conn) {
    const int fd = conn.m_fd;
    sockaddr_in local{};
    sockaddr_in remote{};
    socklen_t localLength = sizeof local;
    socklen_t remoteLength = sizeof remote;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
        local.sin_family != AF_INET || remote.sin_family != AF_INET ||
        remote.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        return {};
    }
    // The peer's socket has our ends the other way round.
    const uint64_t inode = SocketInode(remote, local);
    // An inode of 0 means the peer's row was not found, so /proc is not scanned.
    return inode != 0 ? SocketHolders(inode) : std::vector<pid_t>{};
}

TcpConnection::TcpConnection(int fd) : m_fd(fd) {
    // If the timeout cannot be set, the failure is ignored and sends then have no timeout.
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
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A signal arrived before any byte went out, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // An error, including an expired send timeout, returns false; bytes already sent stay
        // sent.
        if (n <= 0) {
            return false;
        }
        // A partial send is normal: the bytes that went are dropped and the loop sends the rest.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    // This is reached once every byte has gone, or at once for a negative descriptor; empty input
    // on a valid descriptor gives true.
    return fd >= 0;
}

std::string TcpConnection::Receive(size_t max) {
    // A single recv reads up to max bytes, and the buffer is then cut to what arrived.
    std::string out(max, '\0');
    const int fd = m_fd;
    ssize_t n = -1;
    do {
        n = fd >= 0 ? ::recv(fd, out.data(), max, 0) : -1;
    } while (n < 0 && errno == EINTR);
    // A closed peer (n is 0), an error and a receive timeout all give an empty string, so callers
    // cannot tell them apart.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

void TcpConnection::SetReceiveTimeout(int ms) {
    // Milliseconds are split into a timeval, so 2500 gives 2 s and 500000 us; 0 lets recv wait
    // without limit.
    const timeval tv{ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000};
    (void)setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void TcpConnection::Shutdown() {
    // This only shuts down and does not close, so the descriptor stays owned until the destructor
    // and another thread using it never sees the number reused.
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
    // SOCK_CLOEXEC keeps the socket out of programs started by exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Port 0 lets the kernel pick a free port, which getsockname below reads back into addr; the
    // listen backlog is a single pending connection.
    sockaddr_in addr = Loopback(port);
    socklen_t len = sizeof addr;
    // SO_REUSEADDR: a restarted terminal gets its port back while the old
    // connection still waits out TIME_WAIT.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // errno is read here, before the close below can change it.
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
    // A Shutdown that ran before this socket existed still takes effect, so Accept will not block
    // on it.
    if (m_shut) {
        ::shutdown(fd, SHUT_RDWR);
    }
    return true;
}

std::unique_ptr<TcpConnection> LoopbackListener::Accept() {
    const int fd = m_fd;
    int client = -1;
    // A call interrupted by a signal is retried unless Shutdown has set m_shut in the meantime.
    do {
        client = fd >= 0 && !m_shut ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    } while (client < 0 && errno == EINTR && !m_shut);
    if (client < 0) {
        return nullptr;
    }
    // Shutdown raced with a successful accept, so the new connection is closed rather than
    // returned.
    if (m_shut) {
        ::close(client);
        return nullptr;
    }
    return std::make_unique<TcpConnection>(client);
}

void LoopbackListener::Shutdown() {
    // The flag is set before the shutdown so that the woken Accept sees it and returns null.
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
    // connect blocks; if nothing listens on the port, the result is null.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<TcpConnection>(fd);
}

}  // namespace kova
