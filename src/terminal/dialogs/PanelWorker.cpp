/*
 * Holds the generation counter that Run's queued results compare against; the destructor stops and
 * joins the workers.
 */
#include "terminal/dialogs/PanelWorker.h"

namespace kova {

PanelWorker::PanelWorker(QWidget* panel)
    : m_panel(panel), m_generation(std::make_shared<std::atomic<uint64_t>>(0)) {}

PanelWorker::~PanelWorker() {
    m_workers.StopAndJoin();
}

void PanelWorker::Invalidate() {
    ++*m_generation;
}

}  // namespace kova
