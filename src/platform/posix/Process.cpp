#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Files.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;

bool NamesEqual(std::string_view a, std::string_view b, NameMatch match) {
    if (match == NameMatch::CaseSensitive) {
        return a == b;
    }
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel keeps this much of a program's name in comm.
constexpr size_t kCommLength = 15;

std::string ReadLink(const std::string& path) {
    std::array<char, 4096> buf{};
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// The file /proc/PID/exe names, also after it was deleted or replaced; empty
// when we may not see it (another user's process).
std::string ExePath(const std::string& pidDir) {
    std::string exe = ReadLink(pidDir + "/exe");
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) {
        exe.resize(exe.size() - kDeleted.size());
    }
    return exe;
}

std::string ReadComm(const std::string& pidDir) {
    std::string comm = ReadWholeFile(pidDir + "/comm").value_or("");
    if (!comm.empty() && comm.back() == '\n') {
        comm.pop_back();
    }
    return comm;
}

// The first count arguments of the command line, argv[0] first.
std::vector<std::string> CommandArgs(const std::string& pidDir, size_t count) {
    std::ifstream in(pidDir + "/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; args.size() < count && std::getline(in, arg, '\0');) {
        args.push_back(arg);
    }
    return args;
}

// Names a process answers to: the file name of /proc/PID/exe; for a script,
// whose exe is the interpreter, also the script's file name (the kernel names
// the process after the script in comm, cut to 15 bytes, and the script is
// argv[1]). Without exe (other users' processes): argv[0], else comm.
std::vector<std::string> ProcessNames(const std::string& pidDir) {
    std::vector<std::string> names;
    if (const std::string exe = ExePath(pidDir); !exe.empty()) {
        names.push_back(BaseName(exe));
    }
    const std::string comm = ReadComm(pidDir);
    std::vector<std::string> args = CommandArgs(pidDir, 2);
    for (std::string& arg : args) {
        arg = BaseName(arg);
    }
    if (names.empty() && !args.empty() && !args[0].empty()) {
        names.push_back(args[0]);
    }
    if (!comm.empty() && (names.empty() || names[0].substr(0, kCommLength) != comm)) {
        const auto script = std::find_if(args.begin(), args.end(), [&](const std::string& a) {
            return !a.empty() && a.substr(0, kCommLength) == comm;
        });
        if (script != args.end()) {
            names.push_back(*script);
        } else if (names.empty()) {
            names.push_back(comm);
        }
    }
    return names;
}

std::string CanonicalPath(const std::string& path) {
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? fs::path(path).lexically_normal().string() : resolved.string();
}

// Whether the process runs the file target (a canonical path): its exe is the
// file, or it is a script of that file. A script's process is named after the
// script (comm) and the interpreter got the script's path as an argument,
// relative to the folder it was started in; an editor that merely opened the
// file has another name.
bool RunsFile(const std::string& pidDir, const std::string& target) {
    const std::string exe = ExePath(pidDir);
    if (exe.empty()) {
        return false;
    }
    if (exe == target) {
        return true;
    }
    if (ReadComm(pidDir) != BaseName(target).substr(0, kCommLength)) {
        return false;
    }
    // #! line with one optional argument: the script is argv[1] or argv[2].
    constexpr size_t kScriptArgs = 3;
    const auto args = CommandArgs(pidDir, kScriptArgs);
    const fs::path cwd = ReadLink(pidDir + "/cwd");
    for (size_t i = 1; i < args.size(); ++i) {
        const fs::path arg(args[i]);
        if (!args[i].empty() &&
            CanonicalPath((arg.is_absolute() ? arg : cwd / arg).string()) == target) {
            return true;
        }
    }
    return false;
}

struct ProcStat {
    char state = '?';
    pid_t parent = 0;
};

// State and parent from /proc/PID/stat; the name before them may hold any byte.
std::optional<ProcStat> ReadStat(pid_t pid) {
    const auto stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) {
        return std::nullopt;
    }
    ProcStat result;
    const size_t close = stat->rfind(')');
    if (close == std::string::npos || close + 2 >= stat->size()) {
        return result;
    }
    result.state = (*stat)[close + 2];
    result.parent = static_cast<pid_t>(std::strtol(stat->c_str() + close + 3, nullptr, 10));
    return result;
}

bool Alive(pid_t pid) {
    // Reap it if it is our own child, so it does not linger as a zombie.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        return false;
    }
    if (::kill(pid, 0) != 0) {
        return false;
    }
    // A zombie of another parent still answers kill(0): look at its state.
    const auto stat = ReadStat(pid);
    return stat && stat->state != 'Z';
}

bool StopPid(pid_t pid) {
    if (::kill(pid, SIGTERM) != 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Alive(pid)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && Alive(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for the programs we started, so that none lingers as a zombie while
// we live. One thread for all of them, owned here and joined when the
// process control goes: it sleeps in poll() on the children's pidfds and
// wakes only when one ends or another is added. Should no pidfd or thread be
// had, the child is reaped by the next start or search after it ended.
class ChildReaper {
  public:
    ChildReaper() = default;
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    ~ChildReaper() {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
        }
        Wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        for (const Child& child : m_children) {
            ::close(child.pidfd);
        }
        if (m_wake >= 0) {
            ::close(m_wake);
        }
    }

    void Add(pid_t pid) {
        // By syscall: the C library's header lacks C linkage for C++ callers.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        const std::lock_guard<std::mutex> lock(m_lock);
        ReapUnwatched();
        if (pidfd < 0 || !Started()) {
            if (pidfd >= 0) {
                ::close(pidfd);
            }
            m_unwatched.push_back(pid);
            return;
        }
        m_children.push_back({pid, pidfd});
        Wake();
    }

    // Reaps the children without a pidfd that have ended.
    void ReapEnded() {
        const std::lock_guard<std::mutex> lock(m_lock);
        ReapUnwatched();
    }

  private:
    struct Child {
        pid_t pid;
        int pidfd;
    };

    // Under m_lock.
    bool Started() {
        if (m_thread.joinable()) {
            return true;
        }
        if (m_wake < 0) {
            m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (m_wake < 0) {
                return false;
            }
        }
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Under m_lock.
    void ReapUnwatched() {
        std::erase_if(m_unwatched, [](pid_t pid) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            return done == pid || (done < 0 && errno == ECHILD);
        });
    }

    void Wake() const {
        if (m_wake >= 0) {
            const uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
        }
    }

    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({m_wake, POLLIN, 0});
            {
                const std::lock_guard<std::mutex> lock(m_lock);
                if (m_stopping) {
                    return;
                }
                for (const Child& child : m_children) {
                    fds.push_back({child.pidfd, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                continue;  // EINTR
            }
            if ((fds[0].revents & POLLIN) != 0) {
                uint64_t count = 0;
                (void)!::read(m_wake, &count, sizeof count);
            }
            const std::lock_guard<std::mutex> lock(m_lock);
            std::erase_if(m_children, [&](const Child& child) {
                const auto polled = std::find_if(fds.begin() + 1, fds.end(), [&](const pollfd& p) {
                    return p.fd == child.pidfd;
                });
                if (polled == fds.end() || polled->revents == 0) {
                    return false;
                }
                // By the pidfd, not the pid: should another caller have
                // reaped it already, the pid may name a newer child by now.
                siginfo_t info{};
                const int done =
                    ::waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG);
                if (done == 0 && info.si_pid == 0) {
                    return false;  // not ended after all
                }
                ::close(child.pidfd);
                return true;
            });
        }
    }

    std::mutex m_lock;
    std::vector<Child> m_children;  // watched by the thread
    std::vector<pid_t> m_unwatched;
    bool m_stopping = false;
    int m_wake = -1;  // eventfd that wakes the thread
    std::thread m_thread;
};

class PosixProcessControl final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view name, NameMatch match) override {
        return Scan([&](const std::string& pidDir) {
            const auto names = ProcessNames(pidDir);
            return std::any_of(names.begin(), names.end(),
                               [&](const std::string& n) { return NamesEqual(n, name, match); });
        });
    }

    std::vector<pid_t> FindByPath(const std::string& path) override {
        return Instances(RunningFile(path));
    }

    // Stops the forked copies too, so none is left running the file; counts instances.
    int StopAllByPath(const std::string& path) override {
        const std::vector<pid_t> all = RunningFile(path);
        const std::vector<pid_t> instances = Instances(all);
        int stopped = 0;
        for (const pid_t pid : all) {
            if (StopPid(pid) && std::binary_search(instances.begin(), instances.end(), pid)) {
                ++stopped;
            }
        }
        return stopped;
    }

    int StopFirst(std::string_view name) override {
        const auto pids = Find(name, NameMatch::CaseSensitive);
        return !pids.empty() && StopPid(pids.front()) ? 1 : 0;
    }

    int StopAll(std::string_view name) override {
        int stopped = 0;
        for (const pid_t pid : Find(name, NameMatch::CaseSensitive)) {
            stopped += StopPid(pid) ? 1 : 0;
        }
        return stopped;
    }

    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override {
        std::vector<std::string> argvStore;
        argvStore.push_back(program);
        argvStore.insert(argvStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(argvStore.size() + 1);
        for (auto& a : argvStore) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        // posix_spawn, not fork: a forked copy of a multi-threaded caller may
        // only make async-signal-safe calls before exec, and under the
        // sanitizers even those run their runtime, which can hang in the copy.
        // posix_spawn runs nothing of ours in the child and returns only once
        // exec has succeeded or failed, so the result says whether it started.
        SpawnActions actions;
        SpawnAttributes attributes;
        if (!actions.ok || !attributes.ok) {
            return -1;
        }
        if (!workDir.empty() &&
            ::posix_spawn_file_actions_addchdir_np(&actions.value, workDir.c_str()) != 0) {
            return -1;
        }
        // A detached program must not hold our terminal or a caller's output
        // pipe open for its whole life.
        if (::posix_spawn_file_actions_addopen(&actions.value, STDIN_FILENO, "/dev/null", O_RDWR,
                                               0) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions.value, STDIN_FILENO, STDOUT_FILENO) != 0 ||
            ::posix_spawn_file_actions_adddup2(&actions.value, STDIN_FILENO, STDERR_FILENO) != 0) {
            return -1;
        }
        // Its own session, and signals as a fresh program has them whatever
        // the starting thread blocks.
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        if (::posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID |
                                                              POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF) != 0 ||
            ::posix_spawnattr_setsigmask(&attributes.value, &none) != 0 ||
            ::posix_spawnattr_setsigdefault(&attributes.value, &all) != 0) {
            return -1;
        }
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), &actions.value, &attributes.value, argv.data(),
                          environ) != 0) {
            return -1;
        }
        m_reaper.Add(pid);
        return pid;
    }

  private:
    std::vector<pid_t> RunningFile(const std::string& path) {
        const std::string target = CanonicalPath(path);
        return Scan([&](const std::string& pidDir) { return RunsFile(pidDir, target); });
    }

    // Without the copies forked from another of them that have not run a
    // program of their own yet (a script's subshell): those are the same instance.
    static std::vector<pid_t> Instances(const std::vector<pid_t>& all) {
        std::vector<pid_t> pids;
        std::copy_if(all.begin(), all.end(), std::back_inserter(pids), [&](pid_t pid) {
            const auto stat = ReadStat(pid);
            return !stat || !std::binary_search(all.begin(), all.end(), stat->parent);
        });
        return pids;
    }

    // Living processes other than this one that matches accepts, by pid.
    template <typename Match>
    std::vector<pid_t> Scan(const Match& matches) {
        m_reaper.ReapEnded();
        std::vector<pid_t> pids;
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr) {
            return pids;
        }
        const pid_t self = ::getpid();
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || pid <= 0 || pid == self) {
                continue;
            }
            if (matches(std::string("/proc/") + entry->d_name) && Alive(static_cast<pid_t>(pid))) {
                pids.push_back(static_cast<pid_t>(pid));
            }
        }
        ::closedir(proc);
        std::sort(pids.begin(), pids.end());
        return pids;
    }

    template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
    struct SpawnHolder {
        SpawnHolder() : ok(Init(&value) == 0) {}
        ~SpawnHolder() {
            if (ok) {
                Destroy(&value);
            }
        }
        SpawnHolder(const SpawnHolder&) = delete;
        SpawnHolder& operator=(const SpawnHolder&) = delete;
        T value{};
        bool ok;
    };
    using SpawnActions = SpawnHolder<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                     ::posix_spawn_file_actions_destroy>;
    using SpawnAttributes =
        SpawnHolder<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

    ChildReaper m_reaper;
};

}  // namespace

std::string UpdatingLockName(const std::string& appDir) {
    // FNV-1a: the same name in every build of the terminal and the updater.
    uint64_t hash = 14695981039346656037ULL;
    for (const char c : CanonicalPath(appDir)) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex(16, '0');
    for (auto digit = hex.rbegin(); digit != hex.rend(); ++digit, hash >>= 4U) {
        *digit = kDigits[hash & 0xFU];
    }
    return "Updating-" + hex;
}

pid_t CurrentPid() {
    return ::getpid();
}

bool WaitForAnyExit(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds;
    bool unwatched = false;
    bool gone = false;
    for (const pid_t pid : pids) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            fds.push_back({pidfd, POLLIN, 0});
        } else if (errno == ESRCH) {
            gone = true;
        } else {
            unwatched = true;
        }
    }
    const auto closeAll = [&fds] {
        for (const pollfd& p : fds) {
            ::close(p.fd);
        }
    };
    if (gone) {
        closeAll();
        return true;
    }
    if (fds.empty() && !unwatched) {
        return true;  // nothing to wait for
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (fds.empty()) {
            std::this_thread::sleep_for(left);
            break;
        }
        const int n = ::poll(fds.data(), fds.size(),
                             static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
        if (n > 0) {
            ended = true;
            break;
        }
        if (n == 0 || errno != EINTR) {
            break;
        }
    }
    closeAll();
    if (ended) {
        return true;
    }
    // Without a pidfd (or after a failed poll) the processes are looked at.
    return std::any_of(pids.begin(), pids.end(), [](pid_t pid) { return !Alive(pid); });
}

IProcessControl& SystemProcesses() {
    static PosixProcessControl control;
    return control;
}

}  // namespace kova
