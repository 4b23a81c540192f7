#pragma once
// Play reports on disk until the service has taken them: an SQLite database
// in the program folder (WAL, every commit synced), so a report recorded
// before a kill -9 or a power cut is still there afterwards.
//
// Delivery is at-least-once: a report is deleted only after its request
// succeeded, so a stop between the service's answer and the delete sends it
// again after the restart (with the same playTime, which lets the service
// see the repeat). It is never lost once recorded; the bound below is the
// only way a recorded report leaves undelivered.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/schedule/PlayReport.h"

struct sqlite3;

namespace kova {

// One report waiting in the outbox, oldest first by id.
struct QueuedReport {
    int64_t id = 0;
    PlayReport report;  // playTime set, pending unused
};

class PlayOutbox {
  public:
    // What the outbox keeps at most; past either, the oldest go first.
    struct Limits {
        int64_t maxReports = 50000;
        int64_t maxAgeSeconds = int64_t{30} * 24 * 3600;
    };

    static constexpr const char* kFileName = "PlayReports.db";

    // Opens (or makes) the database at path. A file that is not a database
    // of ours is set aside as path + ".bad" and a new one made.
    explicit PlayOutbox(std::string path, Limits limits);
    explicit PlayOutbox(std::string path) : PlayOutbox(std::move(path), Limits{}) {}
    ~PlayOutbox();
    PlayOutbox(const PlayOutbox&) = delete;
    PlayOutbox& operator=(const PlayOutbox&) = delete;

    bool IsOpen() const;
    // Records the report (durably) and applies the bound: the age counts
    // from recording (now), so a report is never dropped on arrival. The
    // new row's id, or 0 when it could not be written (logged).
    int64_t Add(const PlayReport& report, int64_t now);
    // Up to n reports, oldest first.
    std::vector<QueuedReport> Oldest(size_t n);
    // The report was delivered: it leaves the outbox.
    bool Remove(int64_t id);
    int64_t Count();

  private:
    bool Open();
    bool Exec(const char* sql);
    void ApplyLimits(int64_t now);

    std::string m_path;
    Limits m_limits;
    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
};

}  // namespace kova
