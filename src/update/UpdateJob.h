#pragma once
// The updater's work without its window: read the hand-off file, download the
// package with progress, stop the terminal, unpack, copy over the program
// folder (all or nothing), clean up, report the version, restart the terminal.
// The dialog only shows what this reports through IUpdateView.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/HTTPTransact.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "update/PackageCheck.h"

namespace kova {

inline constexpr const char* kTextUpgrading = "升级中，请稍等......";
inline constexpr const char* kTextDownloading = "下载中，请稍等......";
inline constexpr const char* kTextConfiguring = "系统配置中，请稍等......";
inline constexpr const char* kTextFailed = "升级失败,请点击下载最新版本!";

// "Update.ini" as the terminal wrote it.
struct UpdateRequest {
    int64_t terminalId = 0;
    int versionNum = 0;
    std::string url;
};

// nullopt when the file cannot be opened; members that are missing, of the
// wrong type or in unparsable text keep their defaults.
std::optional<UpdateRequest> ReadUpdateIni(const std::filesystem::path& file);

// The failure window's reason for a refused package in the skin's words
// ("ui.ini" of the program folder, section "UpdateDlg"); kTextFailed when the
// skin has no text for it.
std::string RefusalText(const std::filesystem::path& appDir, PackageCheck why);

// Whole percent of a download; nullopt without a known total.
std::optional<int> ProgressPercent(int64_t total, int64_t received);
// "更新中，请稍等......N%"
std::string ProgressText(int percent);

// What the dialog shows. Called from the download thread.
class IUpdateView {
  public:
    virtual ~IUpdateView() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    // Topmost, progress bar hidden, manual-download button shown, kTextFailed.
    virtual void ShowFailure() = 0;
    // The failure state for a package that failed its check, saying why.
    virtual void ShowRefused(PackageCheck /*why*/) { ShowFailure(); }
};

enum class UpdateResult {
    NotStarted,  // bad package address or no connection: nothing touched
    Failed,      // failure state shown
    Installed,   // terminal restarted; the updater can end
};

struct UpdateOptions {
    std::string appDir;  // program folder, ending in "/"
    // An empty extraCaFile is filled as the terminal does (comm/ExtraCa.h).
    HttpSettings http;
    // The pauses between the install steps; tests pass a no-op.
    std::function<void(std::chrono::milliseconds)> sleep;
    // Free bytes of the file system holding a folder; empty: the machine's.
    std::function<uint64_t(const std::filesystem::path&)> freeBytes;
    // Folders of trusted update keys; empty: the program folder's
    // "update-keys" and root's kSystemUpdateKeyDir.
    std::vector<std::filesystem::path> keyDirs;
};

// Written by the updater when it refuses a package, read by the terminal's
// version check: the refused version is not fetched again for a while.
inline constexpr const char* kUpdateRefusedFile = "UpdateRefused.ini";

// Partial downloads older than this belong to no running updater (a live
// download writes at least once per stall time-out).
inline constexpr std::chrono::hours kStalePartAge{1};

// Free space a package must leave after installing: the terminal keeps
// writing logs, state and media to the same disk.
inline constexpr uint64_t kInstallSpareBytes = uint64_t{100} * 1024 * 1024;

// An install cut short after its package was unpacked (a power cut, a kill)
// leaves the program folder part old, part new. The unpacked files are kept
// until the copy is done, under a mark, so that whoever starts next in the
// folder (the terminal, the updater) completes the copy; a folder without the
// mark was cut before the copy began and only loses its scratch files. True
// when it completed an install.
bool FinishInterruptedInstall(const std::filesystem::path& appDir);

class CUpdateJob {
  public:
    CUpdateJob(UpdateOptions options, IProcessControl& processes, IUpdateView& view);

    // Downloads the package, then installs it (DownloadFinished).
    UpdateResult DownloadThread(const UpdateRequest& request);
    // Installs the downloaded package.
    UpdateResult DownloadFinished(const UpdateRequest& request);
    // Reports the version; writes "Ver.ini" only when the report was accepted.
    bool ChangeVer(const UpdateRequest& request);
    // The manual download: stops the terminal and opens the installer address
    // in the desktop's browser.
    bool OpenManualDownload();

    // True from the stop of the terminal until the install ends: cancelling
    // then would leave the program folder half done.
    bool Installing() const { return m_installing.load(); }

    // Installer address: Config.ini "InstallerUrl" when it is an http(s)
    // address, else the build's default.
    std::string InstallerUrl() const;

    const std::filesystem::path& AppDir() const { return m_appDir; }
    std::filesystem::path ZipPath() const { return m_appDir / "KOVA_Update.zip"; }
    // Where this job downloads before the package becomes ZipPath() under the
    // install lock: two updaters downloading at once never share a file.
    const std::filesystem::path& PartPath() const { return m_partPath; }
    // Removes this job's partial download (the updater is cancelled mid-way).
    void DropPartialDownload() const;
    // Starts this folder's "Wakewatch" again when "DaemonProcess" is open:
    // the terminal stopped it for the install, which did not happen. True
    // when it was started.
    bool RestartWatchdog();
    // Not "Update" as on Windows: that is the updater's own file name here.
    std::filesystem::path ExtractDir() const { return m_appDir / "UpdateFiles"; }
    std::filesystem::path BackupDir() const { return m_appDir / "UpdateBackup"; }
    // Present while the unpacked package is whole and not yet copied.
    std::filesystem::path ReadyMark() const { return m_appDir / "UpdateFiles.ready"; }

  private:
    // Whether the downloaded package fits the program folder's disk: its
    // entries are unpacked to the scratch folder and then copied once more.
    // True as well when the package cannot be read; unpacking then fails.
    bool PackageFits();
    bool TakeInstallLock();
    // The download without the watchdog's restart.
    UpdateResult Fetch(const UpdateRequest& request);
    // Puts the downloaded package in place and installs it; lock held.
    UpdateResult InstallPackage(const UpdateRequest& request);
    // A package and stale partial downloads no install uses; lock held.
    void DropLeftPackages() const;
    // The install proper, with the install lock held.
    UpdateResult Install(const UpdateRequest& request);
    // Checks the package in place against the trusted keys; a refusal is
    // recorded, logged and shown. True when it may be installed.
    bool PackageTrusted(const UpdateRequest& request);
    // Failure state; this job's package (downloaded or in place) goes with it.
    void Fail();
    // This folder's terminal: the one stopped and started again.
    std::string TerminalPath() const;
    void StartTerminal();
    // Install failed after the terminal was stopped: start the old one again.
    UpdateResult FailAfterStop();
    void Pause(int ms) const;

    UpdateOptions m_options;
    std::filesystem::path m_appDir;
    std::filesystem::path m_partPath;
    // The package file this job owns now: the partial download, then ZipPath().
    std::filesystem::path m_package;
    IProcessControl& m_processes;
    IUpdateView& m_view;
    std::atomic<bool> m_installing{false};
    NamedLock m_installLock;
};

}  // namespace kova
