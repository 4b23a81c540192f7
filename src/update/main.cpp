// Update: installs a new version of the terminal program, then restarts it.
#include <QApplication>
#include <cstdlib>

#include "base/Log.h"
#include "comm/HTTPTransact.h"
#include "platform/AppDir.h"
#include "platform/Process.h"
#include "update/UpdateDlg.h"

int main(int argc, char* argv[]) {
    kova::InitLogging(kova::GetAppDir() + "log/Update_");
    kova::HTTPTransact::GlobalInit();
    QApplication app(argc, argv);

    kova::UpdateOptions options;
    options.appDir = kova::GetAppDir();
    kova::CUpdateDlg dlg(options, kova::SystemProcesses());
    // Hiding the window (its flags change in the failure state) must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    if (dlg.OnInitDialog()) {
        dlg.RunUntilDone();
    }
    const int status = dlg.ExitStatus();
    if (!dlg.WorkDone()) {
        // Cancelled during the download: its thread is still in a transfer
        // and uses the dialog; leave without running destructors under it.
        dlg.Abandon();
        LOG(INFO) << "CUpdateDlg cancelled during the download";
        google::FlushLogFiles(google::GLOG_INFO);
        std::_Exit(status);
    }
    google::FlushLogFiles(google::GLOG_INFO);
    return status;
}
