/*
 * Play reports travel through two stages, each handled on its own thread. File puts a report in an
 * in-memory queue and returns at once. RunFiler calls FileQueued, which moves each queued report
 * into the lazily opened outbox and records, by outbox id, when the report was filed. RunDelivery
 * calls Deliver, which posts the oldest outbox entries, removes each one the service takes, and
 * backs off through RetryAfter when a pass fails. The queue, the filing times and the refusal
 * counts each sit under their own mutex, so filing never waits for a post.
 */
#include "terminal/core/PlayReports.h"

#include <json/json.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "base/WorkerGroup.h"
#include "terminal/model/CloudApi.h"

namespace kova {
namespace {

// Builds the form body with playOnline as 1 or 0; playTime is added only for the later, non-fresh
// form.
std::string PlayReportBody(const PlayReport& report, bool withPlayTime) {
    FormBody body;
    body.Add("dataId", report.dataId)
        .Add("terminalId", report.terminalId)
        .Add("playType", report.playType)
        .Add("dataType", report.dataType)
        .Add("playOnline", report.playOnline ? 1 : 0);
    if (withPlayTime) {
        body.Add("playTime", report.playTime);
    }
    return body.Text();
}

// The filer waits up to kFilerWait on an empty queue before rechecking stop, and pauses
// kFilerRetry when the outbox took nothing.
constexpr std::chrono::milliseconds kFilerWait{200};
constexpr std::chrono::milliseconds kFilerRetry{1000};

}  // namespace

PlayReports::PlayReports(std::string outboxPath, Poster post, const IClock& clock)
    : m_outboxPath(std::move(outboxPath)), m_post(std::move(post)), m_clock(clock) {}

PlayOutbox& PlayReports::Outbox() {
    // call_once opens the outbox exactly once, even when the filer and the delivery threads reach
    // it first together.
    std::call_once(m_outboxOnce, [this] { m_outbox = std::make_unique<PlayOutbox>(m_outboxPath); });
    return *m_outbox;
}

void PlayReports::File(const PlayReport& report) {
    {
        const std::lock_guard<std::mutex> lock(m_queueMutex);
        // At kMemoryLimit the front is dropped before the push, so the queue stays at 10000
        // entries.
        if (m_queue.size() >= kMemoryLimit) {
            const PlayReport& oldest = m_queue.front().report;
            LOG(ERROR) << "PlayReports::File the outbox has taken nothing for " << m_queue.size()
                       << " reports; the report of " << oldest.dataId << " played at "
                       << oldest.playTime << " is dropped";
            m_queue.pop_front();
        }
        // The sequence number lets PopFront tell whether the front is still the entry FileQueued
        // copied.
        m_queue.push_back({m_nextSeq++, report, std::chrono::steady_clock::now()});
    }
    // Wakes the filer's wait_for in RunFiler.
    m_filed.notify_all();
}

bool PlayReports::PopFront(uint64_t seq) {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    // The front may have been dropped by File's limit while the lock was released; a different
    // front must not be popped.
    if (m_queue.empty() || m_queue.front().seq != seq) {
        return false;
    }
    m_queue.pop_front();
    return true;
}

size_t PlayReports::InMemory() const {
    const std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

size_t PlayReports::FileQueued() {
    size_t moved = 0;
    for (;;) {
        Filed next;
        {
            const std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_queue.empty()) {
                return moved;
            }
            // Copied under the lock, then written without it, so File never waits for the disk.
            next = m_queue.front();
        }
        const int64_t id = Outbox().Add(next.report, m_clock.NowSeconds());
        // An id of 0 means the outbox did not take the report.
        if (id == 0) {
            return moved;  // kept here; the next call tries again
        }
        // If File dropped the report meanwhile, the copy is already in the outbox and the new
        // front is left alone.
        PopFront(next.seq);
        {
            const std::lock_guard<std::mutex> lock(m_freshMutex);
            // Freshness counts from File's time, not from when the outbox took the report.
            m_filedAt[id] = next.at;
        }
        ++moved;
    }
}

PlayReports::Delivery PlayReports::Deliver() {
    const std::lock_guard<std::mutex> pass(m_deliveryMutex);
    Delivery done;
    const auto start = std::chrono::steady_clock::now();
    Outbox().Retry();  // a file that could not be written may take the reports again
    for (const QueuedReport& q : Outbox().Oldest(kPerPass)) {
        // The budget is checked only after a success, so each pass posts at least one report.
        if (done.sent > 0 && std::chrono::steady_clock::now() - start >= kBudget) {
            break;
        }
        bool fresh = false;
        {
            const std::lock_guard<std::mutex> lock(m_freshMutex);
            const auto filed = m_filedAt.find(q.id);
            if (filed != m_filedAt.end()) {
                // Filed 3 s ago gives fresh, so the body has no playTime; 12 s gives not fresh.
                // Ids not in the map, such as those filed in an earlier run, are never fresh.
                fresh = std::chrono::steady_clock::now() - filed->second < kFreshFor;
                m_filedAt.erase(filed);  // a second attempt is no longer fresh
            }
        }
        std::string reply;
        const HttpResult result = m_post(PlayReportBody(q.report, !fresh), reply);
        // Only an answer the service could have made counts: an error status
        // or a reply that is no JSON may come from a proxy or a half-up service.
        std::string why;
        Json::Value doc;
        if (!result.Answered() || result.status < 200 || result.status > 299) {
            why = Describe(result);
        } else if (!ParseApiReply(reply, doc, "PlayReports::Deliver Json parse error:")) {
            why = "reply does not parse";
        } else if (doc.isObject() && doc.isMember("resultcode") && !IsResultOk(doc)) {
            const int refusals = ++m_refusals[q.id];
            // Refusals one and two keep the report; on the third, why stays empty, and the report
            // is counted as sent and removed.
            if (refusals < kRefusalsBeforeDrop) {
                why = "refused by the service: " + ReplyMessage(doc);
            } else {
                LOG(ERROR) << "PlayReports::Deliver report of " << q.report.dataId << " played at "
                           << q.report.playTime << " refused " << refusals
                           << " times by the service (" << ReplyMessage(doc) << "), dropped";
                m_refusals.erase(q.id);
            }
        }
        if (!why.empty()) {
            LOG(WARNING) << "PlayReports::Deliver report of " << q.report.dataId << " played at "
                         << q.report.playTime << " not delivered (" << why
                         << "), kept in the outbox";
            done.failed = true;
            break;
        }
        ++done.sent;
        if (!Outbox().Remove(q.id)) {
            // Remembered as delivered, never posted again this run; the rest
            // waits until the file can be written.
            break;
        }
    }
    return done;
}

// failures 1 gives 2 s, 2 gives 4 s, 3 gives 8 s and 4 gives 16 s; 5 doubles to 32 s, which min
// caps at 30 s. Zero or fewer gives 2 s.
std::chrono::milliseconds PlayReports::RetryAfter(int failures) {
    auto wait = kFirstRetry;
    for (int i = 1; i < failures && wait < kLongestRetry; ++i) {
        wait *= 2;
    }
    return std::min(wait, kLongestRetry);
}

void PlayReports::RunFiler(WorkerGroup& workers) {
    while (!workers.StopRequested()) {
        FileQueued();
        std::unique_lock<std::mutex> lock(m_queueMutex);
        if (m_queue.empty()) {
            m_filed.wait_for(lock, kFilerWait, [&] { return !m_queue.empty(); });
        } else {
            lock.unlock();  // the outbox took nothing: try again later
            workers.SleepFor(kFilerRetry);
        }
    }
    // After the stop, reports still in memory get one last chance at the disk.
    FileQueued();
}

void PlayReports::RunDelivery(WorkerGroup& workers) {
    int failures = 0;
    while (!workers.StopRequested()) {
        const Delivery done = Deliver();
        // Only consecutive failed passes grow the wait; any pass that did not fail resets it.
        failures = done.failed ? failures + 1 : 0;
        // Its own back-off: a down report server costs the reports' thread
        // alone, never the status.
        workers.SleepFor(failures > 0 ? RetryAfter(failures) : kDeliveryPause);
    }
}

}  // namespace kova
