/*
 * Downloads, checks and installs an update package into the program folder, reporting to an
 * IUpdateView and starting or stopping processes through IProcessControl. DownloadThread runs
 * Fetch, which downloads to a .part file named for this process and passes it to DownloadFinished.
 * That step takes the install lock, renames the package into place and checks its signature and
 * the disk room. Install then stops the terminal, unpacks to UpdateFiles, writes the ready mark,
 * copies the files over the program and reports the new version. The ready mark and the lock link
 * separate runs: a later start that gets the lock completes a copy that was cut short, or drops
 * the leftovers.
 */
#include "update/UpdateJob.h"

#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "comm/ExtraCa.h"
#include "comm/ProductCodes.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "update/InstallCopy.h"
#include "update/Unzipper.h"

#ifndef KOVA_INSTALLER_URL
// Used by InstallerUrl when Config.ini names no web address.
#define KOVA_INSTALLER_URL "https://download.kova.invalid/resources/qxpcsetup.exe"
#endif

namespace kova {
namespace {

namespace fs = std::filesystem;

// "Update.ini" and "Server.ini" hold a URL or a token of any length; only
// something far past any real one is refused.
constexpr size_t kIniLimit = size_t{1024} * 1024;
// Name of the terminal program in the program folder; TerminalPath adds the platform's suffix.
constexpr const char* kTerminal = "KOVAVIDEO";

// A small JSON file whole, up to its first NUL; nullopt when it cannot be
// read. One past kIniLimit reads as empty, like any other garbage.
std::optional<std::string> ReadIniFile(const fs::path& file) {
    std::error_code ec;
    // When the size cannot be read, ec is set and the read below decides. A file that is too large
    // gives an empty text, which then fails to parse.
    if (fs::file_size(file, ec) > kIniLimit && !ec) {
        LOG(ERROR) << "CUpdateDlg " << file.filename().string() << " is over " << kIniLimit
                   << " bytes";
        return std::string();
    }
    auto text = ReadWholeFile(file);
    if (text) {
        // Everything after the first NUL is dropped, so "{...}\0junk" parses as "{...}".
        if (const size_t nul = text->find('\0'); nul != std::string::npos) {
            text->resize(nul);
        }
    }
    return text;
}

bool IsWebAddress(const std::string& url) {
    // Only these two schemes pass; a file path or any other scheme is refused.
    return url.starts_with("http://") || url.starts_with("https://");
}

// Full path of a program on PATH (the process layer does not search PATH).
std::string FindOnPath(const std::string& program) {
    // Nothing in the updater changes its environment.
    const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe)
    // When PATH is unset, /usr/bin and /bin are searched.
    for (const auto& dir : SplitText(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        std::error_code ec;
        // An empty PATH element stands for the current folder, as shells read it.
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
    }
    // When the program is found nowhere, the usual location is tried, and a failed start then
    // shows up there.
    return "/usr/bin/" + program;
}

constexpr const char* kExtractDir = "UpdateFiles";
constexpr const char* kBackupDir = "UpdateBackup";
constexpr const char* kReadyMark = "UpdateFiles.ready";

}  // namespace

namespace {

// Finishes a copy that was cut short, using the unpacked files, but only when the ready mark
// exists; the caller must hold the install lock. Returns true only when a copy ran and succeeded.
bool CompleteCutInstall(const fs::path& appDir) {
    std::error_code ec;
    const fs::path files = appDir / kExtractDir;
    if (!fs::exists(appDir / kReadyMark, ec)) {
        return false;
    }
    bool done = false;
    // A mark with no files means the copy finished and only the cleanup was cut short, so nothing
    // is copied again and only the leftovers are cleared.
    if (fs::is_directory(files, ec) && !fs::is_empty(files, ec)) {
        LOG(WARNING) << "CUpdateDlg::FinishInterruptedInstall an install was cut short, "
                        "completing it from "
                     << files.string();
        if (!CopyDirectoryAtomically(files, appDir, appDir / kBackupDir)) {
            // The mark stays: the next start tries again.
            LOG(ERROR) << "CUpdateDlg::FinishInterruptedInstall copy failed";
            return false;
        }
        done = true;
    }
    DeleteDirectory(files);
    fs::remove(appDir / kReadyMark, ec);
    return done;
}

}  // namespace

bool FinishInterruptedInstall(const fs::path& appDir) {
    // An updater that holds the lock is still copying: its files are not left over.
    NamedLock lock(UpdatingLockName(appDir.string()));
    // TryLock does not wait: while another updater is installing, this returns false and leaves
    // its files alone.
    return lock.TryLock() && CompleteCutInstall(appDir);
}

std::optional<UpdateRequest> ReadUpdateIni(const fs::path& file) {
    const auto text = ReadIniFile(file);
    if (!text) {
        return std::nullopt;
    }
    UpdateRequest request;
    Json::Value root;
    // A text that is not a JSON object still gives a request, with default fields; only an
    // unreadable file gives nullopt.
    if (ParseJson(*text, root) && root.isObject()) {
        GetInt64(root, "terminalId", request.terminalId);
        GetInt(root, "versionNum", request.versionNum);
        GetString(root, "url", request.url);
    } else {
        LOG(ERROR) << "Json parse error:" << LogExcerpt(*text);
    }
    return request;
}

std::string RefusalText(const fs::path& appDir, PackageCheck why) {
    Json::Value skin;
    std::string text;
    // The text comes from the UpdateDlg section of ui.ini, under the reason's key. A missing file,
    // a missing section or an empty text falls back to the generic failure text.
    if (ReadJsonFile(appDir / "ui.ini", skin) && skin.isObject() &&
        GetString(JsonMember(skin, "UpdateDlg"), SkinKey(why), text) && !text.empty()) {
        return text;
    }
    return kTextFailed;
}

std::optional<int> ProgressPercent(int64_t total, int64_t received) {
    if (total <= 0 || received < 0) {
        return std::nullopt;
    }
    // For example, a total of 2000 and 500 received gives 25. Anything received past the total is
    // capped at 100, and an unknown total (0 or less) shows nothing.
    return static_cast<int>(std::min<int64_t>(100, received * 100 / total));
}

std::string ProgressText(int percent) {
    return "更新中，请稍等......" + std::to_string(percent) + "%";
}

CUpdateJob::CUpdateJob(UpdateOptions options, IProcessControl& processes, IUpdateView& view)
    : m_options(std::move(options)),
      m_appDir(m_options.appDir),
      m_processes(processes),
      m_view(view),
      m_installLock(UpdatingLockName(m_options.appDir)) {
    // The package and the version report go to the terminal's service: trust
    // the same extra CA as the terminal does.
    if (m_options.http.extraCaFile.empty()) {
        // Runs only when the options name no CA file; an unreadable Config.ini leaves config empty
        // for ConfiguredCaFile.
        Json::Value config;
        ReadJsonFile(m_appDir / "Config.ini", config);
        m_options.http.extraCaFile = ExtraCaFile(ConfiguredCaFile(config), m_options.appDir);
    }
    // A counter shared by every job in the process gives each job its own part file; for example,
    // the second job in process 4321 writes to <package>.4321-2.part.
    static std::atomic<unsigned> serial{0};
    m_partPath = ZipPath();
    m_partPath += "." + std::to_string(CurrentPid()) + "-" + std::to_string(++serial) + ".part";
    // Left over from an earlier run: completed when it was cut during the
    // copy, else dropped; never while another updater installs.
    if (m_installLock.TryLock()) {
        CompleteCutInstall(m_appDir);
        DeleteDirectory(ExtractDir());
        DropLeftPackages();
        m_installLock.Unlock();
    }
}

void CUpdateJob::DropLeftPackages() const {
    // Without the lock held by anyone else no install uses the package; a
    // partial download may still be written by an updater that runs now.
    std::error_code ec;
    // The finished package is removed whatever its age: only an install uses it, and no install is
    // running.
    fs::remove(ZipPath(), ec);
    const std::string prefix = ZipPath().filename().string() + ".";
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(m_appDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names of the form <package>.<...>.part qualify, which are the partial downloads of
        // updaters.
        if (!name.starts_with(prefix) || !name.ends_with(".part")) {
            continue;
        }
        std::error_code timeError;
        const auto written = fs::last_write_time(it->path(), timeError);
        // A part file younger than kStalePartAge may belong to a download running now, so it is
        // kept.
        if (!timeError && now - written > kStalePartAge) {
            fs::remove(it->path(), timeError);
        }
    }
}

void CUpdateJob::DropPartialDownload() const {
    std::error_code ec;
    fs::remove(m_partPath, ec);
}

bool CUpdateJob::RestartWatchdog() {
    Json::Value config;
    if (!ReadJsonFile(m_appDir / "Config.ini", config) || !config.isObject() ||
        !config["DaemonProcess"].isObject() || !IsOn(config["DaemonProcess"]["open"])) {
        return false;
    }
    const std::string watchdog = m_appDir.string() + "Wakewatch" + kExeSuffix;
    // If the watchdog is already running there is nothing to do, and false tells the caller that
    // no start happened.
    if (m_processes.IsRunningPath(watchdog)) {
        return false;
    }
    if (m_processes.Start(watchdog, {}, m_appDir.string()) < 0) {
        LOG(ERROR) << "CUpdateDlg cannot start the watchdog " << watchdog;
        return false;
    }
    LOG(INFO) << "CUpdateDlg the update did not happen: watchdog started again";
    return true;
}

void CUpdateJob::Pause(int ms) const {
    // A sleep function supplied in the options replaces the real wait, for callers that must not
    // block.
    if (m_options.sleep) {
        m_options.sleep(std::chrono::milliseconds(ms));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void CUpdateJob::Fail() {
    // m_package holds the .part path or, after the rename, the package path, so whichever file
    // exists is removed.
    if (!m_package.empty()) {
        std::error_code ec;
        fs::remove(m_package, ec);
    }
    m_view.ShowFailure();
    // Clears the installing flag so that cancelling the dialog works again.
    m_installing = false;
}

std::string CUpdateJob::TerminalPath() const {
    return m_appDir.string() + kTerminal + kExeSuffix;
}

void CUpdateJob::StartTerminal() {
    const std::string folder = m_appDir.string();
    if (m_processes.Start(TerminalPath(), {}, folder) < 0) {
        LOG(ERROR) << "CUpdateDlg::DownloadFinished cannot start " << kTerminal;
    }
}

UpdateResult CUpdateJob::FailAfterStop() {
    // The old files are intact again: a shop is better served by the old
    // version playing than by silence until someone reads the failure.
    std::error_code ec;
    // The ready mark goes first, so a later start does not copy the discarded unpacked files over
    // the old ones.
    fs::remove(ReadyMark(), ec);
    DeleteDirectory(ExtractDir());
    StartTerminal();
    Fail();
    return UpdateResult::Failed;
}

UpdateResult CUpdateJob::DownloadThread(const UpdateRequest& request) {
    const UpdateResult result = Fetch(request);
    // Every result other than Installed brings the watchdog back, including a refusal and a
    // download that never started.
    if (result != UpdateResult::Installed) {
        RestartWatchdog();
    }
    return result;
}

UpdateResult CUpdateJob::Fetch(const UpdateRequest& request) {
    KOVA_SCOPE_LOG("CUpdateDlg::DownloadThread");
    UrlParts parts;
    if (!HTTPTransact::ParseUrl(request.url, parts)) {
        LOG(ERROR) << "CUpdateDlg::DownLoadMusic AfxParseURL error:" << request.url;
        // Returns NotStarted, not Failed, and skips Fail: nothing was downloaded and no failure is
        // shown yet, so the dialog shows it.
        return UpdateResult::NotStarted;
    }
    HTTPTransact http(m_options.http);
    // With an https address the package comes over TLS with the certificate checked.
    if (!http.OpenHttp(parts.host, parts.port, parts.secure)) {
        return UpdateResult::NotStarted;
    }
    std::error_code ec;
    // Any old file with this job's part name is removed before the download writes to it.
    m_package = m_partPath;
    fs::remove(m_package, ec);
    const DownloadProgress progress = [this](int64_t received, int64_t total) {
        if (const auto percent = ProgressPercent(total, received)) {
            m_view.SetProgress(*percent);
            m_view.SetStatus(ProgressText(*percent));
        }
    };
    const HttpResult fetched = http.Download(parts.object, m_package.string(), progress);
    // Any code other than 200 counts as a failure, redirects included, and Fail removes the
    // partial file.
    if (fetched.Code() != 200) {
        LOG(ERROR) << "CUpdateDlg::DownloadThread download failed:" << fetched.Code() << " ("
                   << Describe(fetched) << ")";
        Fail();
        return UpdateResult::Failed;
    }
    m_view.SetStatus(kTextConfiguring);
    return DownloadFinished(request);
}

bool CUpdateJob::PackageFits() {
    CUnzipper unzipper;
    if (!unzipper.OpenZip(ZipPath())) {
        // An archive that cannot be opened or sized passes here; the unpacking in Install then
        // fails on it.
        return true;
    }
    const auto unpacked = unzipper.UnpackedSize();
    if (!unpacked) {
        return true;
    }
    uint64_t free = 0;
    if (m_options.freeBytes) {
        free = m_options.freeBytes(m_appDir);
    } else {
        constexpr double kBytesPerGiB = 1024.0 * 1024.0 * 1024.0;
        // The value from GetFreeDiskByName is multiplied by the bytes in a GiB to give a byte
        // count.
        free = static_cast<uint64_t>(static_cast<double>(GetFreeDiskByName(m_appDir.string())) *
                                     kBytesPerGiB);
    }
    const uint64_t room = free > kInstallSpareBytes ? free - kInstallSpareBytes : 0;
    // The package needs twice its unpacked size once the spare is set aside. With 1000 MiB of
    // room, 500 MiB passes and 501 MiB fails; free space below the spare leaves no room at all.
    if (*unpacked > room / 2) {
        LOG(ERROR) << "CUpdateDlg::DownloadFinished package unpacks to " << *unpacked
                   << " bytes, needs twice that and " << kInstallSpareBytes << " spare, free "
                   << free;
        return false;
    }
    return true;
}

bool CUpdateJob::PackageTrusted(const UpdateRequest& request) {
    std::vector<fs::path> dirs = m_options.keyDirs;
    if (dirs.empty()) {
        // With no folders given in the options, the defaults are the program folder's own key
        // folder, then the system one.
        dirs = {m_appDir / kUpdateKeyFolder, fs::path(kSystemUpdateKeyDir)};
    }
    const PackageVerdict verdict =
        CheckPackage(ZipPath(), TrustedKeyFiles(dirs), request.versionNum);
    // No key file in any folder: the package is installed unchecked, with a warning in the log.
    if (verdict.check == PackageCheck::NotChecked) {
        LOG(WARNING) << "CUpdateDlg::DownloadFinished no trusted update key in "
                     << (m_appDir / kUpdateKeyFolder).string() << " or " << kSystemUpdateKeyDir
                     << ": package of version " << request.versionNum << " not checked";
        return true;
    }
    if (verdict.Installable()) {
        LOG(INFO) << "CUpdateDlg::DownloadFinished package of version " << request.versionNum
                  << ": " << Describe(verdict.check);
        return true;
    }
    LOG(ERROR) << "CUpdateDlg::DownloadFinished package of version " << request.versionNum
               << " refused: " << Describe(verdict.check)
               << (verdict.detail.empty() ? "" : " (" + verdict.detail + ")");
    // The refusal record holds the version, the time in seconds since the epoch and the reason
    // text.
    Json::Value refused(Json::objectValue);
    refused["versionNum"] = request.versionNum;
    refused["time"] = Json::Int64(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count());
    refused["reason"] = Describe(verdict.check);
    if (!WriteFileAtomic(m_appDir / kUpdateRefusedFile, CompactJson(refused))) {
        LOG(ERROR) << "CUpdateDlg::DownloadFinished write " << kUpdateRefusedFile << " error";
    }
    std::error_code ec;
    // The refused package is removed at once, so it does not stay in the program folder.
    fs::remove(m_package, ec);
    m_view.ShowRefused(verdict.check);
    return false;
}

bool CUpdateJob::TakeInstallLock() {
    // The terminal holds it only while it swaps in a new updater.
    constexpr int kTries = 50;
    // 50 tries 200 ms apart give about ten seconds of waiting when Pause really sleeps.
    for (int i = 0; i < kTries; ++i) {
        switch (m_installLock.Acquire()) {
            case LockResult::Acquired:
                return true;
            // A lock file that cannot be opened now is not retried, unlike a busy lock.
            case LockResult::CannotOpen:
                LOG(ERROR) << "CUpdateDlg::DownloadFinished cannot open the install lock "
                           << m_installLock.Path() << ": " << m_installLock.Error();
                return false;
            case LockResult::Busy:
                break;
        }
        Pause(200);
    }
    LOG(ERROR) << "CUpdateDlg::DownloadFinished another install holds the program folder";
    return false;
}

UpdateResult CUpdateJob::DownloadFinished(const UpdateRequest& request) {
    KOVA_SCOPE_LOG("CUpdateDlg::DownloadFinished");
    if (m_package.empty()) {
        // Without an earlier Fetch, m_package is empty and the package is taken from ZipPath.
        m_package = ZipPath();
    }
    // Held until the install ends: the terminal restarted part-way (by us or
    // by its watchdog) must not stop this updater, and no second install may
    // write into the folder meanwhile.
    if (!TakeInstallLock()) {
        Fail();
        return UpdateResult::Failed;
    }
    const UpdateResult result = InstallPackage(request);
    // The lock is released on every result, success or failure, once InstallPackage returns.
    m_installLock.Unlock();
    return result;
}

UpdateResult CUpdateJob::InstallPackage(const UpdateRequest& request) {
    // The rename happens while the install lock is held, so cleanup by another updater cannot
    // remove ZipPath at the same moment.
    if (m_package != ZipPath()) {
        std::error_code ec;
        fs::rename(m_package, ZipPath(), ec);
        if (ec) {
            LOG(ERROR) << "CUpdateDlg::DownloadFinished cannot put the package in place: "
                       << ec.message();
            Fail();
            return UpdateResult::Failed;
        }
        m_package = ZipPath();
    }
    // Judged before the terminal is stopped, so the old version keeps playing.
    if (!PackageTrusted(request)) {
        // Fail is not called here: PackageTrusted has already removed the package and shown the
        // refusal, and Fail's generic failure text would replace it.
        return UpdateResult::Failed;
    }
    if (!PackageFits()) {
        Fail();
        return UpdateResult::Failed;
    }
    return Install(request);
}

UpdateResult CUpdateJob::Install(const UpdateRequest& request) {
    m_installing = true;
    // Every failure from here on goes through FailAfterStop, which starts the terminal again.
    m_processes.StopAllByPath(TerminalPath());
    LOG(INFO) << "CUpdateDlg::DownloadFinished 杀掉主进程";
    Pause(1000);

    {
        // Scoped so the archive is closed before the package file is removed below.
        CUnzipper unzipper;
        if (!unzipper.OpenZip(ZipPath()) || !unzipper.UnzipTo(ExtractDir())) {
            LOG(ERROR) << "CUpdateDlg::DownloadFinished Unzip error";
            return FailAfterStop();
        }
    }
    // The signed manifest served its purpose; it is no file of the program.
    std::error_code manifestError;
    fs::remove(ExtractDir() / kManifestName, manifestError);
    fs::remove(ExtractDir() / kManifestSigName, manifestError);
    // From here on a cut install is completed at the next start.
    if (!WriteFileAtomic(ReadyMark(), "")) {
        LOG(ERROR) << "CUpdateDlg::DownloadFinished cannot mark the unpacked files";
        return FailAfterStop();
    }
    std::error_code ec;
    fs::remove(ZipPath(), ec);
    LOG(INFO) << "CUpdateDlg::DownloadFinished 删除下载文件";
    Pause(100);

    if (!CopyDirectoryAtomically(ExtractDir(), m_appDir, BackupDir())) {
        LOG(ERROR) << "CUpdateDlg::DownloadFinished 复制文件失败";
        return FailAfterStop();
    }
    LOG(INFO) << "CUpdateDlg::DownloadFinished 复制文件";
    Pause(100);

    DeleteDirectory(ExtractDir());
    // The mark is removed only after the unpacked files, so a cut at this point leaves a mark with
    // no files, which CompleteCutInstall just clears.
    fs::remove(ReadyMark(), ec);
    LOG(INFO) << "CUpdateDlg::DownloadFinished 删除解压文件";
    Pause(100);

    // With Update.ini gone, the next start of the updater finds no request and ends at once.
    fs::remove(m_appDir / "Update.ini", ec);
    LOG(INFO) << "CUpdateDlg::DownloadFinished 删除升级配置文件";
    Pause(100);

    // The report's result is not checked: the install counts as Installed even when the report
    // fails.
    ChangeVer(request);
    LOG(INFO) << "CUpdateDlg::DownloadFinished 更新版本号";
    Pause(100);

    StartTerminal();
    Pause(100);
    LOG(INFO) << "CUpdateDlg::DownloadFinished end 运行主进程";
    m_installing = false;
    return UpdateResult::Installed;
}

bool CUpdateJob::ChangeVer(const UpdateRequest& request) {
    KOVA_SCOPE_LOG("CUpdateDlg::ChangeVer");
    std::string ip;
    int port = 0;
    Json::Value server;
    // A missing or unparsable Server.ini leaves port at 0, which the check below refuses.
    if (const auto text = ReadIniFile(m_appDir / "Server.ini"); text && ParseJson(*text, server)) {
        GetString(server, "ip", ip);
        GetInt(server, "port", port);
    }
    HTTPTransact http(m_options.http);
    if (port <= 0 || port > 65535 || !http.OpenHttp(ip, static_cast<uint16_t>(port))) {
        LOG(ERROR) << "CUpdateDlg::ChangeVer no business server";
        return false;
    }
    // For example, terminalId 42 and versionNum 7 give
    // "id=42&softCode=...&softVersion=7&hardVersion=...".
    const std::string body = "id=" + std::to_string(request.terminalId) + "&softCode=" + kSoftCode +
                             "&softVersion=" + std::to_string(request.versionNum) +
                             "&hardVersion=" + kHardVersion;
    std::string reply;
    if (const HttpResult sent = http.Post(reply, body, "/api/terminal/update");
        sent.Code() == 404) {
        LOG(ERROR) << "CUpdateDlg::ChangeVer report not accepted (" << Describe(sent) << ")";
        return false;
    }
    // Ver.ini gets the bare version number, for example "7".
    if (!WriteFileAtomic(m_appDir / "Ver.ini", std::to_string(request.versionNum))) {
        LOG(ERROR) << "CUpdateDlg::ChangeVer write Ver.ini error";
        return false;
    }
    return true;
}

std::string CUpdateJob::InstallerUrl() const {
    Json::Value config;
    std::string url;
    if (ReadJsonFile(m_appDir / "Config.ini", config) && GetString(config, "InstallerUrl", url) &&
        IsWebAddress(url)) {
        return url;
    }
    return KOVA_INSTALLER_URL;
}

bool CUpdateJob::OpenManualDownload() {
    LOG(INFO) << "CUpdateDlg::OnBnClickedDowndload";
    m_processes.StopAllByPath(TerminalPath());
    // Only a web address goes to the opener: it would also open local files.
    const std::string url = InstallerUrl();
    // Returns true only when Start returns a positive value.
    return m_processes.Start(FindOnPath("xdg-open"), {url}, m_appDir.string()) > 0;
}

}  // namespace kova
