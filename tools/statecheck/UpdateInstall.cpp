// update-install FOLDER [--no-pause] [--skip-download]
// The updater's work on a program folder ("Update.ini" there), as the real
// updater does it (it stops only programs run from FOLDER), except that it
// prints the start of the terminal instead of doing it. For the campaigns
// that kill the install part way. Exit 0 installed, 1 failed, 2 not started.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "base/Log.h"
#include "comm/HTTPTransact.h"
#include "platform/Process.h"
#include "update/UpdateJob.h"

namespace {

namespace fs = std::filesystem;

// The machine's processes, matched by path as the updater does, with the
// start left out (the campaign restarts the terminal itself) and the stop
// said on standard output.
class FolderProcesses final : public kova::IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view name, kova::NameMatch match) override {
        return kova::SystemProcesses().Find(name, match);
    }
    std::vector<pid_t> FindByPath(const std::string& path) override {
        return kova::SystemProcesses().FindByPath(path);
    }
    int StopFirst(std::string_view name) override {
        return kova::SystemProcesses().StopFirst(name);
    }
    int StopAll(std::string_view name) override { return kova::SystemProcesses().StopAll(name); }
    int StopAllByPath(const std::string& path) override {
        // The install begins here: the campaign times its kills from this line.
        std::cout << "stop " << fs::path(path).filename().string() << std::endl;
        return kova::SystemProcesses().StopAllByPath(path);
    }
    pid_t Start(const std::string& program, const std::vector<std::string>&,
                const std::string&) override {
        std::cout << "start " << program << std::endl;
        return 0;
    }
};

class PrintView final : public kova::IUpdateView {
  public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
    void ShowFailure() override { std::cout << "failure shown" << std::endl; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: update-install FOLDER [--no-pause] [--skip-download]\n";
        return 2;
    }
    std::string dir = fs::absolute(argv[1]).string();
    if (!dir.ends_with("/")) {
        dir += "/";
    }
    bool pause = true;
    bool download = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        pause = pause && a != "--no-pause";
        download = download && a != "--skip-download";
    }
    kova::InitLogging(dir + "log/Update_");
    kova::HTTPTransact::GlobalInit();
    kova::UpdateOptions options;
    options.appDir = dir;
    options.http.maxBytesPerSecond = 0;
    options.http.connectAttempts = 1;
    if (!pause) {
        options.sleep = [](std::chrono::milliseconds) {};
    }
    FolderProcesses processes;
    PrintView view;
    // A new job drops a package left by an earlier run; the one placed here
    // to install without a download is set aside meanwhile.
    const fs::path package = fs::path(dir) / "KOVA_Update.zip";
    const fs::path placed = fs::path(dir) / "KOVA_Update.zip.placed";
    std::error_code ec;
    if (!download) {
        fs::rename(package, placed, ec);
    }
    kova::CUpdateJob job(options, processes, view);
    if (!download && !ec) {
        fs::rename(placed, package, ec);
    }
    const auto request = kova::ReadUpdateIni(fs::path(dir) / "Update.ini");
    if (!request) {
        std::cout << "no Update.ini" << std::endl;
        return 2;
    }
    const kova::UpdateResult result =
        download ? job.DownloadThread(*request) : job.DownloadFinished(*request);
    std::cout << (result == kova::UpdateResult::Installed ? "installed"
                  : result == kova::UpdateResult::Failed  ? "failed"
                                                          : "not started")
              << std::endl;
    return result == kova::UpdateResult::Installed ? 0
           : result == kova::UpdateResult::Failed  ? 1
                                                   : 2;
}
