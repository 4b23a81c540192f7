// A service whose certificate its own CA signed: the extra CA file is trusted
// besides the system's CAs, never instead of them, and the terminal takes it
// from Config.ini. Real TLS on loopback; the CAs are made at test time.
#include "comm/ExtraCa.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "comm/HTTPTransact.h"
#include "terminal/core/CKOVAData.h"

extern char** environ;

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::CloudSim;
using test::CloudSimOptions;
using test::TempDir;

// Runs a program found on PATH; true when it exits with 0.
bool RunCommand(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

HttpSettings Fast() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(2000);
    s.connectAttempts = 1;
    s.stallTimeout = std::chrono::milliseconds(3000);
    s.maxBytesPerSecond = 0;
    return s;
}

// Whether an HTTPS post to the simulator gets through with these settings.
bool Reaches(const CloudSim& sim, const HttpSettings& settings) {
    HTTPTransact http(settings);
    std::string reply;
    return http.OpenHttp(sim.host(), sim.port()) &&
           http.PostHttps(reply, "id=1", "/api/terminal/lastversion") == 200;
}

class ExtraCa : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        ASSERT_FALSE(sim.caFile().empty());
    }
    CloudSim sim{TlsOptions()};
    TempDir dir;

  private:
    static CloudSimOptions TlsOptions() {
        CloudSimOptions o;
        o.tls = true;
        return o;
    }
};

// libcurl's CAINFO replaces its default bundle: an extra file alone would
// leave a shop whose service has a public certificate unable to connect. The
// system's CAs are stood in for by a hashed folder of our own.
TEST_F(ExtraCa, SystemCasStayTrustedBesideTheExtraFile) {
    // A CA that signed nothing here, with a name of its own.
    const std::string other = (dir.path() / "other.pem").string();
    ASSERT_TRUE(RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                            (dir.path() / "other.key").string(), "-out", other, "-days", "2",
                            "-subj", "/CN=Kova Other CA"}));
    const fs::path none = dir.path() / "none";
    const fs::path simCa = dir.path() / "simca";
    fs::create_directories(none);
    fs::create_directories(simCa);
    fs::copy_file(sim.caFile(), simCa / "ca.pem");
    ASSERT_TRUE(RunCommand({"openssl", "rehash", simCa.string()}));

    const struct {
        const char* what;
        fs::path system;
        std::string extra;
        bool reaches;
    } cases[] = {
        {"trusted by nobody", none, "", false},
        {"trusted through the extra file", none, sim.caFile(), true},
        {"trusted by the system", simCa, "", true},
        {"trusted by the system, another extra file", simCa, other, true},
        {"the extra file trusts only its own CAs", none, other, false},
    };
    for (const auto& c : cases) {
        HttpSettings s = Fast();
        s.systemCaPath = c.system.string();
        s.extraCaFile = c.extra;
        EXPECT_EQ(Reaches(sim, s), c.reaches) << c.what;
    }
}

// The system's own folder is a real one of hashed CA names (what CAPATH needs).
TEST(SystemCaPath, IsAFolderOfHashedCertificates) {
    const fs::path folder = HTTPTransact::SystemCaPath();
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    bool hashed = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        hashed = hashed || entry.path().extension() == ".0";
    }
    EXPECT_TRUE(hashed) << folder;
}

TEST(ExtraCaFile, ConfiguredTextIsResolvedInTheProgramFolder) {
    Json::Value config;
    EXPECT_EQ(ConfiguredCaFile(config), "");
    config["extracafile"] = 5;
    EXPECT_EQ(ConfiguredCaFile(config), "") << "not a text";
    config["extracafile"] = "certs/shop.pem";
    EXPECT_EQ(ConfiguredCaFile(config), "certs/shop.pem");

    const struct {
        std::string configured, expected;
    } cases[] = {
        {"", ""},
        {"certs/shop.pem", "/opt/kova/certs/shop.pem"},
        {"/etc/kova/shop.pem", "/etc/kova/shop.pem"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtraCaFile(c.configured, "/opt/kova/"), c.expected) << c.configured;
    }
}

// The terminal reads the key at start; the environment's KOVA_CA_FILE (demo
// and test runs) wins over it.
TEST_F(ExtraCa, TheTerminalTrustsTheCaNamedInConfigIni) {
    dir.Write("Config.ini", "{}");
    fs::copy_file(sim.caFile(), dir.path() / "shop-ca.pem");
    const auto hubHttp = [&] {
        HubEnvironment env;
        env.appDir = dir.str();
        env.http = Fast();
        CKOVAData hub(env);
        return hub.Http();
    };
    EXPECT_FALSE(Reaches(sim, hubHttp())) << "without the key";

    dir.Write("Config.ini", R"({"extracafile":"shop-ca.pem"})");
    const HttpSettings configured = hubHttp();
    EXPECT_EQ(configured.extraCaFile, dir.str() + "shop-ca.pem");
    EXPECT_TRUE(Reaches(sim, configured));

    ::setenv("KOVA_CA_FILE", "/elsewhere/ca.pem", 1);  // NOLINT(concurrency-mt-unsafe)
    EXPECT_EQ(hubHttp().extraCaFile, "/elsewhere/ca.pem");
    ::unsetenv("KOVA_CA_FILE");  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace
}  // namespace kova
