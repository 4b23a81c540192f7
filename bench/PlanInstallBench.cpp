// A 60 000-item plan (a reply of about 13.6 MB) fetched from the simulator:
// the time from request to installed, saved and queued, and the memory it
// costs, against parsing the same reply alone in the same run.
// Prints install_s, parse_s and ratio (install / parse) in wall time, the same
// in CPU time of the process (*_cpu_s, cpu_ratio: steadier on a busy machine;
// the simulator is a process of its own), rss_growth_mb (kept after the
// install) and peak_growth_mb (the highest point while installing).
#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "CloudSimHarness.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"

namespace {

using namespace kova;

constexpr int kItems = 60000;
constexpr int kSchedules = 3;

class BenchClock final : public IClock {
  public:
    int64_t NowMs() const override { return 1704103200000; }  // Monday 2024-01-01 10:00 UTC
};

// kB of a line ("VmRSS:", "VmHWM:") of /proc/self/status.
int64_t StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atoll(line.c_str() + key.size());
        }
    }
    return 0;
}

double CpuSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// The peak (VmHWM) starts again from the current RSS.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string PlanReply(const std::string& mediaBase) {
    std::string r = R"({"resultcode":"1","message":"","plan":{"resultcode":"1","data":{)";
    r += R"("id":1001,"planName":"Big plan","planType":1,"startDate":"","endDate":"",)";
    std::string ids;
    std::string days;
    std::string starts;
    std::string ends;
    std::string cats;
    std::string vols;
    for (int s = 0; s < kSchedules; ++s) {
        const char* sep = s == 0 ? "" : ",";
        ids += sep + ("\"" + std::to_string(s + 1) + "\"");
        days += std::string(sep) + "\"0\"";
        starts += sep + ("\"" + std::to_string(s * 8) + ":00:00\"");
        ends += sep + ("\"" + std::to_string(s * 8 + 7) + ":59:59\"");
        cats += sep + ("\"c" + std::to_string(s) + "\"");
        vols += std::string(sep) + "\"100\"";
    }
    r += "\"scheIds\":[" + ids + "],\"cycleTypes\":[" + days + "],\"startTimes\":[" + starts +
         "],\"endTimes\":[" + ends + "],\"categoryIds\":[" + cats + "],\"volumes\":[" + vols +
         "]}}";
    int id = 1;
    for (int s = 0; s < kSchedules; ++s) {
        r += ",\"scheId=" + std::to_string(s + 1) + "\":{\"resultcode\":\"1\",\"data\":[";
        for (int i = 0; i < kItems / kSchedules; ++i, ++id) {
            const std::string n = std::to_string(id);
            if (i > 0) {
                r += ',';
            }
            r += R"({"id":)" + n + R"(,"musicName":"Song number )" + n +
                 R"(","musicSing":"Singer","musicAlbum":"Album","musicDuration":215,)" +
                 R"("musicUrl":")" + mediaBase + "/media/song-" + n +
                 R"(.mp3","musicType":"1","sourceType":"1","status":"1","fileSize":4)" + n + "}";
        }
        r += "]}";
    }
    r += "}";
    return r;
}

void BM_InstallLargePlan(benchmark::State& state) {
    setenv("TZ", "UTC", 1);  // NOLINT(concurrency-mt-unsafe): before any thread
    tzset();
    FLAGS_minloglevel = 3;
    test::CloudSim sim;
    if (!sim.running()) {
        state.SkipWithError("no simulator");
        return;
    }
    const std::string reply = PlanReply(sim.baseUrl());
    Json::Value world = sim.World();
    world["replies"]["/api/terminal/planwhole"] = reply;
    if (!sim.SetWorld(world)) {
        state.SkipWithError("simulator refused the world");
        return;
    }
    world = Json::Value();

    const auto dir = std::filesystem::temp_directory_path() /
                     ("kova-planinstall-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream(dir / "Server.ini")
            << R"({"ip":"127.0.0.1","statusserverip":"127.0.0.1","businessserverip":"127.0.0.1",)"
            << "\"port\":" << sim.port() << ",\"statusserverport\":" << sim.port()
            << ",\"businessserverport\":" << sim.port() << "}";
        std::ofstream(dir / "SaveData.ini") << R"({"Code":"100001ABCDEF","terminalId":100001})";
    }
    BenchClock clock;
    HubEnvironment env;
    env.appDir = dir.string() + "/";
    env.clock = &clock;
    // Timed from the request: the receive cap would make it the reply's
    // transfer time, which is not what this measures.
    env.http.maxBytesPerSecond = 0;
    auto hub = std::make_unique<CKOVAData>(env);
    hub->ReadRegedit();

    double installSeconds = 0;
    double parseSeconds = 0;
    double installCpu = 0;
    double parseCpu = 0;
    int64_t rssBefore = 0;
    int64_t rssAfter = 0;
    int64_t peak = 0;
    size_t queued = 0;
    for (auto _ : state) {
        {
            // The reference: parsing the reply, the least any install must do.
            const auto start = std::chrono::steady_clock::now();
            const std::clock_t cpu = std::clock();
            Json::Value doc;
            ParseJson(reply, doc);
            parseCpu = CpuSince(cpu);
            parseSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        rssBefore = StatusKb("VmRSS:");
        ResetPeak();
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        const bool ok = hub->Plan().FetchPlan(PlanFetch::Changed, 1001, 1700000000);
        installCpu = CpuSince(cpu);
        installSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        peak = StatusKb("VmHWM:");
        rssAfter = StatusKb("VmRSS:");
        queued = hub->QueueLength();
        if (!ok) {
            state.SkipWithError("the plan was not installed");
        }
    }
    state.counters["items"] = kItems;
    state.counters["reply_mb"] = static_cast<double>(reply.size()) / 1e6;
    state.counters["queued"] = static_cast<double>(queued);
    state.counters["install_s"] = installSeconds;
    state.counters["parse_s"] = parseSeconds;
    state.counters["ratio"] = installSeconds / parseSeconds;
    state.counters["install_cpu_s"] = installCpu;
    state.counters["parse_cpu_s"] = parseCpu;
    state.counters["cpu_ratio"] = installCpu / parseCpu;
    state.counters["rss_growth_mb"] = static_cast<double>(rssAfter - rssBefore) / 1024.0;
    state.counters["peak_growth_mb"] = static_cast<double>(peak - rssBefore) / 1024.0;
    hub.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_InstallLargePlan)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
