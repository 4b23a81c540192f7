/*
 * Shows the update in a Qt dialog while CUpdateJob does the work on one std::thread that
 * StartDownload creates. The job reports back through the IUpdateView methods, which may run on
 * that thread, so each one queues its widget change onto the GUI thread with invokeMethod.
 * OnInitDialog must run before RunUntilDone to start the work. The thread records its outcome in
 * m_result and m_done, which ExitStatus and Abandon read once the window ends, and the destructor
 * joins it.
 */
#include "update/UpdateDlg.h"

#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Log.h"

namespace kova {

CUpdateDlg::CUpdateDlg(UpdateOptions options, IProcessControl& processes, QWidget* parent)
    : QDialog(parent), m_job(std::move(options), processes, *this) {
    // No taskbar button, as a tool window.
    setWindowFlags(windowFlags() | Qt::Tool);
    setWindowTitle(QStringLiteral("KOVA播放器升级"));
    auto* layout = new QVBoxLayout(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status = new QLabel(QString::fromUtf8(kTextUpgrading), this);
    m_download = new QPushButton(QStringLiteral("下载"), this);
    m_download->hide();
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(m_download);
    connect(m_download, &QPushButton::clicked, this, [this] { OnBnClickedDowndload(); });
}

CUpdateDlg::~CUpdateDlg() {
    // Waits for a download that is still running, since the thread uses this object and its job.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

bool CUpdateDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CUpdateDlg::OnInitDialog");
    const auto request = ReadUpdateIni(m_job.AppDir() / "Update.ini");
    if (!request) {
        LOG(INFO) << "CUpdateDlg::OnInitDialog OnBnClickedCancel";
        return false;
    }
    StartDownload(*request);
    return true;
}

void CUpdateDlg::StartDownload(const UpdateRequest& request) {
    KOVA_SCOPE_LOG("CUpdateDlg::StartDownload");
    m_download->hide();
    m_status->setText(QString::fromUtf8(kTextDownloading));
    m_progress->setValue(0);
    m_started = true;
    // The request is captured by copy, so the thread does not depend on the caller's object.
    m_worker = std::thread([this, request] {
        const UpdateResult result = m_job.DownloadThread(request);
        // The result is stored before m_done, so any reader that sees m_done as true also reads
        // the final result.
        m_result = result;
        m_done = true;
        if (result == UpdateResult::Installed) {
            // Closes the window on the GUI thread after a finished install; reject lets the close
            // through because Installing is false again by then.
            QMetaObject::invokeMethod(
                this, [this] { reject(); }, Qt::QueuedConnection);
        } else if (result == UpdateResult::NotStarted) {
            // Nothing was touched, but the shop must see that no update came.
            ShowFailure();
        }
    });
}

void CUpdateDlg::RunUntilDone() {
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    show();
    // If done has already run, finished has already been emitted, and exec would wait for a signal
    // that never comes.
    if (!m_ended) {
        loop.exec();
    }
}

int CUpdateDlg::ExitStatus() const {
    if (!m_started) {
        return 0;  // no hand-off file: nothing was asked
    }
    // Returns 1 while the thread is still running and after any result other than Installed.
    return m_done.load() && m_result.load() == UpdateResult::Installed ? 0 : 1;
}

void CUpdateDlg::Abandon() {
    // A finished job has already restarted the watchdog itself in DownloadThread, so nothing is
    // left to undo.
    if (WorkDone()) {
        return;
    }
    m_job.DropPartialDownload();
    m_job.RestartWatchdog();
}

void CUpdateDlg::done(int result) {
    m_ended = true;
    QDialog::done(result);
}

void CUpdateDlg::SetStatus(const std::string& text) {
    // The text is converted here, on the calling thread; only the label change is queued.
    const QString qtext = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this, [this, qtext] { m_status->setText(qtext); }, Qt::QueuedConnection);
}

void CUpdateDlg::SetProgress(int percent) {
    QMetaObject::invokeMethod(
        this, [this, percent] { m_progress->setValue(percent); }, Qt::QueuedConnection);
}

void CUpdateDlg::ShowFailure() {
    ShowFailureText(QString::fromUtf8(kTextFailed));
}

void CUpdateDlg::ShowRefused(PackageCheck why) {
    ShowFailureText(QString::fromStdString(RefusalText(m_job.AppDir(), why)));
}

void CUpdateDlg::ShowFailureText(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Changing the flags hides the window, hence the show() at the end; the new flag keeps
            // the failure above other windows.
            setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
            m_progress->hide();
            m_download->show();
            m_status->setText(text);
            show();
        },
        Qt::QueuedConnection);
}

void CUpdateDlg::OnBnClickedDowndload() {
    // Stops the terminal and opens the installer page, then ends the window with Accepted.
    m_job.OpenManualDownload();
    done(QDialog::Accepted);
}

void CUpdateDlg::reject() {
    // Ending in the middle of the copy would leave a half-updated program.
    if (m_job.Installing()) {
        return;
    }
    LOG(INFO) << "CUpdateDlg::OnBnClickedCancel";
    QDialog::reject();
}

}  // namespace kova
