#pragma once
// Play reports on disk until the service has taken them: an SQLite database
// in the program folder (WAL, every commit synced), so a report recorded
// before a kill -9 or a power cut is still there afterwards.
//
// Delivery is at-least-once: a report is deleted only after its request
// succeeded, so a stop between the service's answer and the delete sends it
// again after the restart (with the same playTime, which lets the service
// see the repeat). It is never lost once recorded; the bounds below are the
// only way a recorded report leaves undelivered.
//
// A file that cannot be used for a while (a full disk, another process's
// lock, a read-only moment) is kept and tried again; meanwhile new reports
// wait in memory. Only a file SQLite calls no database, or corrupt, is set
// aside (numbered, a few kept), and what can still be read of it is taken
// into the new one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "terminal/schedule/PlayReport.h"

struct sqlite3;

namespace kova {

// One report waiting in the outbox. Reports held in memory only carry
// negative ids; the caller treats every id as opaque.
struct QueuedReport {
    int64_t id = 0;
    PlayReport report;  // playTime set, pending unused
};

class PlayOutbox {
  public:
    // What the outbox keeps at most; past either, the oldest go first.
    struct Limits {
        int64_t maxReports = 50000;
        // From recording. A report of this run ages by the uptime clock only,
        // so a wall clock set forward never drops it.
        int64_t maxAgeSeconds = int64_t{30} * 24 * 3600;
        // Held in memory while the file cannot take them.
        size_t memoryReports = 10000;
        // How often a file that failed is tried again.
        int64_t retrySeconds = 15;
    };
    // Seconds of a clock that never jumps (the uptime).
    using Uptime = std::function<int64_t()>;

    static constexpr const char* kFileName = "PlayReports.db";
    // Set-aside files kept: path + ".bad", ".bad.2", ... (and as many merged).
    static constexpr int kSetAsideKept = 5;

    // Opens (or makes) the database at path. A file that is not a database,
    // or corrupt, is set aside and a new one made; any other failure keeps
    // the file and tries it again later.
    PlayOutbox(std::string path, Limits limits, Uptime uptime);
    PlayOutbox(std::string path, Limits limits);
    explicit PlayOutbox(std::string path) : PlayOutbox(std::move(path), Limits{}) {}
    ~PlayOutbox();
    PlayOutbox(const PlayOutbox&) = delete;
    PlayOutbox& operator=(const PlayOutbox&) = delete;

    // The file is in use.
    bool IsOpen() const;
    // The file is in use and its last write stuck: a delete will hold.
    // Cheap (no file access).
    bool Writable() const;
    // Records the report (durably when the file takes it, else in memory)
    // and applies the bounds. The new row's id (negative when in memory);
    // never 0.
    int64_t Add(const PlayReport& report, int64_t now);
    // Up to n reports, oldest first: those on file, then those in memory.
    // Never one this run already saw delivered, and none on file while the
    // file is not writable (its delete would not hold).
    std::vector<QueuedReport> Oldest(size_t n);
    // The report was delivered: it leaves the outbox. False when the delete
    // did not reach the file: the id is then remembered as delivered (never
    // handed out again this run, deleted once the file can be written) and
    // Writable() turns false.
    bool Remove(int64_t id);
    int64_t Count();
    // While not Writable: opens the file again, writes what memory holds and
    // the deletes that failed; at most once in Limits::retrySeconds. Add and
    // Oldest call it too. Writable() afterwards.
    bool Retry();

  private:
    enum class OpenResult { Ok, NotOurs, Failed };
    struct MemoryRow {
        int64_t id = 0;
        int64_t recorded = 0;
        int64_t uptime = 0;
        PlayReport report;
    };

    void OpenOrSetAside();
    OpenResult Open();
    void Close();
    OpenResult Classify(const char* step, int rc);
    std::string SetAsideName(int n) const;
    void SetAside();
    void MergeSetAside();
    bool MergeFile(const std::string& file);
    bool Exec(const char* sql);
    void RollBack();
    int64_t Insert(const MemoryRow& row, int64_t keepId);
    bool Flush();
    void RetryLocked();
    int64_t AddToMemory(const PlayReport& report, int64_t now);
    void NotWritable(const char* step);
    void ApplyLimits(int64_t now);
    void AgeThisRun(int64_t& dropped);

    std::string m_path;
    Limits m_limits;
    Uptime m_uptime;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_writable{false};
    int64_t m_lastAttempt = 0;
    // First id on file of this run's reports: those before it age by the
    // wall clock, the rest by the uptime recorded here (id, uptime).
    int64_t m_runFirstId = 0;
    std::deque<std::pair<int64_t, int64_t>> m_runRows;
    std::deque<MemoryRow> m_memory;
    int64_t m_nextMemoryId = -1;
    // A memory row written to the file since it was handed out: its file id.
    std::map<int64_t, int64_t> m_moved;
    // Delivered, but the delete did not reach the file.
    std::set<int64_t> m_delivered;
};

}  // namespace kova
