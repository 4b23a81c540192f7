#pragma once
// Machine-wide named locks held with flock: the kernel releases them when the
// holder dies, so a crash never leaves a stale lock behind.
#include <string>

namespace kova {

// Folder of the lock files: KOVA_LOCK_DIR when set (tests run several
// terminals at once), else a machine-wide folder.
std::string LockDir();

class NamedLock {
  public:
    explicit NamedLock(const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // True when this object now holds the lock; false when another process does.
    bool TryLock();
    bool Held() const { return m_fd >= 0; }
    void Unlock();
    // Path of the lock file; also a good name for a companion socket.
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace kova
