#pragma once
// Play reports from the moment an item has played until the service took
// them.
//
// Owns: the in-memory queue of filed reports, the outbox ("PlayReports.db")
// and the delivery to "/api/terminal/play" with its own back-off.
// Threads: File from any thread (the schedule objects' report slots call it
// on the GUI thread); it never waits for the disk or the network. RunFiler
// and RunDelivery each run on one worker of the terminal; tests call
// FileQueued and Deliver directly.
// Never: waits for the heartbeat, or lets a slow or hung post hold a report
// in memory: the filer puts each report on disk within about 200 ms, whatever
// the delivery is doing.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "comm/HTTPTransact.h"
#include "platform/Clock.h"
#include "terminal/core/PlayOutbox.h"
#include "terminal/schedule/PlayReport.h"

namespace kova {

class WorkerGroup;

class PlayReports {
  public:
    // Posts one form body to "/api/terminal/play" on the business server.
    using Poster = std::function<HttpResult(const std::string& body, std::string& reply)>;

    PlayReports(std::string outboxPath, Poster post, const IClock& clock);
    PlayReports(const PlayReports&) = delete;
    PlayReports& operator=(const PlayReports&) = delete;

    // A report of an item that played. Any thread; returns at once.
    void File(const PlayReport& report);

    // Moves every filed report into the outbox; how many went. A report the
    // outbox cannot take stays queued for the next call (bounded: past
    // kMemoryLimit the oldest goes, with a log line).
    size_t FileQueued();

    struct Delivery {
        int sent = 0;
        bool failed = false;  // the last attempt was not delivered
    };
    // Posts queued reports oldest first, at most kPerPass and until kBudget
    // has passed, stopping at the first that is not delivered. A report
    // posted within kFreshFor of its filing goes in the described form; a
    // later one carries its playTime. While the outbox's file cannot be
    // written it hands out only what it holds in memory.
    Delivery Deliver();

    // The workers' loops, until the group stops. The filer puts what is
    // still in memory on disk before it leaves.
    void RunFiler(WorkerGroup& workers);
    void RunDelivery(WorkerGroup& workers);

    // The wait before the next delivery after `failures` failed passes in a
    // row: doubling from kFirstRetry up to kLongestRetry.
    static std::chrono::milliseconds RetryAfter(int failures);

    // Reports waiting for the service, opened on first use.
    PlayOutbox& Outbox();
    size_t InMemory() const;

    static constexpr size_t kPerPass = 10;
    static constexpr std::chrono::milliseconds kBudget{500};
    static constexpr std::chrono::milliseconds kDeliveryPause{1000};
    static constexpr std::chrono::milliseconds kFirstRetry{2000};
    static constexpr std::chrono::milliseconds kLongestRetry{30000};
    static constexpr std::chrono::seconds kFreshFor{10};
    static constexpr size_t kMemoryLimit = 10000;
    // A report the service refuses (a reply with another "resultcode") is
    // tried this many times in a run, then dropped with a line saying so.
    static constexpr int kRefusalsBeforeDrop = 3;

  private:
    std::string m_outboxPath;
    Poster m_post;
    const IClock& m_clock;

    struct Filed {
        uint64_t seq = 0;
        PlayReport report;
        std::chrono::steady_clock::time_point at;
    };
    // Takes the front report if it is still seq.
    bool PopFront(uint64_t seq);

    mutable std::mutex m_queueMutex;
    std::condition_variable m_filed;
    std::deque<Filed> m_queue;
    uint64_t m_nextSeq = 0;  // under m_queueMutex

    std::once_flag m_outboxOnce;
    std::unique_ptr<PlayOutbox> m_outbox;

    std::mutex m_deliveryMutex;  // one pass at a time, and m_refusals
    std::map<int64_t, int> m_refusals;
    // Outbox ids filed this run, with when: posted soon after, they go in
    // the described form. Its own lock: the filer never waits for a post.
    std::mutex m_freshMutex;
    std::map<int64_t, std::chrono::steady_clock::time_point> m_filedAt;
};

}  // namespace kova
