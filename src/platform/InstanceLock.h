#pragma once
// Named locks held with flock: the kernel releases them when the holder dies,
// so a crash never leaves a stale lock behind.
#include <optional>
#include <string>

namespace kova {

// Folder of the lock files: KOVA_LOCK_DIR when set (tests run several
// terminals at once), else the program folder. A lock in the program folder
// belongs to that user and that folder alone: no other user can create it
// first, hold it, or make it unopenable.
std::string LockDir();

enum class LockResult {
    Acquired,    // this object holds the lock
    Busy,        // another process holds it
    CannotOpen,  // the lock file could not be opened: see Error()
};

class NamedLock {
  public:
    explicit NamedLock(const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    LockResult Acquire();
    // True when this object now holds the lock.
    bool TryLock() { return Acquire() == LockResult::Acquired; }
    bool Held() const { return m_fd >= 0; }
    void Unlock();
    // Path of the lock file; also a good name for a companion socket.
    const std::string& Path() const { return m_path; }
    // Why the last Acquire() could not open the file.
    const std::string& Error() const { return m_error; }

  private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};

// The process holding the named lock, learned from the kernel's lock table
// without taking the lock: a look must never make a starting terminal think
// another one runs. 0 when nobody holds it; nullopt when the table cannot be read.
std::optional<int> LockHolder(const std::string& name);

}  // namespace kova
