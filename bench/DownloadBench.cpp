// Download rate of HTTPTransact against the curl command-line program, both
// fetching the same file from the same simulator in the same run, and the
// rate under the default bandwidth cap.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "CloudSimHarness.h"
#include "comm/HTTPTransact.h"

// Measures how fast HTTPTransact downloads compared with the curl program, then how fast it
// downloads under its default settings. main writes two random files into a folder named for the
// process, starts the simulator serving that folder, runs the registered benchmarks, prints their
// rates and removes everything. The simulator and the rates live in one shared Fixture, so main
// must fill it before any benchmark runs. The uncapped and curl runs do five iterations each and
// keep the best rate; the capped run does one.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBigFile = int64_t{64} * 1024 * 1024;  // uncapped runs
constexpr int64_t kCapFile = int64_t{3} * 1024 * 1024;   // capped run: about 3 s

// main fills dir and sim, the benchmarks write the rates, and main reads the rates after the
// benchmarks finish.
struct Fixture {
    fs::path dir;
    std::unique_ptr<kova::test::CloudSim> sim;
    double transactRate = 0;  // bytes per second, best iteration
    double curlRate = 0;
    double cappedRate = 0;
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void WriteRandomFile(const fs::path& p, int64_t size) {
    // The fixed seed restarts for every file, so capped.bin is the same bytes as the first 3 MiB
    // of big.bin.
    std::mt19937_64 gen(1);
    std::ofstream out(p, std::ios::binary);
    std::vector<uint64_t> block(8192);
    for (int64_t written = 0; written < size;) {
        for (auto& w : block) {
            w = gen();
        }
        // A block is 8192 × 8 = 65536 bytes, so 64 MiB takes exactly 1024 full writes; a size that
        // is not a multiple gets a shorter last write.
        const auto n = std::min<int64_t>(size - written, static_cast<int64_t>(block.size() * 8));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Download(const kova::HttpSettings& s, const std::string& object, const fs::path& local) {
    // Removed first so that each iteration writes its download into a path with no file at it.
    fs::remove(local);
    // A new transact per call, so every timed iteration also opens its own connection.
    kova::HTTPTransact http(s);
    http.OpenHttp(Shared().sim->host(), Shared().sim->port());
    return http.DownLoadFileHttp_Music(object, local.string());
}

void BM_HTTPTransactNoCap(benchmark::State& state) {
    kova::HttpSettings s;
    s.maxBytesPerSecond = 0;
    const fs::path local = Shared().dir / "out_transact.bin";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Download(s, "/media/big.bin", local) != 200) {
            state.SkipWithError("download failed");
            return;
        }
        // For example, 64 MiB in 0.5 s gives 128 MiB/s; std::max keeps the best of the iterations.
        Shared().transactRate = std::max(Shared().transactRate, kBigFile / Seconds(start));
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_CurlCommandLine(benchmark::State& state) {
    const fs::path local = Shared().dir / "out_curl.bin";
    const std::string url = Shared().sim->MediaUrl("big.bin");
    // argv points into these strings, so args must outlive the loop; posix_spawnp needs the null
    // at the end.
    std::vector<std::string> args = {"curl", "-s", "-o", local.string(), url};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    for (auto _ : state) {
        fs::remove(local);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("curl not found");
            return;
        }
        int status = 0;
        // waitpid is retried when a signal interrupts it, so status always comes from curl's real
        // exit.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // The size check catches a download that exits with 0 but is short.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            static_cast<int64_t>(fs::file_size(local)) != kBigFile) {
            state.SkipWithError("curl failed");
            return;
        }
        Shared().curlRate = std::max(Shared().curlRate, kBigFile / Seconds(start));
    }
    state.SetBytesProcessed(state.iterations() * kBigFile);
}

void BM_HTTPTransactDefaultCap(benchmark::State& state) {
    // Left default-constructed, so the bandwidth cap is whatever HttpSettings uses by default.
    const kova::HttpSettings s;  // production defaults, cap included
    const fs::path local = Shared().dir / "out_capped.bin";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Download(s, "/media/capped.bin", local) != 200) {
            state.SkipWithError("download failed");
            return;
        }
        // There is only one iteration, so the rate is assigned rather than maximised.
        Shared().cappedRate = kCapFile / Seconds(start);
    }
    state.SetBytesProcessed(state.iterations() * kCapFile);
}

BENCHMARK(BM_HTTPTransactNoCap)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlCommandLine)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HTTPTransactDefaultCap)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Called before any HTTPTransact is created.
    kova::HTTPTransact::GlobalInit();
    Fixture& f = Shared();
    // The process id keeps runs that happen at the same time in separate folders.
    f.dir = fs::temp_directory_path() / ("kova-bench-" + std::to_string(::getpid()));
    fs::create_directories(f.dir / "media");
    WriteRandomFile(f.dir / "media" / "big.bin", kBigFile);
    WriteRandomFile(f.dir / "media" / "capped.bin", kCapFile);
    kova::test::CloudSimOptions o;
    o.mediaDir = (f.dir / "media").string();
    f.sim = std::make_unique<kova::test::CloudSim>(o);
    if (!f.sim->running()) {
        (void)std::fputs("cloudsim did not start\n", stderr);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    constexpr double kMiB = 1024.0 * 1024.0;
    std::printf("\nDownload of a %lld MiB file from cloudsim (best of 5):\n",
                static_cast<long long>(kBigFile / (int64_t{1024} * 1024)));
    std::printf("  HTTPTransact, cap off : %8.1f MiB/s\n", f.transactRate / kMiB);
    std::printf("  curl command line     : %8.1f MiB/s\n", f.curlRate / kMiB);
    // If curl was skipped, its rate stays 0, so the ratio is left out.
    if (f.curlRate > 0) {
        std::printf("  ratio HTTPTransact/curl: %.2f\n", f.transactRate / f.curlRate);
    }
    std::printf("  HTTPTransact, default cap (%lld MiB file): %.2f MiB/s\n",
                static_cast<long long>(kCapFile / (int64_t{1024} * 1024)), f.cappedRate / kMiB);

    // The simulator is stopped before the folder it serves is removed.
    f.sim.reset();
    std::error_code ec;
    fs::remove_all(f.dir, ec);
    return 0;
}
