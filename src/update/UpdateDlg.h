#pragma once
// The updater's window: progress bar, status line, the manual-download button
// of the failure state. The work runs in CUpdateJob on one download thread;
// this class only shows what the job reports.
#include <QDialog>
#include <atomic>
#include <optional>
#include <thread>

#include "update/UpdateJob.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kova {

class CUpdateDlg final : public QDialog, public IUpdateView {
    Q_OBJECT
  public:
    CUpdateDlg(UpdateOptions options, IProcessControl& processes, QWidget* parent = nullptr);
    ~CUpdateDlg() override;

    // Reads "Update.ini" and starts the download; false when there is none
    // (the updater then ends at once).
    bool OnInitDialog();
    // True unless the download thread is still at work.
    bool WorkDone() const { return !m_worker.joinable() || m_done.load(); }
    // Runs the window until it is ended (cancel, the manual download, the
    // install's end). A change of the window's flags hides and shows it
    // again, which would end QDialog::exec().
    void RunUntilDone();
    // The program's exit status: 0 after an install (or with nothing to
    // install), 1 when the update did not happen.
    int ExitStatus() const;
    // Ending while the download runs: its partial file goes and the watchdog
    // the terminal stopped for the install runs again.
    void Abandon();

    // IUpdateView: safe from any thread, shown on the GUI thread.
    void SetStatus(const std::string& text) override;
    void SetProgress(int percent) override;
    void ShowFailure() override;
    void ShowRefused(PackageCheck why) override;

    QLabel* statusLine() const { return m_status; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* downloadButton() const { return m_download; }

  public slots:
    void reject() override;  // cancel, Escape and the close box
    void done(int result) override;

  private:
    void StartDownload(const UpdateRequest& request);
    void OnBnClickedDowndload();
    // The failure state with text on the status line.
    void ShowFailureText(const QString& text);

    CUpdateJob m_job;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_download = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_done{false};
    std::atomic<UpdateResult> m_result{UpdateResult::NotStarted};
    bool m_started = false;
    bool m_ended = false;
};

}  // namespace kova
