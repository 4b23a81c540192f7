#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace kova {

std::string LockDir() {
    if (const char* env = std::getenv("KOVA_LOCK_DIR"); env != nullptr && *env != '\0') {
        return env;
    }
    // /run/lock is world-writable and sticky on Debian; /tmp is the fallback.
    return ::access("/run/lock", W_OK) == 0 ? "/run/lock" : "/tmp";
}

NamedLock::NamedLock(const std::string& name) : m_path(LockDir() + "/" + name + ".lock") {}

NamedLock::~NamedLock() {
    Unlock();
}

bool NamedLock::TryLock() {
    if (m_fd >= 0) {
        return true;
    }
    const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void NamedLock::Unlock() {
    if (m_fd >= 0) {
        ::close(m_fd);  // releases the flock
        m_fd = -1;
    }
}

}  // namespace kova
