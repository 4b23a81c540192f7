#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "TestSupport.h"
#include "platform/InstanceLock.h"
#include "watchdog/WatchSettings.h"
#include "watchdog/Watchdog.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Programs by path; only the path calls are expected of the watchdog.
class FakeProcesses final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view /*name*/, NameMatch /*match*/) override {
        ADD_FAILURE() << "our own terminal is found by path";
        return {};
    }
    std::vector<pid_t> FindByPath(const std::string& path) override {
        return std::count(m_running.begin(), m_running.end(), path) != 0 ? std::vector<pid_t>{1}
                                                                         : std::vector<pid_t>{};
    }
    int StopFirst(std::string_view /*name*/) override { return 0; }
    int StopAll(std::string_view /*name*/) override { return 0; }
    int StopAllByPath(const std::string& /*path*/) override { return 0; }
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override {
        m_started.push_back(program + "|" + workDir + "|" + std::to_string(args.size()));
        if (m_onStart) {
            return m_onStart(program);
        }
        return 2;
    }
    std::vector<std::string> m_running;
    std::vector<std::string> m_started;
    std::function<pid_t(const std::string&)> m_onStart;
};

// Time that passes only in the watchdog's waits; each terminal started lives
// the next of lifetimes (the last one for ever), then ends.
class FakeLife final : public IWatchWaits {
  public:
    using Ms = std::chrono::milliseconds;
    FakeLife(FakeProcesses& procs, std::vector<Ms> lifetimes, bool startFails = false)
        : m_procs(procs), m_lifetimes(std::move(lifetimes)) {
        m_procs.m_onStart = [this, startFails](const std::string& path) -> pid_t {
            m_starts.push_back(Elapsed());
            if (startFails) {
                return -1;
            }
            m_procs.m_running.push_back(path);
            const size_t n = std::min(m_starts.size(), m_lifetimes.size()) - 1;
            m_endAt = m_now + m_lifetimes[n];
            return 7;
        };
    }
    std::chrono::steady_clock::time_point Now() override { return m_now; }
    bool WaitForAnyExit(const std::vector<pid_t>& pids, Ms timeout) override {
        EXPECT_FALSE(pids.empty());
        if (m_endAt && *m_endAt <= m_now + timeout) {
            m_now = *m_endAt;
            m_endAt.reset();
            m_procs.m_running.clear();
            return true;
        }
        m_now += timeout;
        return false;
    }
    void Sleep(Ms duration) override { m_now += duration; }
    Ms Elapsed() const { return std::chrono::duration_cast<Ms>(m_now - m_start); }
    const std::vector<Ms>& Starts() const { return m_starts; }

  private:
    FakeProcesses& m_procs;
    std::vector<Ms> m_lifetimes;
    const std::chrono::steady_clock::time_point m_start{std::chrono::hours(1)};
    std::chrono::steady_clock::time_point m_now{m_start};
    std::optional<std::chrono::steady_clock::time_point> m_endAt;
    std::vector<Ms> m_starts;
};

// An end is answered at once (after the grace left to a restart script);
// a terminal that keeps dying is started once a period; a long life resets
// that; a start that fails is tried again a period later.
TEST(Watchdog, RestartsAtOnceAndOncePerPeriodWhileItKeepsDying) {
    using Ms = std::chrono::milliseconds;
    const Ms period{10000};
    const Ms grace = Watchdog::kRestartGrace;
    const struct {
        const char* what;
        std::vector<Ms> lifetimes;
        bool startFails;
        std::vector<Ms> starts;
    } cases[] = {
        {"long lives",
         {Ms(20000), Ms(20000), Ms(999999)},
         false,
         {Ms(0), Ms(20000) + grace, Ms(40000) + 2 * grace}},
        {"a crash loop, then a long life",
         {Ms(2000), Ms(2000), Ms(2000), Ms(2000), Ms(30000), Ms(2000), Ms(999999)},
         false,
         {Ms(0), Ms(2000) + grace,  // one quick end: at once
          Ms(12000) + grace,        // the second in a row: a period after the last start
          Ms(22000) + grace, Ms(32000) + grace,
          Ms(62000) + 2 * grace,  // after a long life, at once again
          Ms(64000) + 3 * grace}},
        {"start fails", {}, true, {Ms(0), Ms(10000), Ms(20000), Ms(30000)}},
    };
    for (const auto& c : cases) {
        FakeProcesses procs;
        FakeLife life(procs, c.lifetimes.empty() ? std::vector<Ms>{Ms(1)} : c.lifetimes,
                      c.startFails);
        Watchdog watchdog(procs, MakeWatchList("/opt/kova/"));
        while (life.Starts().size() < c.starts.size() && life.Elapsed() < Ms(200000)) {
            watchdog.Round(life, period);
        }
        EXPECT_EQ(life.Starts(), c.starts) << c.what;
    }
}

// Found running (started by someone else), the terminal is waited on for a
// period at a time and never started twice.
TEST(Watchdog, WaitsOnATerminalItDidNotStart) {
    FakeProcesses procs;
    procs.m_running = {"/opt/kova/KOVAVIDEO"};
    FakeLife life(procs, {});
    Watchdog watchdog(procs, MakeWatchList("/opt/kova/"));
    for (int i = 0; i < 3; ++i) {
        watchdog.Round(life, std::chrono::seconds(10));
    }
    EXPECT_EQ(life.Elapsed(), std::chrono::seconds(30));
    EXPECT_TRUE(procs.m_started.empty());
}

TEST(Watchdog, StartsTheTerminalOnlyWhenItsOwnFileDoesNotRun) {
    const struct {
        std::vector<std::string> running;
        bool started;
    } cases[] = {
        {{}, true},
        {{"/opt/kova/KOVAVIDEO"}, false},
        {{"/opt/other/KOVAVIDEO"}, true},  // another folder's terminal is not ours
        {{"/opt/kova/kovavideo"}, true},   // nor another file in ours
        {{"/opt/kova/KOVAVIDEO2", "/opt/kova/Wakewatch"}, true},
    };
    for (const auto& c : cases) {
        FakeProcesses procs;
        procs.m_running = c.running;
        Watchdog watchdog(procs, MakeWatchList("/opt/kova/"));
        EXPECT_EQ(watchdog.CheckOnce(), c.started ? 1 : 0);
        EXPECT_EQ(procs.m_started,
                  c.started ? std::vector<std::string>{"/opt/kova/KOVAVIDEO|/opt/kova/|0"}
                            : std::vector<std::string>{});
    }
}

TEST(Watchdog, SettingsKeepDefaultsOnBadInputAndPeriodIsAtLeastOneSecond) {
    TempDir dir;
    const struct {
        const char* config;  // nullptr: no file
        bool open;
        int64_t periodSeconds;
    } cases[] = {
        {nullptr, false, 1},
        {"not json {", false, 1},
        {"null", false, 1},
        {R"({"DaemonProcess":{"open":true,"spacetime":30}})", true, 30},
        {R"({"DaemonProcess":{"open":true}})", true, 1},
        {R"({"DaemonProcess":{"open":true,"spacetime":0}})", true, 1},
        {R"({"DaemonProcess":{"open":true,"spacetime":-5}})", true, 1},
        {R"({"DaemonProcess":{"open":1,"spacetime":"30"}})", true, 1},
        {R"({"DaemonProcess":{"open":false,"spacetime":5}})", false, 5},
        {R"({"DaemonProcess":{"open":null,"spacetime":null}})", false, 1},
        {R"({"DaemonProcess":true})", false, 1},
        {R"({"DaemonProcess":{"open":true,"spacetime":9223372036854775807}})", true, 86400},
    };
    for (const auto& c : cases) {
        fs::remove(dir.path() / "Config.ini");
        if (c.config != nullptr) {
            dir.Write("Config.ini", c.config);
        }
        const WatchSettings s = ReadWatchSettings(dir.str() + "Config.ini");
        EXPECT_EQ(s.open, c.open) << (c.config ? c.config : "(none)");
        EXPECT_EQ(WatchPeriod(s), std::chrono::seconds(c.periodSeconds))
            << (c.config ? c.config : "(none)");
    }
}

// The real Wakewatch in a program folder of its own, with a stand-in terminal.
class WakewatchProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KOVA_APP_DIR", m_app.str().c_str(), 1);     // NOLINT(concurrency-mt-unsafe)
        ::setenv("KOVA_LOCK_DIR", m_locks.str().c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
        WriteStandIn(m_app, "KOVAVIDEO");
    }

    void TearDown() override {
        StopWatchdogs();
        for (const pid_t pid : Terminals()) {
            ::kill(pid, SIGKILL);
        }
        ::unsetenv("KOVA_APP_DIR");   // NOLINT(concurrency-mt-unsafe)
        ::unsetenv("KOVA_LOCK_DIR");  // NOLINT(concurrency-mt-unsafe)
    }

    static void WriteStandIn(const TempDir& dir, const std::string& name) {
        dir.Write(name, "#!/bin/sh\nwhile :; do sleep 1; done\n");
        fs::permissions(dir.path() / name, fs::perms::owner_all);
    }

    void Config(const std::string& json) { m_app.Write("Config.ini", json); }

    // The watchdog as our own child with our output: should it end, the
    // test learns at once how (and sees what it or a sanitizer printed)
    // instead of waiting for a terminal that never comes.
    pid_t StartWatchdog() {
        const std::string program = test::BuiltProgram("Wakewatch");
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            return -1;
        }
        m_watchdogs.push_back(pid);
        return pid;
    }

    // Empty while every watchdog started runs, else how one ended.
    std::string EndedWatchdog() {
        for (const pid_t pid : m_watchdogs) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_watchdogs, pid);
                return "Wakewatch ended: " + (WIFEXITED(status)
                                                  ? "exit " + std::to_string(WEXITSTATUS(status))
                                                  : "signal " + std::to_string(WTERMSIG(status)));
            }
        }
        return {};
    }

    void StopWatchdogs() {
        for (const pid_t pid : m_watchdogs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        m_watchdogs.clear();
    }

    // Waits for done while the watchdogs run.
    ::testing::AssertionResult WaitWatched(const std::function<bool()>& done) {
        std::string ended;
        const bool reached = WaitUntil([&] {
            ended = EndedWatchdog();
            return !ended.empty() || done();
        });
        if (!ended.empty()) {
            return ::testing::AssertionFailure() << ended;
        }
        return reached ? ::testing::AssertionSuccess()
                       : ::testing::AssertionFailure() << "timed out";
    }

    // Terminals running in this test's program folder (other tests may run
    // their own KOVAVIDEO elsewhere).
    std::vector<pid_t> Terminals(const std::string& name = "KOVAVIDEO") const {
        std::vector<pid_t> mine;
        for (const pid_t pid : SystemProcesses().Find(name, NameMatch::CaseSensitive)) {
            std::error_code ec;
            const auto cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
            if (!ec && fs::equivalent(cwd, m_app.path(), ec)) {
                mine.push_back(pid);
            }
        }
        return mine;
    }

    static bool WaitUntil(const std::function<bool()>& done) {
        return test::WaitUntil(done, 15000, 50);
    }

    void RestartsAKilledTerminalAndASecondInstanceExitsZero();
    void StartsNothingWhenSwitchedOffAndOnlyItsOwnTerminalCounts();

    TempDir m_app;
    TempDir m_locks;
    std::vector<pid_t> m_watchdogs;
};

// The watchdog looks at every process of the machine, so its real-process
// cases run one after the other in one test (a "kovavideo" of one case would
// count as running for another case run in parallel).
TEST_F(WakewatchProgram, KeepsTheTerminalRunningOnlyWhenItShould) {
    RestartsAKilledTerminalAndASecondInstanceExitsZero();
    if (HasFatalFailure()) {
        return;
    }
    StopWatchdogs();
    for (const pid_t pid : Terminals()) {
        ::kill(pid, SIGKILL);
    }
    ASSERT_TRUE(WaitUntil([&] { return Terminals().empty() && NamedLock("Wakewatch").TryLock(); }));
    StartsNothingWhenSwitchedOffAndOnlyItsOwnTerminalCounts();
}

void WakewatchProgram::RestartsAKilledTerminalAndASecondInstanceExitsZero() {
    // A period longer than the wait below: the kill itself must wake it.
    Config(R"({"DaemonProcess":{"open":true,"spacetime":60}})");
    ASSERT_GT(StartWatchdog(), 0);
    ASSERT_TRUE(WaitWatched([&] { return Terminals().size() == 1; }));
    const pid_t first = Terminals().front();

    ::kill(first, SIGKILL);
    ASSERT_TRUE(WaitWatched([&] {
        const auto now = Terminals();
        return now.size() == 1 && now.front() != first;
    }));

    // A second watchdog finds the lock taken and leaves at once with 0.
    const std::string program = test::BuiltProgram("Wakewatch");
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t second = -1;
    ASSERT_EQ(::posix_spawn(&second, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Terminals().size(), 1U);
}

// Switched off, the watchdog keeps running but starts nothing over several of
// its one-second passes. Switched on, a terminal of the same name running from
// another folder is not ours: ours is started all the same, the other one is
// left alone.
void WakewatchProgram::StartsNothingWhenSwitchedOffAndOnlyItsOwnTerminalCounts() {
    TempDir elsewhere;
    WriteStandIn(elsewhere, "KOVAVIDEO");
    const std::string otherPath = (elsewhere.path() / "KOVAVIDEO").string();
    const pid_t other = SystemProcesses().Start(otherPath, {}, elsewhere.str());
    ASSERT_GT(other, 0);
    struct KillOnExit {
        pid_t pid;
        ~KillOnExit() { ::kill(pid, SIGKILL); }
    } const killOther{other};
    ASSERT_TRUE(WaitUntil([&] { return SystemProcesses().IsRunningPath(otherPath); }));

    Config(R"({"DaemonProcess":{"open":false,"spacetime":1}})");
    ASSERT_GT(StartWatchdog(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(EndedWatchdog(), "");
    EXPECT_TRUE(Terminals().empty());
    StopWatchdogs();
    // The lock is free again once the killed watchdog is gone.
    ASSERT_TRUE(WaitUntil([] { return NamedLock("Wakewatch").TryLock(); }));

    Config(R"({"DaemonProcess":{"open":true}})");
    ASSERT_GT(StartWatchdog(), 0);
    EXPECT_TRUE(WaitWatched([&] { return Terminals().size() == 1; }));
    EXPECT_TRUE(SystemProcesses().IsRunningPath(otherPath)) << "the other folder's is not stopped";
    StopWatchdogs();
}

}  // namespace
}  // namespace kova
