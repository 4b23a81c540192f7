#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace kova
