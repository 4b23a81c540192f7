/*
 * Drives CUpdateDlg in-process with a process control that only records stop and start requests,
 * and once runs the built updater program as a child process. The in-process tests check the
 * status text, buttons and window flags each outcome shows. They also check that the terminal is
 * stopped only when manual download is clicked. The program test watches from outside, through the
 * updater's log and a small watchdog script, that a failed download keeps the window up and starts
 * the watchdog again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestSupport.h"
#include "update/UpdateDlg.h"

namespace kova {
namespace {

using test::TempDir;

// Records stops by name and starts as the program plus its first argument. Lookups find nothing,
// and Start returns a fixed pid.
class RecordingProcesses final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view /*name*/, NameMatch /*match*/) override { return {}; }
    int StopFirst(std::string_view /*name*/) override { return 0; }
    int StopAll(std::string_view name) override {
        stopped.emplace_back(name);
        return 0;
    }
    std::vector<pid_t> FindByPath(const std::string& /*path*/) override { return {}; }
    // Stops by path are recorded through StopAll, so stopped holds full paths.
    int StopAllByPath(const std::string& path) override { return StopAll(path); }
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& /*workDir*/) override {
        started.push_back(program + " " + (args.empty() ? "" : args[0]));
        return 7;
    }
    std::vector<std::string> stopped, started;
};

// A short connect timeout, a single attempt and a sleep that returns at once keep failing
// downloads quick.
UpdateOptions Options(const TempDir& app) {
    UpdateOptions o;
    o.appDir = app.str();
    o.http.connectTimeout = std::chrono::milliseconds(500);
    o.http.connectAttempts = 1;
    o.sleep = [](std::chrono::milliseconds) {};
    return o;
}

TEST(UpdateDialog, EndsAtOnceWithoutHandOffFile) {
    TempDir dir;
    RecordingProcesses procs;
    CUpdateDlg dlg(Options(dir), procs);
    // Without Update.ini there is nothing to install. OnInitDialog returns false, the status stays
    // at the upgrading text and nothing is stopped.
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.statusLine()->text().toStdString(), kTextUpgrading);
    EXPECT_TRUE(procs.stopped.empty());
}

TEST(UpdateDialog, RefusedPackageSaysWhyInTheSkinsWords) {
    TempDir dir;
    // The shipped English skin supplies the refusal texts.
    std::filesystem::copy_file(std::filesystem::path(KOVA_SOURCE_DIR) / "skin/en/ui.ini",
                               dir.path() / "ui.ini");
    RecordingProcesses procs;
    CUpdateDlg dlg(Options(dir), procs);
    dlg.show();
    dlg.ShowRefused(PackageCheck::BadSignature);
    // The button is waited for, up to five seconds, instead of being checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.downloadButton()->isVisible(); }, 5000));
    EXPECT_EQ(dlg.statusLine()->text().toStdString(),
              RefusalText(dir.path(), PackageCheck::BadSignature));
    EXPECT_NE(dlg.statusLine()->text().toStdString(), kTextFailed);
    EXPECT_FALSE(dlg.progressBar()->isVisible());
}

TEST(UpdateDialog, FailedDownloadShowsManualDownloadWhichOpensTheInstaller) {
    TempDir dir;
    // Nothing listens on port 1: the download fails.
    dir.Write("Update.ini", R"({"terminalId":1,"versionNum":2,"url":"http://127.0.0.1:1/x.zip"})");
    dir.Write("Config.ini", R"({"InstallerUrl":"https://dl.example.test/setup.exe"})");
    RecordingProcesses procs;
    CUpdateDlg dlg(Options(dir), procs);
    dlg.show();
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.downloadButton()->isVisible(); }, 15000));
    EXPECT_EQ(dlg.statusLine()->text().toStdString(), kTextFailed);
    EXPECT_FALSE(dlg.progressBar()->isVisible());
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(procs.stopped.empty());  // the terminal keeps running until asked

    // Clicking manual download stops this folder's terminal by full path and opens Config.ini's
    // InstallerUrl through xdg-open. It then accepts the dialog.
    QTest::mouseClick(dlg.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(procs.stopped, std::vector<std::string>{dir.str() + "KOVAVIDEO"});
    ASSERT_EQ(procs.started.size(), 1U);
    EXPECT_TRUE(procs.started[0].ends_with("/xdg-open https://dl.example.test/setup.exe"))
        << procs.started[0];
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The whole text of every log file of the updater in the folder.
std::string UpdaterLog(const TempDir& app) {
    // Files are read in directory order. An error such as a missing log folder ends the loop with
    // whatever text was read so far.
    std::string text;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(app.path() / "log", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename().string().starts_with("Update_")) {
            std::ifstream in(it->path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return text;
}

// The real program: the failure window once stayed for a moment only (the
// flag change hid the modal window, which ended the program with status 0),
// and the watchdog the terminal stopped for the install never came back.
TEST(UpdateProgram, FailureStaysOnScreenAndTheWatchdogRunsAgain) {
    TempDir app;
    app.Write("Update.ini", R"({"terminalId":1,"versionNum":2,"url":"http://127.0.0.1:1/x.zip"})");
    app.Write("Config.ini", R"({"DaemonProcess":{"open":true,"spacetime":30}})");
    // The script writes its own pid next to itself, then execs sleep so that the same pid stays
    // the running process and can be ended afterwards.
    const auto watchdog = app.Write("Wakewatch",
                                    "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/watchdog.pid\"\n"
                                    "exec sleep 60\n");
    std::filesystem::permissions(watchdog, std::filesystem::perms::owner_all);
    IProcessControl& procs = SystemProcesses();
    const std::string program = test::BuiltProgram("Update");
    // The updater is started through env, so the app folder, the offscreen platform and
    // KOVA_CLOCK_SET=0 reach it as environment variables.
    const pid_t pid = procs.Start(
        "/usr/bin/env",
        {"KOVA_APP_DIR=" + app.str(), "QT_QPA_PLATFORM=offscreen", "KOVA_CLOCK_SET=0", program},
        app.str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return UpdaterLog(app).find("download failed") != std::string::npos; }, 20000, 50));
    EXPECT_TRUE(test::WaitUntil([&] { return app.Exists("watchdog.pid"); }, 5000, 50));
    // After the failure and the watchdog start, two more seconds give a window that closes itself
    // time to end the process.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto running = procs.FindByPath(program);
    EXPECT_NE(std::find(running.begin(), running.end(), pid), running.end())
        << "the failure window is still up";
    ::kill(pid, SIGTERM);
    if (app.Exists("watchdog.pid")) {
        ::kill(std::stoi(app.Read("watchdog.pid")), SIGTERM);
    }
}

TEST(UpdateDialog, FailureWithoutADownloadStaysUntilCancelledAndEndsAsFailure) {
    TempDir dir;
    // The address cannot be used, yet OnInitDialog returns true and the dialog reaches the failure
    // state.
    dir.Write("Update.ini", R"({"terminalId":1,"versionNum":2,"url":"not a url"})");
    RecordingProcesses procs;
    CUpdateDlg dlg(Options(dir), procs);
    ASSERT_TRUE(dlg.OnInitDialog());
    bool shownAfterFailure = false;
    QTimer poll;
    // Polls every 20 ms for the failure state, records visibility 300 ms later and then cancels.
    // RunUntilDone returns only once the dialog is done.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dlg.downloadButton()->isVisible()) {
            poll.stop();
            // Past the flag change that hides and shows the window again.
            QTimer::singleShot(300, [&] {
                shownAfterFailure = dlg.isVisible();
                dlg.reject();
            });
        }
    });
    poll.start(20);
    dlg.RunUntilDone();
    EXPECT_TRUE(shownAfterFailure);
    EXPECT_EQ(dlg.statusLine()->text().toStdString(), kTextFailed);
    // Cancelling after a failure ends with exit status 1.
    EXPECT_EQ(dlg.ExitStatus(), 1);
}

}  // namespace
}  // namespace kova
