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
#include "watchdog/Liveness.h"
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
    int StopAllByPath(const std::string& path) override {
        m_stopped.push_back(path);
        return static_cast<int>(std::erase(m_running, path));
    }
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
    std::vector<std::string> m_stopped;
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
            Pass(*m_endAt - m_now);
            m_endAt.reset();
            m_procs.m_running.clear();
            return true;
        }
        Pass(timeout);
        return false;
    }
    void Sleep(Ms duration) override { Pass(duration); }
    // Called with the time so far whenever time passes.
    std::function<void(Ms)> m_onTime;
    Ms Elapsed() const { return std::chrono::duration_cast<Ms>(m_now - m_start); }
    const std::vector<Ms>& Starts() const { return m_starts; }

  private:
    void Pass(std::chrono::steady_clock::duration d) {
        m_now += d;
        if (m_onTime) {
            m_onTime(Elapsed());
        }
    }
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

TEST(Liveness, BeatFileReadsOnlyItsOwnForm) {
    const struct {
        const char* text;
        pid_t pid;  // 0: not a beat
        long long count;
    } cases[] = {
        {"123 0\n", 123, 0},     {"123 45", 123, 45},
        {"123 45\n\n", 0, 0},    {"", 0, 0},
        {"123", 0, 0},           {"123 ", 0, 0},
        {" 123 4", 0, 0},        {"0 4", 0, 0},
        {"-5 4", 0, 0},          {"123 -4", 0, 0},
        {"12x 4", 0, 0},         {"123 4 5", 0, 0},
        {"99999999999 1", 0, 0}, {"frozen 123 61\n", 0, 0},
    };
    for (const auto& c : cases) {
        const auto beat = ParseBeat(c.text);
        EXPECT_EQ(beat ? beat->pid : 0, c.pid) << c.text;
        EXPECT_EQ(beat ? beat->count : 0, c.count) << c.text;
    }
    EXPECT_EQ(ParseBeat(FormatBeat({77, 9}))->count, 9);
    EXPECT_EQ(ParseFrozenNote(FormatFrozenNote(77, 61)), std::make_pair(pid_t{77}, 61LL));
    EXPECT_FALSE(ParseFrozenNote("77 61"));
    // Only a sane number of seconds shortens the limits (tests do).
    EXPECT_EQ(BeatLimitsFrom("3").stalled, std::chrono::seconds(3));
    EXPECT_EQ(BeatLimitsFrom("3").starting, std::chrono::seconds(3));
    for (const char* bad : {"", "0", "-1", "3s", "99999", " 3"}) {
        EXPECT_EQ(BeatLimitsFrom(bad).stalled, BeatLimits{}.stalled) << bad;
    }
    EXPECT_EQ(BeatLimitsFrom(nullptr).starting, BeatLimits{}.starting);
    EXPECT_EQ(BeatLimits{}.CheckEvery(), std::chrono::seconds(5));
}

// A terminal that runs but whose play step stopped (its beat stands still)
// is ended and started again, within the limit and a check; one that beats,
// or never wrote a beat of its own (an older version), or still starts up,
// is left alone. Time is the fake's; the beat file is real.
TEST(Watchdog, EndsAndRestartsATerminalWhoseBeatStopped) {
    using Ms = std::chrono::milliseconds;
    using std::chrono::seconds;
    const struct {
        const char* what;
        std::function<std::string(Ms)> beat;  // the file at that time; "" none
        std::optional<Ms> stoppedFrom, stoppedTo;
    } cases[] = {
        {"beats every 5 s", [](Ms t) { return "1 " + std::to_string(1 + t / seconds(5)) + "\n"; },
         std::nullopt, std::nullopt},
        {"stops beating at 100 s",
         [](Ms t) { return "1 " + std::to_string(1 + std::min(t, Ms(seconds(100))) / seconds(5)); },
         seconds(160), seconds(166)},
        {"never beats: an older terminal", [](Ms) { return std::string(); }, std::nullopt,
         std::nullopt},
        {"the beat of another process",
         [](Ms t) { return "4242 " + std::to_string(t / seconds(5)); }, std::nullopt, std::nullopt},
        {"garbage", [](Ms) { return std::string("\x01\x02 beat"); }, std::nullopt, std::nullopt},
        {"still starting (count 0) for good: the start-up allowance, not the minute",
         [](Ms) { return std::string("1 0\n"); }, seconds(180), seconds(186)},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FakeProcesses procs;
        procs.m_running = {dir.str() + "KOVAVIDEO"};
        FakeLife life(procs, {Ms(9999999)});
        std::optional<Ms> stoppedAt;
        std::string lastBeat;
        life.m_onTime = [&](Ms t) {
            if (!procs.m_stopped.empty()) {
                return;  // the terminal is gone; the watchdog's note stays
            }
            if (const std::string text = c.beat(t); !text.empty() && text != lastBeat) {
                dir.Write("PlayBeat", text);
                lastBeat = text;
            }
        };
        Watchdog watchdog(procs, MakeWatchList(dir.str()));
        while (life.Elapsed() < Ms(seconds(400)) && procs.m_started.empty()) {
            watchdog.Round(life, seconds(30));
            if (!procs.m_stopped.empty() && !stoppedAt) {
                stoppedAt = life.Elapsed();  // a round ends right after its stop
            }
        }
        if (!c.stoppedFrom) {
            EXPECT_TRUE(procs.m_stopped.empty()) << c.what;
            EXPECT_TRUE(procs.m_started.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(stoppedAt) << c.what;
        EXPECT_GE(*stoppedAt, *c.stoppedFrom) << c.what;
        EXPECT_LE(*stoppedAt, *c.stoppedTo) << c.what;
        EXPECT_EQ(procs.m_stopped, std::vector<std::string>{dir.str() + "KOVAVIDEO"}) << c.what;
        EXPECT_EQ(procs.m_started.size(), 1U) << c.what << ": started again";
        const auto note = ParseFrozenNote(dir.Read("PlayBeat"));
        ASSERT_TRUE(note) << c.what << ": " << dir.Read("PlayBeat");
        EXPECT_EQ(note->first, 1);
        EXPECT_GE(note->second, 60) << c.what;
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

    // A stand-in that beats as the terminal's play step does.
    static void WriteBeatingStandIn(const TempDir& dir) {
        dir.Write("KOVAVIDEO",
                  "#!/bin/sh\ni=0\nwhile :; do i=$((i+1)); echo \"$$ $i\" >PlayBeat; sleep 0.2; "
                  "done\n");
        fs::permissions(dir.path() / "KOVAVIDEO", fs::perms::owner_all);
    }

    void Config(const std::string& json) { m_app.Write("Config.ini", json); }

    // The watchdog as our own child with our output: should it end, the
    // test learns at once how (and sees what it or a sanitizer printed)
    // instead of waiting for a terminal that never comes.
    pid_t StartWatchdog(const std::string& program = test::BuiltProgram("Wakewatch")) {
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
    void RestartsAFrozenTerminal();
    void LeavesItClosedOnceItsWatchdogIsStopped();
    void Reset() {
        StopWatchdogs();
        for (const pid_t pid : Terminals()) {
            ::kill(pid, SIGKILL);
        }
        ASSERT_TRUE(
            WaitUntil([&] { return Terminals().empty() && NamedLock("Wakewatch").TryLock(); }));
    }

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
    Reset();
    StartsNothingWhenSwitchedOffAndOnlyItsOwnTerminalCounts();
    Reset();
    RestartsAFrozenTerminal();
    Reset();
    LeavesItClosedOnceItsWatchdogIsStopped();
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

// A terminal stopped with SIGSTOP runs but plays nothing: once its beat
// stands still past the limit (2 s here, a minute by default) it is ended
// (SIGKILL, as it cannot act on SIGTERM) and started again; while it beats,
// it is left alone.
void WakewatchProgram::RestartsAFrozenTerminal() {
    WriteBeatingStandIn(m_app);
    ::setenv("KOVA_BEAT_TIMEOUT", "2", 1);  // NOLINT(concurrency-mt-unsafe)
    Config(R"({"DaemonProcess":{"open":true,"spacetime":60}})");
    const pid_t watchdog = StartWatchdog();
    ::unsetenv("KOVA_BEAT_TIMEOUT");  // NOLINT(concurrency-mt-unsafe)
    ASSERT_GT(watchdog, 0);
    ASSERT_TRUE(WaitWatched([&] { return Terminals().size() == 1; }));
    const pid_t first = Terminals().front();
    const auto beats = [&](pid_t pid) {
        const auto beat = ParseBeat(m_app.Read("PlayBeat"));
        return beat && beat->pid == pid;
    };
    ASSERT_TRUE(WaitWatched([&] { return beats(first); }));
    std::this_thread::sleep_for(std::chrono::seconds(4));  // twice the limit
    ASSERT_EQ(Terminals(), std::vector<pid_t>{first}) << "a beating terminal was ended";

    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    EXPECT_TRUE(WaitWatched([&] {
        const auto now = Terminals();
        return now.size() == 1 && now.front() != first;
    }));
    const std::vector<pid_t> now = Terminals();
    EXPECT_TRUE(std::find(now.begin(), now.end(), first) == now.end());
    ::kill(first, SIGKILL);  // should the test have failed
    ASSERT_EQ(now.size(), 1U);
    EXPECT_TRUE(WaitWatched([&] { return beats(now.front()); })) << "the new one beats";
}

// The terminal's close button stops its folder's watchdog, by path, before
// the terminal ends: then nothing starts the terminal again.
void WakewatchProgram::LeavesItClosedOnceItsWatchdogIsStopped() {
    Config(R"({"DaemonProcess":{"open":true,"spacetime":60}})");
    // Where the package puts it: in the program folder.
    fs::copy_file(test::BuiltProgram("Wakewatch"), m_app.path() / "Wakewatch");
    ASSERT_GT(StartWatchdog(m_app.str() + "Wakewatch"), 0);
    ASSERT_TRUE(WaitWatched([&] { return Terminals().size() == 1; }));
    EXPECT_EQ(SystemProcesses().StopAllByPath(m_app.str() + "Wakewatch"), 1);
    for (const pid_t pid : Terminals()) {
        ::kill(pid, SIGTERM);
    }
    ASSERT_TRUE(WaitUntil([&] { return Terminals().empty(); }));
    std::this_thread::sleep_for(Watchdog::kRestartGrace + std::chrono::seconds(2));
    EXPECT_TRUE(Terminals().empty());
}

}  // namespace
}  // namespace kova
