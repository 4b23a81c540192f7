// The download worker's cost while a closed download window holds a large
// plan's items back: one step a second, each timed, against the first step of
// the same run (which builds the plan's sets) as the reference.
//
//   window_bench [items]      (default 60000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "terminal/core/CKOVAData.h"

namespace {

namespace fs = std::filesystem;

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 60000;
    const fs::path dir = fs::temp_directory_path() / ("kova-window-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    kova::HubEnvironment env;
    env.appDir = dir.string() + "/";
    kova::CKOVAData hub(env);

    // A window that is closed now: it opens in 12 hours, for one hour.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char start[8];
    char end[8];
    std::snprintf(start, sizeof start, "%02d:00", (local.tm_hour + 12) % 24);
    std::snprintf(end, sizeof end, "%02d:00", (local.tm_hour + 13) % 24);
    Json::Value config;
    config["downloadwindow"]["open"] = true;
    config["downloadwindow"]["start"] = start;
    config["downloadwindow"]["end"] = end;
    hub.WriteConfig(config);

    // One slot that opens in six hours: nothing of it is due within the hour.
    kova::STPlanModel plan;
    plan.id = 1;
    plan.scheIds = {"1"};
    plan.cycleTypes = {"0"};
    char slotStart[12];
    char slotEnd[12];
    std::snprintf(slotStart, sizeof slotStart, "%02d:00:00", (local.tm_hour + 6) % 24);
    std::snprintf(slotEnd, sizeof slotEnd, "%02d:59:59", (local.tm_hour + 6) % 24);
    plan.startTimes = {slotStart};
    plan.endTimes = {slotEnd};
    plan.volumes = {"100"};
    for (int i = 0; i < items; ++i) {
        kova::STMusicInfo item;
        item.id = static_cast<uint64_t>(i + 1);
        item.musicName = "item " + std::to_string(i);
        item.musicUrl = "http://127.0.0.1:1/media/item" + std::to_string(i) + ".mp3";
        plan.scheduleLists["1"].push_back(item);
        hub.AddDownLoadMusic(item.musicUrl, item.musicName, false);
    }
    hub.Plan().SetstPlanPlay(plan, true);

    auto t = std::chrono::steady_clock::now();
    hub.DownloadStep();
    const double first = MsSince(t);
    constexpr int kSteps = 200;
    t = std::chrono::steady_clock::now();
    for (int i = 0; i < kSteps; ++i) {
        hub.DownloadStep();
    }
    const double idle = MsSince(t) / kSteps;
    std::printf("items held by the closed window: %zu of %d\n", hub.QueueLength(), items);
    std::printf("first step (builds the plan's sets): %.2f ms\n", first);
    std::printf("each later step:                     %.4f ms\n", idle);
    // The sets are built again once a minute (what is due moves with the
    // clock): the share of a core at one step a second counts that too.
    const double share = (first / 60.0 + idle) / 10.0;
    std::printf("ratio later/first: %.5f\n", first > 0 ? idle / first : 0.0);
    std::printf(
        "share of a core at one step a second, one rebuild a minute: %.3f%% "
        "(every step as the first: %.2f%%)\n",
        share, first / 10.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
