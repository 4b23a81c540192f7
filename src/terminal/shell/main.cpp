// Entry of the terminal: one instance per program folder, the file log, then the
// main window for the life of the process.
#include <QApplication>
#include <QSocketNotifier>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

#include "base/Log.h"
#include "comm/HTTPTransact.h"
#include "platform/AppDir.h"
#include "platform/Process.h"
#include "platform/StopSignals.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/screens/CPicDlg.h"
#include "terminal/screens/QtScreens.h"
#include "terminal/shell/CKOVADlg.h"
#include "terminal/shell/CPlayDlg.h"
#include "terminal/shell/CommandLine.h"
#include "terminal/shell/SingleInstance.h"
#include "update/UpdateJob.h"

namespace {

// A stop asked by a signal ends the process within this time, cleanly or not.
constexpr unsigned kStopSeconds = 4;

// Ends this process through the restart script, which starts the program
// again once this one is gone. False when the script could not be run.
bool RunRestartScript() {
    std::string exe = kova::ExecutablePath();
    // The program file replaced under the running process.
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) {
        exe.resize(exe.size() - kDeleted.size());
    }
    std::string script = kova::GetAppDir() + "ReStart.sh";
    if (std::error_code ec; !std::filesystem::exists(script, ec)) {
        script = std::filesystem::path(exe).parent_path() / "ReStart.sh";
    }
    LOG(INFO) << "CKOVADlg::OnRestart " << script;
    if (kova::SystemProcesses().Start("/bin/sh", {script, std::to_string(kova::CurrentPid()), exe},
                                      kova::GetAppDir()) < 0) {
        LOG(ERROR) << "CKOVADlg::OnRestart cannot run " << script;
        return false;
    }
    return true;
}

// The terminal's life after the single-instance check and the log: the hub,
// the windows and the event loop, all gone when it returns.
int RunTerminal(kova::SingleInstance& instance) {
    kova::HTTPTransact::GlobalInit();  // before any worker starts
    // An update cut short during its copy is completed before anything reads
    // the program folder; the program then starts afresh, as the new version.
    if (kova::FinishInterruptedInstall(kova::GetAppDir()) && RunRestartScript()) {
        return 0;
    }
    // A logout, systemctl or kill stops the terminal as its close button
    // does: workers joined, the sound file finished, the last line logged.
    std::unique_ptr<QSocketNotifier> stopSignals;
    if (const int stopFd = kova::WatchStopSignals(); stopFd >= 0) {
        stopSignals = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
        QObject::connect(stopSignals.get(), &QSocketNotifier::activated, [stopFd] {
            LOG(INFO) << "CKOVAApp stopping on signal " << kova::TakeStopSignal(stopFd);
            kova::LimitTimeLeft(kStopSeconds);
            QCoreApplication::exit(0);  // quit() would be refused by the main window
        });
    } else {
        LOG(WARNING) << "CKOVAApp stop signals not caught: they end the terminal at once";
    }

    // The composition root: the hub and its services live as long as the
    // window and everything handed them.
    kova::CKOVAData hub(kova::HubEnvironment::System());
    kova::CKOVADlg window(hub);
    QObject::connect(&instance, &kova::SingleInstance::restoreRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });
    QObject::connect(&window, &kova::CKOVADlg::restartRequested, &window,
                     [] { RunRestartScript(); });
    window.OnInitDialog();
    // The display the hub's choice names, found among Qt's on the GUI thread.
    kova::ScreenLocator screens([&hub] { return hub.SelectedScreen(); }, kova::QtScreenRects);
    // The picture window tells the main window when a picture's time is over;
    // the play bar owns the engine and the controller and sits in the window
    // outside the panel stack. Both exist before the first tick (3 s on).
    kova::CPicDlg pictures(hub, screens, &window.Target());
    pictures.OnInitDialog();
    kova::CPlayDlg::Options playOptions;
    playOptions.screens = &screens;
    playOptions.pictures = &pictures;
    kova::CPlayDlg play(hub, &window, playOptions);
    play.OnInitDialog();
    window.SetPlayPanel(&play);
    window.show();
    const int rc = QApplication::exec();
    window.StopWorkers();
    window.SetPlayPanel(nullptr);
    return rc;
}

}  // namespace

int main(int argc, char** argv) {
    // Answered before the display, the single-instance check and the log.
    if (const auto rc = kova::HandleCommandLine({argv + 1, argv + argc}, std::cout)) {
        return *rc;
    }
    // Qt's own event loop costs less per wake-up than GLib's, and the GUI
    // thread wakes several times a second for as long as it plays. Set but
    // empty, the variable brings GLib's back.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KOVAVIDEO"));
    QApplication::setQuitOnLastWindowClosed(false);  // the tray keeps it alive

    kova::SingleInstance instance(QStringLiteral("KOVAVIDEOEXE"));
    const kova::LockResult lock = instance.Acquire();
    if (lock == kova::LockResult::Busy) {
        return 0;  // the running terminal was asked to show itself
    }
    kova::InitLogging(kova::GetAppDir() + "log/KOVA_");
    if (lock == kova::LockResult::CannotOpen) {
        // Not "another terminal runs": say so where an admin looks.
        const std::string why = "cannot open the single-instance lock " + instance.LockPath() +
                                ": " + instance.LockError();
        LOG(ERROR) << "CKOVAApp::InitInstance " << why;
        std::cerr << "KOVAVIDEO: " << why << "\n";
        return 1;
    }
    const int rc = RunTerminal(instance);
    // Last: a log that ends here was stopped, not cut off.
    LOG(INFO) << "CKOVAApp::InitInstance end, exit code " << rc;
    return rc;
}
