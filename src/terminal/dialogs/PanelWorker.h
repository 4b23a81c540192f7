#pragma once
// Runs a panel's slow work (cloud calls, downloads, file writes) off the GUI
// thread and hands the result back to the panel on the GUI thread. The work
// never touches a widget; a result that arrives after the panel was hidden,
// invalidated or destroyed changes nothing.
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "base/WorkerGroup.h"

namespace kova {

class PanelWorker {
  public:
    explicit PanelWorker(QWidget* panel);
    // Waits for work still running; its results are dropped.
    ~PanelWorker();
    PanelWorker(const PanelWorker&) = delete;
    PanelWorker& operator=(const PanelWorker&) = delete;

    // work runs on a worker; done(result) runs on the GUI thread only while the
    // panel still exists, is visible and nothing invalidated the work since.
    template <typename Result>
    void Run(std::function<Result()> work, std::function<void(Result)> done) {
        const uint64_t generation = m_generation->load();
        m_workers.Start([panel = m_panel, latest = m_generation, generation, work = std::move(work),
                         done = std::move(done)]() mutable {
            Result result = work();
            QWidget* target = panel.data();
            if (target == nullptr) {
                return;
            }
            QMetaObject::invokeMethod(
                target,
                [panel, latest, generation, done = std::move(done),
                 result = std::move(result)]() mutable {
                    if (panel && panel->isVisible() && latest->load() == generation) {
                        done(std::move(result));
                    }
                },
                Qt::QueuedConnection);
        });
    }

    // Results of work started before this call are dropped (the panel was
    // hidden or its content replaced).
    void Invalidate();
    // Workers still running.
    int Running() const { return m_workers.Running(); }

  private:
    QPointer<QWidget> m_panel;
    std::shared_ptr<std::atomic<uint64_t>> m_generation;
    WorkerGroup m_workers{"panel"};
};

}  // namespace kova
