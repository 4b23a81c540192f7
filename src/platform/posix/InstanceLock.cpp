#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/AppDir.h"

namespace kova {

std::string LockDir() {
    if (const char* env = std::getenv("KOVA_LOCK_DIR"); env != nullptr && *env != '\0') {
        return env;
    }
    std::string dir = GetAppDir();
    if (dir.size() > 1) {
        dir.pop_back();  // the trailing '/'
    }
    return dir;
}

NamedLock::NamedLock(const std::string& name) : m_path(LockDir() + "/" + name + ".lock") {}

NamedLock::~NamedLock() {
    Unlock();
}

LockResult NamedLock::Acquire() {
    if (m_fd >= 0) {
        return LockResult::Acquired;
    }
    // Only its user needs the file; a planted link is never followed.
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return LockResult::CannotOpen;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            return LockResult::Busy;
        }
        m_error = std::strerror(err);
        return LockResult::CannotOpen;
    }
    m_error.clear();
    m_fd = fd;
    return LockResult::Acquired;
}

void NamedLock::Unlock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the flock
        m_fd = -1;
    }
}

std::optional<int> LockHolder(const std::string& name) {
    const NamedLock probe(name);  // for its path only; never acquired
    struct stat st {};
    if (::stat(probe.Path().c_str(), &st) != 0) {
        return 0;  // no lock file: no terminal ever ran here
    }
    std::ifstream locks("/proc/locks");
    if (!locks) {
        return std::nullopt;
    }
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
    // starts "1: -> FLOCK" and holds nothing.
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string id, kind, mode, access, device;
        long pid = 0;
        if (!(in >> id >> kind) || kind != "FLOCK" || !(in >> mode >> access >> pid >> device)) {
            continue;
        }
        const size_t colon = device.rfind(':');
        if (colon == std::string::npos) {
            continue;
        }
        // The device is printed differently by some file systems; the inode
        // of the lock file alone is enough here.
        const unsigned long long inode = std::strtoull(device.c_str() + colon + 1, nullptr, 10);
        if (inode == static_cast<unsigned long long>(st.st_ino) && pid > 0) {
            return static_cast<int>(pid);
        }
    }
    return 0;
}

}  // namespace kova
