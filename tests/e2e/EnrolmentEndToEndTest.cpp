// A new shop's terminal, as its operator meets it: the real program on a
// virtual X display, not enrolled, enrolled through its own panel with typed
// keys and mouse clicks, joining a group and then playing its plan from the
// cloud simulator; and its announcement window calling a number. Judged by
// what the simulator saw, the files kept and the sound written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CloudSimHarness.h"
#include "E2eFolders.h"
#include "TestSupport.h"
#include "base/Json.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 90000;
constexpr int kDesignW = 1280;  // the skin's design canvas

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return test::WaitUntil(done, timeoutMs, 250);
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::error_code ec;
        if (!dir.empty() && fs::exists(fs::path(dir) / program, ec)) {
            return true;
        }
    }
    return false;
}

// A child process with its own environment; killed when still running at the end.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& outFile = "/dev/null") {
        std::vector<std::string> a = args;
        std::vector<char*> argv;
        for (auto& s : a) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> e = env;
        std::vector<char*> envp;
        for (auto& s : e) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        const int rc = posix_spawnp(&m_pid, argv[0], &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            m_pid = -1;
        }
        return rc == 0;
    }
    // Waits for the end; false (and the child killed) after timeoutMs.
    bool Wait(int timeoutMs, int* exitCode = nullptr) {
        int status = 0;
        const bool ended = test::WaitUntil(
            [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs, 20);
        if (!ended) {
            Stop();
            return false;
        }
        m_pid = -1;
        if (exitCode != nullptr) {
            *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return true;
    }
    void Stop() {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!test::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000,
                             20)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }
    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

class OperatorScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("import")) {
            GTEST_SKIP() << "needs Xvfb, xdotool and import (scripts/install-deps.sh)";
        }
        test::WriteToneMedia(media);
        sim = test::StartDefaultWorld(media);
        ASSERT_TRUE(sim->running());
        // No SaveData.ini: this terminal has never been enrolled.
        test::WriteProgramFolder(prog, sim->port());
        StartDisplay();
    }

    void StartDisplay() {
        // A display number nobody holds.
        for (int n = 90 + getpid() % 50; n < 400; ++n) {
            std::error_code ec;
            if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock", ec) &&
                !fs::exists("/tmp/.X11-unix/X" + std::to_string(n), ec)) {
                m_display = ":" + std::to_string(n);
                break;
            }
        }
        ASSERT_FALSE(m_display.empty());
        ASSERT_TRUE(m_xvfb.Start(
            {"Xvfb", m_display, "-screen", "0", "1600x900x24", "-nolisten", "tcp"}, BaseEnv()));
        ASSERT_TRUE(
            WaitFor([&] { return fs::exists("/tmp/.X11-unix/X" + m_display.substr(1)); }, 20000));
    }

    std::vector<std::string> BaseEnv() const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            if (kv.rfind("KOVA_", 0) != 0 && kv.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                kv.rfind("DISPLAY=", 0) != 0) {
                env.push_back(kv);
            }
        }
        env.push_back("KOVA_CLOCK_SET=0");  // a test never sets the machine's clock
        if (!m_display.empty()) {
            env.push_back("DISPLAY=" + m_display);
        }
        return env;
    }

    void StartTerminal() {
        std::vector<std::string> env = BaseEnv();
        env.insert(env.end(), m_extraEnv.begin(), m_extraEnv.end());
        env.push_back("KOVA_APP_DIR=" + prog.str());
        env.push_back("KOVA_LOCK_DIR=" + lock.str());
        env.push_back("KOVA_VLC_ARGS=--aout=afile --audiofile-format=s16 --audiofile-file=" +
                      prog.str() + "audio.wav");
        env.push_back("QT_QPA_PLATFORM=xcb");
        ASSERT_TRUE(
            m_terminal.Start({test::BuiltProgram("KOVAVIDEO")}, env, prog.str() + "terminal.out"));
    }

    // Runs xdotool; its output, or nothing when it failed.
    std::string XdoTool(const std::vector<std::string>& args, int timeoutMs = 15000) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = work.str() + "xdotool.out";
        Child tool;
        int code = -1;
        if (!tool.Start(argv, BaseEnv(), out) || !tool.Wait(timeoutMs, &code) || code != 0) {
            return {};
        }
        return work.Read("xdotool.out");
    }

    // Geometry (X, Y, WIDTH, HEIGHT) of the program's visible windows. The
    // tray's and Qt's helper windows cover the whole screen or nothing.
    std::vector<std::map<std::string, int>> Windows() {
        const std::string ids =
            XdoTool({"search", "--onlyvisible", "--pid", std::to_string(m_terminal.Pid()), ""});
        std::stringstream lines(ids);
        std::string id;
        std::vector<std::map<std::string, int>> out;
        while (std::getline(lines, id)) {
            if (id.empty()) {
                continue;
            }
            std::map<std::string, int> g;
            std::stringstream shell(XdoTool({"getwindowgeometry", "--shell", id}));
            std::string kv;
            while (std::getline(shell, kv)) {
                if (const auto eq = kv.find('='); eq != std::string::npos) {
                    g[kv.substr(0, eq)] = std::atoi(kv.c_str() + eq + 1);
                }
            }
            if (g["WIDTH"] > 0 && g["WIDTH"] < 1600) {
                out.push_back(g);
            }
        }
        return out;
    }

    // The main window's place: the largest visible window.
    bool FindWindow() {
        int bestArea = 0;
        for (auto& g : Windows()) {
            if (const int area = g["WIDTH"] * g["HEIGHT"]; area > bestArea) {
                bestArea = area;
                m_origin = {g["X"], g["Y"]};
                m_scale = g["WIDTH"] / static_cast<double>(kDesignW);
            }
        }
        return bestArea > 0;
    }

    // A window of the design's shape, raised (no window manager keeps a
    // tool window on top here) and clicked in its own design units. Once
    // found, the same window is kept: another may take the same place later.
    bool FindWindowSized(int designW, int designH) {
        bool found = false;
        for (auto& g : Windows()) {
            const double scale = g["WIDTH"] / static_cast<double>(designW);
            if (std::abs(g["HEIGHT"] - designH * scale) <= 2 &&
                (m_window == 0 || g["WINDOW"] == m_window)) {
                found = true;
                m_window = g["WINDOW"];
                m_origin = {g["X"], g["Y"]};
                m_scale = scale;
                XdoTool({"windowraise", std::to_string(m_window)});
                break;
            }
        }
        return found;
    }

    // A click at a point of the skin's design canvas.
    void Click(int x, int y) {
        XdoTool({"mousemove", std::to_string(m_origin.first + static_cast<int>(x * m_scale)),
                 std::to_string(m_origin.second + static_cast<int>(y * m_scale)), "click", "1"});
    }
    // True when the screen shows the skin's accent blue (a primary button) there.
    bool AccentAt(int x, int y) {
        const std::string crop =
            "1x1+" + std::to_string(m_origin.first + static_cast<int>(x * m_scale)) + "+" +
            std::to_string(m_origin.second + static_cast<int>(y * m_scale));
        Child import;
        int code = -1;
        const std::string out = work.str() + "pixel.txt";
        if (!import.Start({"import", "-window", "root", "-crop", crop, "-depth", "8", "txt:-"},
                          BaseEnv(), out) ||
            !import.Wait(15000, &code) || code != 0) {
            return false;
        }
        // "0,0: (R,G,B)  #RRGGBB ..."
        const std::string text = work.Read("pixel.txt");
        const auto open = text.find("0,0: (");
        int r = 0;
        int g = 0;
        int b = 0;
        return open != std::string::npos &&
               std::sscanf(text.c_str() + open, "0,0: (%d,%d,%d", &r, &g, &b) == 3 && b > 160 &&
               r < 90 && g > 100;
    }
    void Type(const std::string& text) { XdoTool({"type", "--delay", "40", text}); }
    void Key(const std::string& key) { XdoTool({"key", key}); }

    bool Reported(const std::string& dataType, const std::set<std::string>& ids) const {
        for (const auto& r : sim->Requests("/api/terminal/play")) {
            if (r.form["playType"].asString() == "0" && r.form["dataType"].asString() == dataType &&
                ids.count(r.form["dataId"].asString()) != 0) {
                return true;
            }
        }
        return false;
    }

    test::TempDir media, prog, lock, work;
    std::unique_ptr<test::CloudSim> sim;
    std::string m_display;
    Child m_xvfb;
    Child m_terminal;
    std::vector<std::string> m_extraEnv;  // before the test's own variables
    int m_window = 0;                     // the window FindWindowSized keeps to
    std::pair<int, int> m_origin{0, 0};
    double m_scale = 1.0;
};

TEST_F(OperatorScreenTest, ANewTerminalEnrolsJoinsAGroupAndPlaysItsPlan) {
    StartTerminal();
    ASSERT_TRUE(WaitFor([&] { return FindWindow(); })) << "the main window shows";

    // The enrolment panel: its name edit and its button (design places),
    // typed into once the button shows.
    const std::string shopName = "E2E Shop 7";
    ASSERT_TRUE(WaitFor([&] { return AccentAt(640, 438); })) << "the enrolment panel shows";
    ASSERT_TRUE(WaitFor([&] {
        Click(640, 342);
        Key("ctrl+a");
        Type(shopName);
        Click(640, 438);
        return sim->WaitForRequests("/api/terminal/register", 1, 3000);
    })) << "registered through the panel";
    EXPECT_EQ(sim->Requests("/api/terminal/register").at(0).form["shopName"].asString(), shopName);
    ASSERT_TRUE(
        WaitFor([&] { return prog.Read("SaveData.ini").find("SC100001") != std::string::npos; }));

    // The group choice follows as a must: the world's one group is the
    // second entry of the list.
    ASSERT_TRUE(sim->WaitForRequests("/api/group/listByTerminalId", 1, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return AccentAt(740, 582); })) << "the groups are listed";
    ASSERT_TRUE(WaitFor([&] {
        Click(740, 255);
        Click(740, 582);
        return sim->WaitForRequests("/api/group/addTerminal", 1, 3000);
    })) << "joined through the panel";
    EXPECT_EQ(sim->Requests("/api/group/addTerminal").at(0).form["groupId"].asString(), "501");

    // Then the plan comes and plays.
    ASSERT_TRUE(sim->WaitForRequests("/api/terminal/planwhole", 1, kWaitMs));
    EXPECT_TRUE(WaitFor([&] {
        return Reported("1", {"7001", "7002", "7003"});
    })) << "a plan item played";
}

// Samples of a 16-bit sound file (afile's own WAV head skipped) louder than
// a whisper: a count of heard sound, whatever the rate.
size_t LoudSamples(const fs::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t loud = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(
            static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8U));
        loud += (sample > 1000 || sample < -1000) ? 1 : 0;
    }
    return loud;
}

// The announcement window of a terminal without a plan, so the only sound is
// the call's. The speech server is a TLS simulator of its own.
TEST_F(OperatorScreenTest, AnAnnouncementIsHeardWhenTheSpeechServerCannotBeHad) {
    test::CloudSimOptions tls;
    tls.tls = true;
    tls.mediaDir = media.str();
    test::CloudSim speech(tls);
    ASSERT_TRUE(speech.running());
    ASSERT_TRUE(speech.Remove("tts"));  // a file made per request
    prog.Write("Config.ini", R"({ "playmode": 1, "CallStation": true })");
    Json::Value server;
    ParseJson(prog.Read("Server.ini"), server);
    server["transformip"] = "127.0.0.1";
    server["transformport"] = speech.port();
    WriteJsonFile(prog.path() / "Server.ini", server);
    m_extraEnv.push_back("KOVA_CA_FILE=" + speech.caFile());
    StartTerminal();

    // Collapsed, the window is its call button alone (140 design units).
    ASSERT_TRUE(WaitFor([&] { return FindWindowSized(140, 140); })) << "the call button shows";
    Click(70, 70);
    ASSERT_TRUE(WaitFor([&] { return FindWindowSized(1280, 720); })) << "the window expands";
    // Item starts of an announcement file with this ending, from the log.
    const auto opens = [&](const std::string& ending) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(prog.path() / "log", ec)) {
            std::ifstream in(f.path());
            for (std::string line; std::getline(in, line);) {
                n += line.find("MediaEngine::Open path") != std::string::npos &&
                     line.ends_with(ending);
            }
        }
        return n;
    };
    // Calls "12A" (after what is typed already); how long until it was heard.
    const auto call = [&](const char* what, const std::string& ending) {
        FindWindowSized(1280, 720);  // raised again: the main window may have come up
        Click(106, 294);             // "1"
        Click(243, 294);             // "2"
        Click(76, 472);              // "A"
        const size_t started = opens(ending);
        const auto pressed = std::chrono::steady_clock::now();
        Click(1009, 338);  // call
        size_t before = 0;
        EXPECT_TRUE(WaitFor([&] { return opens(ending) > started; }, 20000)) << what;
        before = LoudSamples(prog.path() / "audio.wav");
        EXPECT_TRUE(
            WaitFor([&] { return LoudSamples(prog.path() / "audio.wav") > before + 5000; }, 20000))
            << what << ": nothing heard";
        return std::chrono::steady_clock::now() - pressed;
    };
    const auto cached = [&](const char* ending) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(prog.path() / "CallStationFile", ec)) {
            if (e.path().filename().string().ends_with(ending)) {
                return true;
            }
        }
        return false;
    };

    test::CloudSimFault refused;
    refused.refuse = true;
    ASSERT_TRUE(speech.SetFault("/api/song/texttospeech", refused));
    EXPECT_LE(call("server down", ".local.wav"), std::chrono::seconds(3));
    EXPECT_TRUE(cached(".local.wav"));

    ASSERT_TRUE(speech.ClearFaults());
    call("server back", ".mp3");
    EXPECT_TRUE(cached(".mp3")) << "the server's file";
    EXPECT_FALSE(cached(".local.wav")) << "replaced the local one";

    // A server that takes the call and never answers: 3 s, then the local voice.
    test::CloudSimFault silent;
    silent.delayMs = 30000;
    ASSERT_TRUE(speech.SetFault("/api/song/texttospeech", silent));
    Click(243, 294);  // "212A": another sentence, not cached
    EXPECT_LE(call("server silent", ".local.wav"), std::chrono::seconds(6));
    EXPECT_TRUE(cached(".local.wav"));
    ASSERT_TRUE(speech.ClearFaults());
}

}  // namespace
}  // namespace kova
