/*
 * Runs one-shot functions on threads of one group and stops them together. Start adds each thread
 * with a shared done flag, and finished threads are joined by the next Start. RequestStop sets the
 * stop flag and wakes every SleepFor. StopAndJoin then takes the whole list under the lock and
 * joins it outside the lock.
 */
#include "base/WorkerGroup.h"

#include <glog/logging.h>

#include <utility>

namespace kova {

WorkerGroup::~WorkerGroup() {
    StopAndJoin();
}

bool WorkerGroup::Start(std::function<void()> fn) {
    const std::lock_guard lock(m_mutex);
    if (m_stop) {
        return false;
    }
    // One-shot workers come and go; finished ones are joined here so the
    // list stays as long as what runs.
    JoinFinishedLocked();
    // Shared because the thread sets it after fn returns while JoinFinishedLocked reads it under
    // the lock, so a join on a flagged thread only waits for its exit.
    auto done = std::make_shared<std::atomic<bool>>(false);
    ++m_running;
    m_workers.push_back({std::thread([this, fn = std::move(fn), done] {
                             fn();
                             --m_running;
                             *done = true;
                         }),
                         done});
    return true;
}

void WorkerGroup::JoinFinishedLocked() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkerGroup::RequestStop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool WorkerGroup::SleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns the predicate's value, so a stop gives false, at once when
    // it was asked before the call.
    return !m_wake.wait_for(lock, duration, [this] { return m_stop.load(); });
}

void WorkerGroup::StopAndJoin() {
    RequestStop();
    // Start refuses from now on, so the list taken here is complete.
    std::list<Worker> workers;
    {
        const std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (Worker& w : workers) {
        // Joining the calling thread itself would throw std::system_error, so that one worker is
        // detached instead.
        if (w.thread.get_id() == std::this_thread::get_id()) {
            LOG(ERROR) << "WorkerGroup " << m_name << " stopped from its own worker";
            w.thread.detach();
            continue;
        }
        w.thread.join();
    }
}

}  // namespace kova
