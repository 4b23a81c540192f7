#pragma once
// A named set of worker threads with cooperative stop. Every part that runs
// threads owns one: a stop wakes every sleeper at once, and StopAndJoin waits
// for them all, so no worker outlives its owner and none is detached.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kova {

class WorkerGroup {
  public:
    explicit WorkerGroup(std::string name) : m_name(std::move(name)) {}
    // Stops and joins: workers must not wait on the thread that destroys it.
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    // Runs fn on a new thread; false (and nothing runs) once a stop was asked.
    // Workers may start further workers of their group.
    bool Start(std::function<void()> fn);
    // Asks every worker to leave; does not wait.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // Sleeps for up to `duration`; false when a stop was asked (at once).
    bool SleepFor(std::chrono::milliseconds duration);
    // Asks for a stop and joins every worker. Never call it from a worker of
    // this group. The group stays stopped.
    void StopAndJoin();
    // Workers still running.
    int Running() const { return m_running.load(); }
    const std::string& Name() const { return m_name; }

  private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void JoinFinishedLocked();

    const std::string m_name;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_running{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Worker> m_workers;
};

}  // namespace kova
