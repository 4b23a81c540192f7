#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/Process.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Programs with names unique to this test process, in a folder of their own.
class ProcessControl : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const auto& name : m_names) {
            m_procs.StopAll(name);
        }
    }

    // A copy of sleep under a new name: its executable is the name itself.
    std::string Binary(const std::string& base) {
        std::string name = base + std::to_string(::getpid());
        fs::copy_file("/bin/sleep", m_dir.path() / name);
        m_names.push_back(name);
        return name;
    }

    // A shell script: its executable is the interpreter, the name only its file.
    std::string Script(const std::string& base, const std::string& body) {
        std::string name = base + std::to_string(::getpid());
        m_dir.Write(name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(m_dir.path() / name, fs::perms::owner_all);
        m_names.push_back(name);
        return name;
    }

    pid_t Run(const std::string& name, const std::vector<std::string>& args = {"1000"}) {
        return m_procs.Start((m_dir.path() / name).string(), args, m_dir.path().string());
    }

    bool Running(const std::string& name) {
        return m_procs.IsRunning(name, NameMatch::CaseSensitive);
    }

    TempDir m_dir;
    IProcessControl& m_procs = SystemProcesses();
    std::vector<std::string> m_names;
};

TEST_F(ProcessControl, FindsByExecutableNameInEitherCaseRule) {
    const std::string bin = Binary("KovaProbeBin");
    const std::string script = Script("KovaProbeSh", "while :; do sleep 1; done");
    const pid_t binPid = Run(bin);
    const pid_t scriptPid = Run(script, {});
    ASSERT_GT(binPid, 0);
    ASSERT_GT(scriptPid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Running(bin) && Running(script); }, 10000, 20));
    // Detached: a session of its own, not ours.
    EXPECT_NE(::getsid(binPid), ::getsid(0));

    std::string lower = bin;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    const struct {
        std::string name;
        NameMatch match;
        std::vector<pid_t> expected;
    } cases[] = {
        {bin, NameMatch::CaseSensitive, {binPid}},
        {lower, NameMatch::CaseSensitive, {}},
        {lower, NameMatch::IgnoreCase, {binPid}},
        {bin.substr(0, bin.size() - 1), NameMatch::IgnoreCase, {}},
        {script, NameMatch::CaseSensitive, {scriptPid}},
        {"sh", NameMatch::CaseSensitive, {}},  // not our script under the interpreter's name
    };
    for (const auto& c : cases) {
        auto found = m_procs.Find(c.name, c.match);
        if (c.name == "sh") {
            EXPECT_EQ(std::count(found.begin(), found.end(), scriptPid), 0);
            continue;
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
}

TEST_F(ProcessControl, StopFirstStopsOneAndStopAllTheRest) {
    const std::string bin = Binary("KovaProbeStop");
    for (int i = 0; i < 3; ++i) {
        ASSERT_GT(Run(bin), 0);
    }
    ASSERT_TRUE(test::WaitUntil(
        [&] { return m_procs.Find(bin, NameMatch::CaseSensitive).size() == 3; }, 10000, 20));
    const pid_t first = m_procs.Find(bin, NameMatch::CaseSensitive).front();
    EXPECT_EQ(m_procs.StopFirst(bin), 1);
    const auto rest = m_procs.Find(bin, NameMatch::CaseSensitive);
    EXPECT_EQ(rest.size(), 2U);
    EXPECT_EQ(std::count(rest.begin(), rest.end(), first), 0);
    EXPECT_EQ(m_procs.StopAll(bin), 2);
    EXPECT_FALSE(Running(bin));
    EXPECT_EQ(m_procs.StopAll(bin), 0);
}

// Our own programs are known by the file they run from: the same name in
// another folder is neither found nor stopped; a script counts by its own file;
// a folder reached through a symbolic link is the same folder.
TEST_F(ProcessControl, FindsAndStopsByExecutablePathOnly) {
    TempDir mine;
    TempDir other;
    for (const TempDir* dir : {&mine, &other}) {
        fs::copy_file("/bin/sleep", dir->path() / "Update");
        // Its subshell runs the same file until it execs a command: part of the one instance.
        dir->Write("Helper",
                   "#!/bin/sh\n(while :; do sleep 1; done) &\nwhile :; do sleep 1; done\n");
        fs::permissions(dir->path() / "Helper", fs::perms::owner_all);
    }
    const fs::path link = m_dir.path() / "link";
    fs::create_directory_symlink(mine.path(), link);
    const auto path = [](const TempDir& d, const char* name) { return (d.path() / name).string(); };
    struct StopOnExit {
        std::vector<std::string> paths;
        ~StopOnExit() {
            for (const auto& p : paths) {
                SystemProcesses().StopAllByPath(p);
            }
        }
    } const stop{
        {path(mine, "Update"), path(other, "Update"), path(mine, "Helper"), path(other, "Helper")}};
    const pid_t myUpdate = m_procs.Start(path(mine, "Update"), {"1000"}, mine.str());
    const pid_t otherUpdate = m_procs.Start(path(other, "Update"), {"1000"}, other.str());
    // Started from the other folder, by a relative path: the script is found
    // through the folder it was started in.
    const pid_t myHelper =
        m_procs.Start("../" + mine.path().filename().string() + "/Helper", {}, other.str());
    const pid_t otherHelper = m_procs.Start(path(other, "Helper"), {}, other.str());
    for (const pid_t pid : {myUpdate, otherUpdate, myHelper, otherHelper}) {
        ASSERT_GT(pid, 0);
    }
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // Each one counts once it runs its own program, not the one it was forked from.
            const auto updates = m_procs.Find("Update", NameMatch::CaseSensitive);
            const auto helpers = m_procs.Find("Helper", NameMatch::CaseSensitive);
            const auto has = [](const std::vector<pid_t>& v, pid_t p) {
                return std::count(v.begin(), v.end(), p) == 1;
            };
            return has(updates, myUpdate) && has(updates, otherUpdate) && has(helpers, myHelper) &&
                   has(helpers, otherHelper);
        },
        10000, 20))
        << "by name both are found";

    const struct {
        std::string path;
        std::vector<pid_t> expected;
    } cases[] = {
        {path(mine, "Update"), {myUpdate}},
        {path(other, "Update"), {otherUpdate}},
        {(link / "Update").string(), {myUpdate}},
        {mine.str() + "./Update", {myUpdate}},
        {path(mine, "Helper"), {myHelper}},
        {path(other, "Helper"), {otherHelper}},
        {path(mine, "Missing"), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_procs.FindByPath(c.path), c.expected) << c.path;
    }

    EXPECT_EQ(m_procs.StopAllByPath(path(mine, "Update")), 1);
    EXPECT_EQ(m_procs.StopAllByPath(path(mine, "Helper")), 1);
    EXPECT_FALSE(m_procs.IsRunningPath(path(mine, "Update")));
    EXPECT_FALSE(m_procs.IsRunningPath(path(mine, "Helper"))) << "nor its subshell";
    EXPECT_EQ(m_procs.FindByPath(path(other, "Update")), std::vector<pid_t>{otherUpdate});
    EXPECT_EQ(m_procs.FindByPath(path(other, "Helper")), std::vector<pid_t>{otherHelper});
}

TEST_F(ProcessControl, ProcessIgnoringTermIsKilled) {
    const std::string script = Script("KovaProbeDeaf", "trap '' TERM\nwhile :; do sleep 1; done");
    ASSERT_GT(Run(script, {}), 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Running(script); }, 10000, 20));
    EXPECT_EQ(m_procs.StopAll(script), 1);
    EXPECT_FALSE(Running(script));
}

TEST_F(ProcessControl, StartPassesArgumentsLiterallyInTheWorkFolder) {
    TempDir work;
    const pid_t pid = m_procs.Start("/usr/bin/touch", {"$(touch x)", "a b;c"}, work.str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return work.Exists("a b;c"); }, 10000, 20));
    EXPECT_TRUE(work.Exists("$(touch x)"));
    EXPECT_FALSE(work.Exists("x"));
    EXPECT_FALSE(fs::exists("a b;c"));
}

TEST_F(ProcessControl, StartFailsForMissingProgramOrFolder) {
    const std::string bin = Binary("KovaProbeNoDir");
    EXPECT_EQ(m_procs.Start((m_dir.path() / "missing").string(), {}, m_dir.str()), -1);
    EXPECT_EQ(
        m_procs.Start((m_dir.path() / bin).string(), {"1000"}, (m_dir.path() / "missing").string()),
        -1);
    EXPECT_FALSE(Running(bin));
}

// Started from a thread that blocks TERM, as a worker may: the program gets
// the signals of a fresh one, so a stop reaches it, and once ended it
// leaves no zombie behind.
TEST_F(ProcessControl, StartedProgramHasOpenSignalsAndLeavesNoZombie) {
    const std::string bin = Binary("KovaProbeSig");
    pid_t pid = -1;
    std::thread([&] {
        sigset_t term;
        ::sigemptyset(&term);
        ::sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
        pid = Run(bin);
    }).join();
    ASSERT_GT(pid, 0);
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    ASSERT_TRUE(test::WaitUntil([&] { return Running(bin); }, 10000, 20));
    const std::string text = ReadWholeFile(status).value_or("");
    EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(status); }, 10000, 20));
}

size_t ThreadCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Children that end, on their own or killed behind our back, are reaped with
// no search in between, and by one waiting thread for all of them, not a
// thread each.
TEST_F(ProcessControl, EndedChildrenAreReapedByOneThread) {
    const std::string bin = Binary("KovaProbeReap");
    std::vector<pid_t> pids{Run(bin)};
    ASSERT_GT(pids.back(), 0);
    // Counted once the first child has its waiter (and a sanitizer its own
    // helper thread): more children add no thread.
    const size_t threadsWithOne = ThreadCount();
    for (int i = 0; i < 3; ++i) {
        pids.push_back(Run(bin));
        ASSERT_GT(pids.back(), 0);
    }
    EXPECT_EQ(ThreadCount(), threadsWithOne);
    pids.push_back(m_procs.Start("/bin/true", {}, m_dir.str()));
    ASSERT_GT(pids.back(), 0);
    for (size_t i = 0; i + 1 < pids.size(); ++i) {
        ASSERT_EQ(::kill(pids[i], SIGKILL), 0);
    }
    for (const pid_t pid : pids) {
        const fs::path proc = "/proc/" + std::to_string(pid);
        EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(proc); }, 10000, 20))
            << pid << " left as " << ReadWholeFile(proc / "stat").value_or("?");
    }
}

// The wait wakes on the end itself, for a child of ours as for a process of
// another parent, and answers at once for one that is already gone.
TEST_F(ProcessControl, WaitForAnyExitWakesWhenOneEnds) {
    using std::chrono::milliseconds;
    const std::string bin = Binary("KovaProbeWait");
    const pid_t child = Run(bin);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(WaitForAnyExit({child}, milliseconds(50))) << "still running";

    // A process we did not start: the shell's own child.
    const pid_t shell = Run(Script("KovaProbeShell", "sleep 1000 & echo $! > pid; wait"), {});
    ASSERT_GT(shell, 0);
    std::optional<std::string> grandchildText;
    ASSERT_TRUE(test::WaitUntil([&] {
        grandchildText = ReadWholeFile(m_dir.path() / "pid");
        return grandchildText && !grandchildText->empty() && grandchildText->back() == '\n';
    }));
    const pid_t grandchild = static_cast<pid_t>(std::stol(*grandchildText));

    for (const pid_t victim : {child, grandchild}) {
        std::thread killer([victim] {
            std::this_thread::sleep_for(milliseconds(200));
            ::kill(victim, SIGKILL);
        });
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForAnyExit({shell, victim}, milliseconds(60000)));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30))
            << "woken by the end, not the timeout";
        killer.join();
    }
    EXPECT_TRUE(WaitForAnyExit({child}, milliseconds(60000))) << "gone already";
    ::kill(shell, SIGKILL);
}

}  // namespace
}  // namespace kova
