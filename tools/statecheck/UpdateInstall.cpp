// update-install FOLDER [--no-pause] [--skip-download]
// The updater's work on a program folder ("Update.ini" there), as the real
// updater does it, except that it stops and starts no process by name: the
// machine may run other terminals. It stops only programs run from FOLDER and
// prints the start of the terminal instead of doing it. For the campaigns
// that kill the install part way. Exit 0 installed, 1 failed, 2 not started.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "base/Log.h"
#include "comm/HTTPTransact.h"
#include "update/UpdateJob.h"

namespace {

namespace fs = std::filesystem;

class FolderProcesses final : public kova::IProcessControl {
  public:
    explicit FolderProcesses(fs::path folder) : m_folder(std::move(folder)) {}

    std::vector<pid_t> Find(std::string_view name, kova::NameMatch) override {
        std::vector<pid_t> pids;
        const fs::path exe = m_folder / name;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string pid = entry.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            std::array<char, 4096> buf{};
            const ssize_t n =
                ::readlink((entry.path() / "exe").c_str(), buf.data(), buf.size() - 1);
            if (n > 0 && fs::path(std::string(buf.data(), static_cast<size_t>(n))) == exe) {
                pids.push_back(static_cast<pid_t>(std::stol(pid)));
            }
        }
        return pids;
    }
    int StopFirst(std::string_view name) override { return Stop(name, true); }
    int StopAll(std::string_view name) override {
        // The install begins here: the campaign times its kills from this line.
        std::cout << "stop " << name << std::endl;
        return Stop(name, false);
    }
    pid_t Start(const std::string& program, const std::vector<std::string>&,
                const std::string&) override {
        std::cout << "start " << program << std::endl;
        return 0;
    }

  private:
    int Stop(std::string_view name, bool firstOnly) {
        int n = 0;
        for (const pid_t pid : Find(name, kova::NameMatch::CaseSensitive)) {
            ::kill(pid, SIGKILL);
            ++n;
            if (firstOnly) {
                break;
            }
        }
        return n;
    }
    fs::path m_folder;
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
    FolderProcesses processes(dir);
    PrintView view;
    kova::CUpdateJob job(options, processes, view);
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
