#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "TestSupport.h"
#include "update/UpdateDlg.h"

namespace kova {
namespace {

using test::TempDir;

class RecordingProcesses final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view /*name*/, NameMatch /*match*/) override { return {}; }
    int StopFirst(std::string_view /*name*/) override { return 0; }
    int StopAll(std::string_view name) override {
        stopped.emplace_back(name);
        return 0;
    }
    std::vector<pid_t> FindByPath(const std::string& /*path*/) override { return {}; }
    int StopAllByPath(const std::string& path) override { return StopAll(path); }
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& /*workDir*/) override {
        started.push_back(program + " " + (args.empty() ? "" : args[0]));
        return 7;
    }
    std::vector<std::string> stopped, started;
};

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
    EXPECT_FALSE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.statusLine()->text().toStdString(), kTextUpgrading);
    EXPECT_TRUE(procs.stopped.empty());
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

    QTest::mouseClick(dlg.downloadButton(), Qt::LeftButton);
    EXPECT_EQ(procs.stopped, std::vector<std::string>{dir.str() + "KOVAVIDEO"});
    ASSERT_EQ(procs.started.size(), 1U);
    EXPECT_TRUE(procs.started[0].ends_with("/xdg-open https://dl.example.test/setup.exe"))
        << procs.started[0];
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kova
