#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "TestSupport.h"
#include "platform/InstanceLock.h"
#include "watchdog/Watchdog.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

class FakeProcesses final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view name, NameMatch match) override {
        std::vector<pid_t> found;
        for (const auto& running : m_running) {
            const bool same =
                match == NameMatch::CaseSensitive
                    ? running == name
                    : std::equal(running.begin(), running.end(), name.begin(), name.end(),
                                 [](char a, char b) { return std::tolower(a) == std::tolower(b); });
            if (same) {
                found.push_back(1);
            }
        }
        return found;
    }
    int StopFirst(std::string_view /*name*/) override { return 0; }
    int StopAll(std::string_view /*name*/) override { return 0; }
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override {
        m_started.push_back(program + "|" + workDir + "|" + std::to_string(args.size()));
        return 2;
    }
    std::vector<std::string> m_running;
    std::vector<std::string> m_started;
};

TEST(Watchdog, StartsTheTerminalOnlyWhenNoProcessOfItsNameRuns) {
    const struct {
        std::vector<std::string> running;
        bool started;
    } cases[] = {
        {{}, true},
        {{"KOVAVIDEO"}, false},
        {{"kovavideo"}, false},
        {{"KovaVideo"}, false},
        {{"KOVAVIDEO2", "Wakewatch"}, true},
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
        // The watchdog looks at the whole machine: beside a terminal running
        // elsewhere it rightly starts none of its own.
        if (SystemProcesses().IsRunning("KOVAVIDEO", NameMatch::IgnoreCase)) {
            GTEST_SKIP() << "a terminal program runs on this machine";
        }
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
    void StartsNothingWhenSwitchedOffOrANameInOtherCaseRuns();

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
    StartsNothingWhenSwitchedOffOrANameInOtherCaseRuns();
}

void WakewatchProgram::RestartsAKilledTerminalAndASecondInstanceExitsZero() {
    Config(R"({"DaemonProcess":{"open":true,"spacetime":1}})");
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

// Cases where the watchdog must leave the terminal alone: it keeps running
// but starts nothing over several of its one-second passes.
void WakewatchProgram::StartsNothingWhenSwitchedOffOrANameInOtherCaseRuns() {
    TempDir elsewhere;
    WriteStandIn(elsewhere, "kovavideo");
    const struct {
        const char* config;
        bool otherCaseRuns;
    } cases[] = {
        {R"({"DaemonProcess":{"open":false,"spacetime":1}})", false},
        {R"({"DaemonProcess":{"open":true}})", true},
    };
    for (const auto& c : cases) {
        Config(c.config);
        pid_t other = -1;
        if (c.otherCaseRuns) {
            other = SystemProcesses().Start((elsewhere.path() / "kovavideo").string(), {},
                                            elsewhere.str());
            ASSERT_GT(other, 0);
            ASSERT_TRUE(WaitUntil([&] {
                return SystemProcesses().IsRunning("kovavideo", NameMatch::CaseSensitive);
            }));
        }
        const pid_t watchdog = StartWatchdog();
        ASSERT_GT(watchdog, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        EXPECT_EQ(EndedWatchdog(), "") << c.config;
        EXPECT_TRUE(Terminals().empty()) << c.config;
        StopWatchdogs();
        if (other > 0) {
            ::kill(other, SIGKILL);
        }
        // The lock is free again once the killed watchdog is gone.
        ASSERT_TRUE(WaitUntil([] { return NamedLock("Wakewatch").TryLock(); }));
    }
}

}  // namespace
}  // namespace kova
