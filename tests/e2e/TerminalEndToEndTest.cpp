// The real terminal program against the cloud simulator, in a fresh program
// folder: offscreen windows, libvlc writing its sound to a file. Everything
// is judged by what the simulator recorded and by the files the terminal
// keeps, never by its log. Waits are generous and bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CloudSimHarness.h"
#include "E2eFolders.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "platform/Socket.h"
#include "terminal/playback/Loudness.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 90000;

// A short tone as 8 kHz mono 16-bit PCM; libvlc reads it whatever its name.
std::string Tone(int ms, double hz) {
    return test::ToneWav(ms, hz, 9000.0);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs = kWaitMs) {
    return test::WaitUntil(done, timeoutMs, 250);
}

// Program folder, simulator and the running terminal.
class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::WriteToneMedia(media);
        sim = test::StartDefaultWorld(media);
        ASSERT_TRUE(sim->running());
        test::WriteProgramFolder(prog, sim->port());
        // Enrolled already: it starts playing without the enrolment panel.
        prog.Write("SaveData.ini",
                   R"({ "Code": "100001ABCDEF", "terminalId": 100001, "shopcode": "SC100001" })");
    }

    void TearDown() override {
        Stop();
        // A terminal started again by its restart script is not our child.
        for (pid_t pid : RestartedTerminals()) {
            kill(pid, SIGKILL);
        }
    }

    void Start() {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            if (kv.rfind("KOVA_", 0) != 0 && kv.rfind("QT_QPA_PLATFORM=", 0) != 0) {
                env.push_back(kv);
            }
        }
        env.push_back("KOVA_APP_DIR=" + prog.str());
        env.push_back("KOVA_LOCK_DIR=" + lock.str());
        env.push_back("KOVA_VLC_ARGS=--aout=afile --audiofile-file=" + prog.str() + "audio.wav");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("KOVA_CLOCK_SET=0");  // a test never sets the machine's clock
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (auto& kv : env) {
            envp.push_back(kv.data());
        }
        envp.push_back(nullptr);
        std::string program = test::BuiltProgram("KOVAVIDEO");
        char* argv[] = {program.data(), nullptr};
        ASSERT_EQ(posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    }

    void Stop() {
        if (m_pid <= 0) {
            return;
        }
        kill(m_pid, SIGTERM);
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000)) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    // Terminals of this program folder other than the one the test started.
    std::vector<pid_t> RestartedTerminals() const {
        std::vector<pid_t> out;
        const std::string mine = "KOVA_APP_DIR=" + prog.str();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const pid_t pid = std::stoi(name);
            if (pid == m_pid) {
                continue;
            }
            std::ifstream in(entry.path() / "environ", std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            std::string var;
            bool ours = false;
            while (std::getline(text, var, '\0')) {
                ours = ours || var == mine;
            }
            std::ifstream comm(entry.path() / "comm");
            std::string exe;
            std::getline(comm, exe);
            if (ours && exe == "KOVAVIDEO") {
                out.push_back(pid);
            }
        }
        return out;
    }

    // Play reports as (playType, dataType, dataId).
    std::set<std::tuple<std::string, std::string, std::string>> Reports() const {
        std::set<std::tuple<std::string, std::string, std::string>> out;
        for (const auto& r : sim->Requests("/api/terminal/play")) {
            out.emplace(r.form["playType"].asString(), r.form["dataType"].asString(),
                        r.form["dataId"].asString());
        }
        return out;
    }
    bool Reported(const std::string& playType, const std::string& dataType,
                  const std::set<std::string>& ids) const {
        for (const auto& [p, d, id] : Reports()) {
            if (p == playType && d == dataType && ids.count(id) != 0) {
                return true;
            }
        }
        return false;
    }

    test::TempDir media, prog, lock;
    std::unique_ptr<test::CloudSim> sim;
    pid_t m_pid = -1;
};

TEST_F(TerminalTest, FetchesDownloadsAndPlaysPlansAdsAndPushedItems) {
    const std::set<std::string> planItems = {"7001", "7002", "7003"};
    // Songs longer than the 10 s between plan play reports, so that every
    // song the terminal plays is reported and the ads can be counted.
    for (const char* name : {"song1.mp3", "song2.mp3", "song3.mp3"}) {
        media.Write(name, Tone(12500, 440.0));
    }
    Start();
    ASSERT_TRUE(sim->WaitForRequests("/api/terminal/statusex", 1, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return prog.Exists("Plan.ini") && prog.Exists("AdPlan.ini"); }));
    EXPECT_GE(sim->Requests("/api/terminal/reportplan").size(), 1U);

    // Plan items play and are reported with their ids.
    ASSERT_TRUE(WaitFor([&] { return Reported("0", "1", planItems); })) << Reports().size();
    // The media land in the cache whole.
    ASSERT_TRUE(WaitFor([&] {
        int cached = 0;
        for (const char* name : {"song1.mp3", "song2.mp3", "song3.mp3"}) {
            std::error_code ec;
            const fs::path file = prog.path() / "KOVAVideo" / name;
            cached += fs::exists(file, ec) &&
                              fs::file_size(file, ec) == fs::file_size(media.path() / name, ec)
                          ? 1
                          : 0;
        }
        return cached == 3;
    }));
    // The ad plan inserts an ad after every two finished songs. Counted once
    // the cache holds everything, so no item fails to open and is passed over.
    const size_t from = sim->Requests("/api/terminal/play").size();
    std::vector<std::string> order;  // "ad" or "song", as the reports arrived
    ASSERT_TRUE(WaitFor(
        [&] {
            order.clear();
            const auto reqs = sim->Requests("/api/terminal/play");
            for (size_t i = from; i < reqs.size(); ++i) {
                const Json::Value& f = reqs[i].form;
                if (f["playType"].asString() == "0") {
                    order.push_back(f["dataType"].asString() == "2" ? "ad" : "song");
                }
            }
            return std::count(order.begin(), order.end(), "ad") >= 3;
        },
        2 * kWaitMs))
        << testing::PrintToString(order);
    const auto firstAd = std::find(order.begin(), order.end(), "ad");
    const std::vector<std::string> expected = {"ad", "song", "song", "ad", "song", "song", "ad"};
    ASSERT_GE(order.end() - firstAd, static_cast<std::ptrdiff_t>(expected.size()))
        << testing::PrintToString(order);
    EXPECT_EQ(std::vector<std::string>(firstAd, firstAd + expected.size()), expected);
    // Sound was written.
    std::error_code ec;
    EXPECT_GT(fs::file_size(prog.path() / "audio.wav", ec), 44U);

    // Play command "3": the pushed list is fetched and its item played.
    ASSERT_TRUE(sim->Set("terminal/playCmd", "3"));
    ASSERT_TRUE(sim->WaitForRequests("/api/terminal/pushlist", 1, kWaitMs));
    ASSERT_TRUE(WaitFor([&] { return Reported("1", "1", {"7002"}); }));

    // With the service gone it keeps playing from the cache: the sound file
    // (rewritten for every item) is still being written well after.
    sim.reset();
    const auto stopped = fs::file_time_type::clock::now();
    EXPECT_TRUE(WaitFor([&] {
        std::error_code e;
        return fs::last_write_time(prog.path() / "audio.wav", e) >
               stopped + std::chrono::seconds(10);
    }));
}

// A little-endian 32-bit field of a file's bytes.
uint32_t Field32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    }
    return v;
}

TEST_F(TerminalTest, ATermSignalStopsItAsItsCloseDoes) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Reported("0", "1", {"7001", "7002", "7003"}); }));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(m_pid, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(
        test::WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, 10000, 20));
    m_pid = -1;
    EXPECT_LE(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal itself";

    // Its log ends with its exit line.
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(prog.path() / "log")) {
        if (e.is_regular_file() && !e.is_symlink()) {
            logs.push_back(e.path());
        }
    }
    ASSERT_FALSE(logs.empty());
    std::sort(logs.begin(), logs.end());
    std::ifstream log(logs.back());
    std::string line;
    std::string last;
    while (std::getline(log, line)) {
        last = line.empty() ? last : line;
    }
    EXPECT_NE(last.find("CKOVAApp::InitInstance end"), std::string::npos) << last;

    // The sound file was closed, not cut off: its head, written at the end,
    // gives the size of the sound that follows (a killed terminal leaves 0).
    // libvlc's RIFF size is its own, 4 over; the data size is what players read.
    const std::string wav = prog.Read("audio.wav");
    ASSERT_GE(wav.size(), 44U);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    const size_t data = wav.find("data", 12);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(Field32(wav, data + 4), wav.size() - data - 8);
}

TEST_F(TerminalTest, RestartsThroughItsScriptWhenTheShopNameSaysSo) {
    Start();
    ASSERT_TRUE(sim->WaitForRequests("/api/terminal/init", 1, kWaitMs));
    ASSERT_TRUE(sim->WaitForRequests("/api/terminal/statusex", 1, kWaitMs));
    ASSERT_TRUE(sim->Set("terminal/shopname", "Demo Shop&restart"));
    // The old process ends and a new one starts over with its own start-up
    // exchange.
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }));
    m_pid = -1;
    ASSERT_TRUE(sim->Set("terminal/shopname", "Demo Shop"));
    EXPECT_TRUE(sim->WaitForRequests("/api/terminal/init", 2, kWaitMs));
    EXPECT_EQ(RestartedTerminals().size(), 1U);
}

TEST_F(TerminalTest, TheAdSyncHelperGetsTheAdsWhileTheMusicPlaysOn) {
    {
        LoopbackListener probe;
        if (!probe.Listen(30000)) {
            GTEST_SKIP() << "port 30000 is taken on this machine";
        }
    }
    prog.Write("Config.ini",
               R"({ "playmode": 1, "AdMusicSyncPlay": { "open": true, "scale": 0.5 } })");
    // The helper in bash: logs what it gets, ducks for an ad, then ends it.
    const fs::path helper = prog.Write("Adtandem", R"(#!/bin/bash
exec 3<>/dev/tcp/127.0.0.1/30000 || exit 1
while IFS= read -r -d '}' -u 3 msg; do
  printf '%s}\n' "$msg" >> adsync.log
  case $msg in
    *'"cmd":1,'*) printf '{"cmd":5,"data":1}' >&3; sleep 1; printf '{"cmd":5,"data":3}' >&3 ;;
  esac
done
)");
    fs::permissions(helper, fs::perms::owner_all);
    Start();
    auto logged = [&](const std::string& what) {
        return prog.Exists("adsync.log") && prog.Read("adsync.log").find(what) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return logged(R"({"cmd":6,"data":)"); })) << "volume";
    ASSERT_TRUE(WaitFor([&] { return logged("/KOVAVideo/ad"); })) << "an ad path";
    // After the helper ended the ad the plan goes on.
    const size_t before = sim->Requests("/api/terminal/play").size();
    EXPECT_TRUE(WaitFor([&] { return sim->Requests("/api/terminal/play").size() > before; }));
}

// With even loudness on, the songs the terminal plays are measured beside
// the cache, and their gains bring a quiet and a loud song to one level.
TEST_F(TerminalTest, PlayedSongsAreMeasuredAndLevelled) {
    // 8 kHz mono tones at about -30 and -10 LUFS.
    media.Write("song1.mp3", test::ToneWav(6000, 440.0, 32767.0 * std::pow(10.0, -27.0 / 20.0)));
    media.Write("song2.mp3", test::ToneWav(6000, 440.0, 32767.0 * std::pow(10.0, -7.0 / 20.0)));
    prog.Write("Config.ini", R"({ "playmode": 1, "loudness": { "open": true, "target": -18 } })");
    Start();
    const fs::path folder = LoudnessFolder((prog.path() / "KOVAVideo").string());
    std::map<std::string, LoudnessMeasure> found;
    ASSERT_TRUE(WaitFor([&] {
        found.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            Json::Value doc;
            if (!ReadJsonFile(entry.path(), doc) || !doc["lufs"].isNumeric()) {
                continue;
            }
            const std::string name = fs::path(doc["file"].asString()).filename().string();
            found[name] = LoudnessMeasure{LoudnessMeasure::State::Measured, doc["lufs"].asDouble(),
                                          doc["peak"].asDouble()};
        }
        return found.count("song1.mp3") != 0 && found.count("song2.mp3") != 0;
    })) << found.size();
    const LoudnessMeasure quiet = found.at("song1.mp3");
    const LoudnessMeasure loud = found.at("song2.mp3");
    EXPECT_NEAR(loud.lufs - quiet.lufs, 20.0, 1.0);
    const double quietHeard = quiet.lufs + LoudnessGainDb(quiet, -18.0);
    const double loudHeard = loud.lufs + LoudnessGainDb(loud, -18.0);
    EXPECT_LE(std::fabs(quietHeard - loudHeard), 1.0) << quietHeard << " " << loudHeard;
}

// The status command beside a running terminal and after a kill -9: it reads,
// needs no display, and a killed terminal is "not running" at once.
TEST_F(TerminalTest, StatusSeesThePlayingTerminalAndItsDeath) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Reported("0", "1", {"7001", "7002", "7003"}); }));
    const auto status = [&](std::string& out) {
        const std::string command =
            "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb KOVA_APP_DIR=" + prog.str() +
            " KOVA_LOCK_DIR=" + lock.str() + " " + test::BuiltProgram("KOVAVIDEO") +
            " --status --json";
        FILE* p = popen(command.c_str(), "r");
        out.clear();
        char buf[4096];
        while (p != nullptr && fgets(buf, sizeof buf, p) != nullptr) {
            out += buf;
        }
        const int rc = p != nullptr ? pclose(p) : -1;
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    std::string out;
    Json::Value v;
    ASSERT_TRUE(WaitFor([&] {
        return status(out) != 2 && ParseJson(out, v) && v["playing"]["state"] == "playing";
    })) << out;
    EXPECT_EQ(v["playing"]["source"].asString(), "plan") << out;
    EXPECT_EQ(v["terminalId"].asInt64(), 100001);
    EXPECT_EQ(v["shopCode"].asString(), "SC100001");
    EXPECT_TRUE(v["service"]["reachable"].asBool());

    ASSERT_EQ(kill(m_pid, SIGKILL), 0);
    int ended = 0;
    waitpid(m_pid, &ended, 0);
    m_pid = -1;
    const std::string before = prog.Read("health.json");
    EXPECT_EQ(status(out), 2) << out;
    ASSERT_TRUE(ParseJson(out, v)) << out;
    EXPECT_EQ(v["status"].asString(), "not running");
    EXPECT_EQ(prog.Read("health.json"), before) << "looking changes nothing";
}

}  // namespace
}  // namespace kova
