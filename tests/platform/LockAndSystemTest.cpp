/*
 * Tests the named instance lock, the default folder for lock files and the writing of autostart
 * desktop entries. ScopedEnv points KOVA_LOCK_DIR or XDG_CONFIG_HOME at a temporary folder for the
 * length of one test. In the main lock test a forked child takes the lock and pauses, and a pipe
 * makes the parent check only after the child has reported. The parent then kills the child and
 * shows that the lock is free again once its holder is dead.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "platform/AppDir.h"
#include "platform/InstanceLock.h"
#include "platform/System.h"

namespace kova {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back
// (tests change the environment before any thread of theirs starts).
class ScopedEnv {
  public:
    // The constructor records whether the variable existed, so the destructor can tell an unset
    // variable from an empty one.
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {  // NOLINT(concurrency-mt-unsafe)
            m_old = old;
            m_had = true;
        }
        ::setenv(name, value.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    }
    ~ScopedEnv() {
        if (m_had) {
            ::setenv(m_name, m_old.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        } else {
            ::unsetenv(m_name);  // NOLINT(concurrency-mt-unsafe)
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    // Only the pointer is stored, so the name passed in must outlive the object; every caller here
    // passes a string literal.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(NamedLock, HeldByOneProcessUntilItDies) {
    TempDir dir;
    const ScopedEnv env("KOVA_LOCK_DIR", dir.path().string());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedLock lock("Probe");
        // The child reports '1' or '0' and then holds the lock until it is killed; _exit skips the
        // atexit handlers and static destructors it shares with the parent.
        const char ok = lock.TryLock() ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    NamedLock mine("Probe");
    EXPECT_EQ(mine.Path(), dir.path().string() + "/Probe.lock");
    // A Busy result must leave Held false.
    EXPECT_EQ(mine.Acquire(), LockResult::Busy);
    EXPECT_FALSE(mine.Held());
    NamedLock other("Other");
    // A different name means a separate lock file, which the child does not block.
    EXPECT_TRUE(other.TryLock());

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Once its holder is dead, the lock can be taken without the holder ever unlocking it.
    EXPECT_TRUE(mine.TryLock());
    EXPECT_TRUE(mine.Held());
    mine.Unlock();
    EXPECT_FALSE(mine.Held());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(NamedLock, LivesInTheProgramFolderByDefault) {
    // Per folder, so one user's programs never meet another's.
    const ScopedEnv env("KOVA_LOCK_DIR", "");
    EXPECT_EQ(NamedLock("Wakewatch").Path(), GetAppDir() + "Wakewatch.lock");
}

TEST(NamedLock, ALockThatCannotBeOpenedIsNotTakenForABusyOne) {
    TempDir dir;
    const ScopedEnv env("KOVA_LOCK_DIR", dir.path().string());
    dir.Write("target", "");
    // A folder and a symlink sit where lock files are expected; both must give CannotOpen with an
    // error text, never Busy.
    fs::create_directory(dir.path() / "Folder.lock");
    fs::create_symlink(dir.path() / "target", dir.path() / "Planted.lock");
    for (const char* name : {"Folder", "Planted"}) {
        NamedLock lock(name);
        EXPECT_EQ(lock.Acquire(), LockResult::CannotOpen) << name;
        EXPECT_FALSE(lock.Error().empty()) << name;
        EXPECT_FALSE(lock.Held()) << name;
    }
    // Scoped values unwind in reverse order, so "gone" is restored before "env".
    const ScopedEnv gone("KOVA_LOCK_DIR", (dir.path() / "missing").string());
    EXPECT_EQ(NamedLock("Any").Acquire(), LockResult::CannotOpen);
}

TEST(InstallAutostart, WritesDesktopEntryWithQuotedPath) {
    TempDir dir;
    const ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    // The path contains a space, a dollar sign and a double quote. The Exec line must wrap it in
    // double quotes and put a backslash before the $ and the ".
    ASSERT_TRUE(InstallAutostart("KOVAVIDEO", "/opt/my player/$x\"KOVAVIDEO"));
    const std::string entry = dir.Read("autostart/KOVAVIDEO.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("Exec=\"/opt/my player/\\$x\\\"KOVAVIDEO\"\n"), std::string::npos);
    // A second install replaces the entry instead of failing.
    ASSERT_TRUE(InstallAutostart("KOVAVIDEO", "/opt/kova/KOVAVIDEO"));
    EXPECT_NE(dir.Read("autostart/KOVAVIDEO.desktop").find("Exec=\"/opt/kova/KOVAVIDEO\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace kova
