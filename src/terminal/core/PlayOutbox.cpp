/*
 * Keeps play reports in an SQLite table until each is delivered, and in a deque in memory while
 * the file cannot be written. Add inserts a report inside a transaction and applies the bounds in
 * that same transaction, or falls back to AddToMemory, which hands out negative ids. Oldest hands
 * out file rows, then memory rows, and Remove deletes by id; a negative id is mapped through
 * m_moved, and a delete that fails is kept in m_delivered. RetryLocked, called by Add, Oldest and
 * Retry under m_mutex, reopens the file at most once per retrySeconds and then Flush writes what
 * memory holds. Open sets aside a file SQLite reports as no database or corrupt, and MergeSetAside
 * copies the readable rows of set-aside files back in, keeping their ids.
 */
#include "terminal/core/PlayOutbox.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "base/CHandle.h"
#include "base/Log.h"

namespace kova {
namespace {

using Statement = CHandle<sqlite3_stmt, sqlite3_finalize>;

// Used only to give maxAgeSeconds in days in the drop log; the default 30 * 24 * 3600 logs as 30.
constexpr int64_t kSecondsPerDay = int64_t{24} * 3600;
// Busy timeout given to each connection: a lock held by another connection is waited on for up to
// 2 s before the call fails with SQLITE_BUSY.
constexpr int kBusyMs = 2000;
// Column order shared by BindRow, ReadRow, the probe in Open and every SELECT here; ReadRow reads
// from playTime on, so recorded must stay first.
constexpr const char* kColumns =
    "recorded, playTime, dataId, terminalId, playType, dataType, playOnline";

// Returns an empty handle on failure, after logging it; rc, when given, receives the prepare code
// so callers can classify the failure.
Statement Prepare(sqlite3* db, const char* sql, int* rc = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    const int code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != nullptr) {
        *rc = code;
    }
    if (code != SQLITE_OK) {
        LOG(ERROR) << "PlayOutbox prepare error:" << sqlite3_errmsg(db) << " in " << sql;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

// The single text a pragma answers with, or "" when it fails (rc says why).
std::string PragmaText(sqlite3* db, const char* sql, int& rc) {
    const Statement stmt = Prepare(db, sql, &rc);
    if (!stmt) {
        return {};
    }
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) {
        LOG(ERROR) << "PlayOutbox " << sql << " error:" << sqlite3_errmsg(db);
        return {};
    }
    // SQLITE_ROW is success here, so rc is reset to SQLITE_OK, the value callers test for.
    rc = SQLITE_OK;
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
    // A NULL column gives an empty string.
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

// Returns SQLite's code and logs the message; the error string is freed on every path.
int ExecRc(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        LOG(ERROR) << "PlayOutbox " << sql << " error:" << (error != nullptr ? error : "");
    }
    sqlite3_free(error);
    return rc;
}

bool IsNotOurs(int rc) {
    // The low byte holds the primary code, so extended codes such as a corruption subtype also
    // count as not ours.
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// An error while checking counts as not existing.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Moves a database with its journal; the shared-memory index is rebuilt.
bool MoveDatabase(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) {
        LOG(ERROR) << "PlayOutbox cannot move " << from << " to " << to << ": " << ec.message();
        return false;
    }
    // The -wal file moves with the database so that commits not yet checkpointed go with it;
    // otherwise any stale -wal at the target is removed, so it is not applied to the moved file.
    if (Exists(from + "-wal")) {
        std::filesystem::rename(from + "-wal", to + "-wal", ec);
    } else {
        RemoveQuietly(to + "-wal");
    }
    RemoveQuietly(from + "-shm");
    RemoveQuietly(to + "-shm");
    return true;
}

// Default uptime clock: steady_clock seconds, which do not follow wall-clock changes.
int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Binds recorded and the six report fields to parameters first to first + 6, in kColumns order;
// Insert passes 2 when parameter 1 is the id.
void BindRow(sqlite3_stmt* stmt, int first, int64_t recorded, const PlayReport& r) {
    sqlite3_bind_int64(stmt, first, recorded);
    sqlite3_bind_int64(stmt, first + 1, r.playTime);
    sqlite3_bind_int64(stmt, first + 2, r.dataId);
    sqlite3_bind_int64(stmt, first + 3, r.terminalId);
    sqlite3_bind_int(stmt, first + 4, r.playType);
    sqlite3_bind_int(stmt, first + 5, r.dataType);
    sqlite3_bind_int(stmt, first + 6, r.playOnline ? 1 : 0);
}

// Reads the report from column first onward, skipping recorded; callers select "id, recorded, ..."
// and pass 2.
PlayReport ReadRow(sqlite3_stmt* stmt, int first) {
    PlayReport r;
    r.playTime = sqlite3_column_int64(stmt, first);
    r.dataId = sqlite3_column_int64(stmt, first + 1);
    r.terminalId = sqlite3_column_int64(stmt, first + 2);
    r.playType = sqlite3_column_int(stmt, first + 3);
    r.dataType = sqlite3_column_int(stmt, first + 4);
    r.playOnline = sqlite3_column_int(stmt, first + 5) != 0;
    return r;
}

}  // namespace

// An empty uptime function falls back to SteadySeconds.
PlayOutbox::PlayOutbox(std::string path, Limits limits, Uptime uptime)
    : m_path(std::move(path)),
      m_limits(limits),
      m_uptime(uptime ? std::move(uptime) : Uptime(SteadySeconds)) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Set before opening, so a failed open is tried again only after retrySeconds.
    m_lastAttempt = m_uptime();
    OpenOrSetAside();
}

PlayOutbox::PlayOutbox(std::string path, Limits limits)
    : PlayOutbox(std::move(path), limits, Uptime(SteadySeconds)) {}

PlayOutbox::~PlayOutbox() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Rows still in memory are lost here; they are only logged.
    if (!m_memory.empty()) {
        LOG(ERROR) << "PlayOutbox " << m_path << " closes with " << m_memory.size()
                   << " undelivered play reports it could not write";
    }
    Close();
}

// Clears both flags, so Writable() turns false and the next RetryLocked opens the file again.
void PlayOutbox::Close() {
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    m_open = false;
    m_writable = false;
}

// Only SQLite's own word that the file is no database, or damaged, sets it
// aside; anything else (a full disk, a lock, a read-only moment) passes.
PlayOutbox::OpenResult PlayOutbox::Classify(const char* step, int rc) {
    // Closes first, so every failed step of Open returns with m_db null.
    Close();
    if (IsNotOurs(rc)) {
        return OpenResult::NotOurs;
    }
    LOG(ERROR) << "PlayOutbox::Open " << m_path << " " << step << " failed (" << sqlite3_errstr(rc)
               << ")";
    return OpenResult::Failed;
}

PlayOutbox::OpenResult PlayOutbox::Open() {
    Close();
    // Read-write, created when missing.
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // A null handle after a failed open is reported as out of memory; otherwise the message
        // comes from the handle.
        LOG(ERROR) << "PlayOutbox::Open " << m_path
                   << " error:" << (m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory");
        Close();
        return OpenResult::Failed;
    }
    sqlite3_busy_timeout(m_db, kBusyMs);
    // Read-only is Failed, not NotOurs: the file is kept and tried again.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " is read-only now";
        Close();
        return OpenResult::Failed;
    }
    // WAL with a sync at every commit: a commit that returned survives a
    // power cut, and a kill -9 never leaves the file half written.
    int rc = SQLITE_OK;
    const std::string mode = PragmaText(m_db, "PRAGMA journal_mode=WAL", rc);
    if (rc != SQLITE_OK) {
        return Classify("journal_mode", rc);
    }
    if (mode != "wal") {
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " journal stays " << mode;
        Close();
        return OpenResult::Failed;
    }
    if ((rc = ExecRc(m_db, "PRAGMA synchronous=FULL")) != SQLITE_OK) {
        return Classify("synchronous", rc);
    }
    const std::string check = PragmaText(m_db, "PRAGMA quick_check", rc);
    if (rc != SQLITE_OK) {
        return Classify("quick_check", rc);
    }
    // quick_check answers "ok" or describes the damage; any damage makes the file NotOurs, so it
    // is set aside.
    if (check != "ok") {
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " quick_check: " << check;
        Close();
        return OpenResult::NotOurs;
    }
    // With AUTOINCREMENT, new ids exceed every id used before, even after the highest rows were
    // deleted, so an id handed out is never given to another report.
    rc = ExecRc(m_db,
                "CREATE TABLE IF NOT EXISTS reports("
                "id INTEGER PRIMARY KEY AUTOINCREMENT, recorded INTEGER NOT NULL, "
                "playTime INTEGER NOT NULL, "
                "dataId INTEGER NOT NULL, terminalId INTEGER NOT NULL, "
                "playType INTEGER NOT NULL, dataType INTEGER NOT NULL, "
                "playOnline INTEGER NOT NULL)");
    if (rc != SQLITE_OK) {
        return Classify("create", rc);
    }
    // A table of that name but another shape is not ours either.
    const std::string probe = std::string("SELECT id, ") + kColumns + " FROM reports LIMIT 0";
    // LIMIT 0 only prepares the query; a table lacking a column fails with SQLITE_ERROR, which is
    // mapped to SQLITE_NOTADB so the file is set aside.
    if (!Prepare(m_db, probe.c_str(), &rc)) {
        return Classify("probe", (rc & 0xff) == SQLITE_ERROR ? SQLITE_NOTADB : rc);
    }
    return OpenResult::Ok;
}

// Sets the file aside at most once per call; if the new file is NotOurs as well, the failure
// branch keeps it and the retry timer takes over.
void PlayOutbox::OpenOrSetAside() {
    OpenResult r = Open();
    if (r == OpenResult::NotOurs) {
        SetAside();
        r = Open();
    }
    if (r != OpenResult::Ok) {
        Close();
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " cannot be used now: kept, tried again in "
                   << m_limits.retrySeconds << " s; play reports wait in memory meanwhile";
        return;
    }
    // Set-aside files are merged on each successful open, so one that was busy before is taken at
    // a later open.
    MergeSetAside();
    // Computed once per object, so reopening later keeps this run's rows aging by uptime. Example:
    // sequence 120 and max(id) 118 give 121.
    if (m_runFirstId == 0) {
        const Statement seq = Prepare(m_db,
                                      "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE "
                                      "name = 'reports'), 0), coalesce((SELECT max(id) FROM "
                                      "reports), 0))");
        m_runFirstId =
            (seq && sqlite3_step(seq.get()) == SQLITE_ROW ? sqlite3_column_int64(seq.get(), 0)
                                                          : 0) +
            1;
    }
    // Only here are both flags set after an open; each failure path above leaves them false.
    m_open = true;
    m_writable = true;
}

// n = 1 gives path + ".bad"; n = 3 gives path + ".bad.3".
std::string PlayOutbox::SetAsideName(int n) const {
    return m_path + ".bad" + (n == 1 ? std::string() : "." + std::to_string(n));
}

void PlayOutbox::SetAside() {
    Close();
    // The first free name, else the oldest of them gives way.
    std::string target;
    // Starts at max so the first existing name becomes the target; a name whose time cannot be
    // read sets oldest to min, so that file gives way and no later name replaces it.
    auto oldest = std::filesystem::file_time_type::max();
    for (int i = 1; i <= kSetAsideKept; ++i) {
        const std::string name = SetAsideName(i);
        if (!Exists(name)) {
            target = name;
            break;
        }
        std::error_code ec;
        const auto when = std::filesystem::last_write_time(name, ec);
        if (ec || when < oldest) {
            oldest = ec ? std::filesystem::file_time_type::min() : when;
            target = name;
        }
    }
    // Not ours or damaged beyond what the journal mends: kept aside for a
    // look, and reports from now on are not refused for it.
    if (MoveDatabase(m_path, target)) {
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " is no database or corrupt, set aside as "
                   << target;
    }
}

// Merged files are renamed with ".merged", so SetAsideName no longer finds them.
void PlayOutbox::MergeSetAside() {
    for (int i = 1; i <= kSetAsideKept; ++i) {
        if (const std::string name = SetAsideName(i); Exists(name)) {
            MergeFile(name);
        }
    }
}

// Takes what can still be read of a set-aside file, ids and play times as
// they were: a report handed out before it was set aside is still deleted by
// its id, and one already here is not taken twice. The file is then renamed
// ".merged", so a later start does not bring back what was delivered since.
bool PlayOutbox::MergeFile(const std::string& file) {
    std::vector<std::pair<int64_t, MemoryRow>> rows;
    bool whole = false;
    {
        sqlite3* raw = nullptr;
        // Opened without SQLITE_OPEN_CREATE, so a name that is gone fails instead of making an
        // empty file.
        const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        // The handle takes the connection before rc is checked, so it is closed on every return.
        const CHandle<sqlite3, sqlite3_close_v2> src(raw);
        if (rc != SQLITE_OK) {
            return false;
        }
        sqlite3_busy_timeout(src.get(), kBusyMs);
        const std::string sql = std::string("SELECT id, ") + kColumns + " FROM reports ORDER BY id";
        sqlite3_stmt* raw_stmt = nullptr;
        if (sqlite3_prepare_v2(src.get(), sql.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw_stmt);
            LOG(WARNING) << "PlayOutbox " << file << " holds no reports that can be read";
            return false;
        }
        const Statement stmt(raw_stmt);
        int step = SQLITE_ROW;
        // Reads until the first error: rows before a damaged page are kept.
        while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
            MemoryRow row;
            row.recorded = sqlite3_column_int64(stmt.get(), 1);
            row.report = ReadRow(stmt.get(), 2);
            rows.emplace_back(sqlite3_column_int64(stmt.get(), 0), row);
        }
        // True only when the scan reached the end; otherwise only the rows before the error are
        // taken.
        whole = step == SQLITE_DONE;
        if (!whole && (step & 0xff) == SQLITE_BUSY) {
            return false;  // in use by someone else: another time
        }
    }
    // All rows go in within one transaction: on failure none are kept, and the file is tried again
    // at the next open.
    if (ExecRc(m_db, "BEGIN IMMEDIATE") != SQLITE_OK) {
        return false;
    }
    int64_t taken = 0;
    for (const auto& [id, row] : rows) {
        // Each row keeps its old id when free; -1 means the same row is already here and is not
        // counted.
        const int64_t got = Insert(row, id);
        if (got == 0) {
            RollBack();
            return false;
        }
        taken += got > 0 ? 1 : 0;
    }
    if (ExecRc(m_db, "COMMIT") != SQLITE_OK) {
        RollBack();
        return false;
    }
    // Renamed only after the commit: a stop before the rename merges the file again, and Insert's
    // duplicate check keeps rows from doubling.
    MoveDatabase(file, file + ".merged");
    LOG(WARNING) << "PlayOutbox took " << taken << " undelivered play reports from " << file
                 << (whole ? "" : " (the rest of it cannot be read)") << ", kept as " << file
                 << ".merged";
    return true;
}

// The row's new id; with keepId, that id when free, and -1 when the same
// report is there already. 0 on failure.
int64_t PlayOutbox::Insert(const MemoryRow& row, int64_t keepId) {
    // Example: keepId 40 is free and gets the row; row 40 holds the same eight values and the call
    // returns -1; row 40 holds another report and this report gets a fresh id below.
    if (keepId > 0) {
        const std::string sql = std::string("INSERT OR IGNORE INTO reports(id, ") + kColumns +
                                ") VALUES(?, ?, ?, ?, ?, ?, ?, ?)";
        const Statement stmt = Prepare(m_db, sql.c_str());
        if (!stmt) {
            return 0;
        }
        sqlite3_bind_int64(stmt.get(), 1, keepId);
        BindRow(stmt.get(), 2, row.recorded, row.report);
        if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
            return 0;
        }
        // OR IGNORE changes nothing when the id is taken, so zero changes means a conflict.
        if (sqlite3_changes(m_db) > 0) {
            return keepId;
        }
        const Statement same = Prepare(m_db,
                                       "SELECT count(*) FROM reports WHERE id = ? AND recorded = ? "
                                       "AND playTime = ? AND dataId = ? AND terminalId = ? AND "
                                       "playType = ? AND dataType = ? AND playOnline = ?");
        if (!same) {
            return 0;
        }
        sqlite3_bind_int64(same.get(), 1, keepId);
        BindRow(same.get(), 2, row.recorded, row.report);
        if (sqlite3_step(same.get()) != SQLITE_ROW) {
            return 0;
        }
        if (sqlite3_column_int64(same.get(), 0) > 0) {
            return -1;
        }
    }
    // Fresh id from AUTOINCREMENT: a row whose id was taken by another report is added anyway.
    const std::string sql =
        std::string("INSERT INTO reports(") + kColumns + ") VALUES(?, ?, ?, ?, ?, ?, ?)";
    const Statement stmt = Prepare(m_db, sql.c_str());
    if (!stmt) {
        return 0;
    }
    BindRow(stmt.get(), 1, row.recorded, row.report);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        return 0;
    }
    return sqlite3_last_insert_rowid(m_db);
}

bool PlayOutbox::Exec(const char* sql) {
    return ExecRc(m_db, sql) == SQLITE_OK;
}

// Rolls back only when a transaction is open, so a call after a failed BEGIN does nothing.
void PlayOutbox::RollBack() {
    if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) {
        ExecRc(m_db, "ROLLBACK");
    }
}

bool PlayOutbox::IsOpen() const {
    return m_open;
}

bool PlayOutbox::Writable() const {
    return m_open && m_writable;
}

// Reads the error of the last failed call on m_db, so it must run before RollBack, whose own
// statement would replace that error.
void PlayOutbox::NotWritable(const char* step) {
    const int rc = sqlite3_extended_errcode(m_db);
    LOG(ERROR) << "PlayOutbox::" << step << " " << m_path << " cannot be written ("
               << sqlite3_errmsg(m_db) << "): play reports wait in memory, delivered ones are "
               << "remembered, tried again in " << m_limits.retrySeconds << " s";
    m_writable = false;
    // The retry interval restarts from this failure.
    m_lastAttempt = m_uptime();
    // Only SQLite's word that the file is no database or corrupt closes it; the next RetryLocked
    // opens it again, and Open then sets it aside.
    if (IsNotOurs(rc)) {
        Close();  // opened again, and set aside then
    }
}

// Writes what waited in memory: the deletes that failed and the reports.
bool PlayOutbox::Flush() {
    // Deletes and inserts commit together or not at all, so after a failure m_memory and
    // m_delivered still hold everything.
    if (!Exec("BEGIN IMMEDIATE")) {
        return false;
    }
    bool ok = true;
    if (const Statement del = Prepare(m_db, "DELETE FROM reports WHERE id = ?")) {
        for (const int64_t id : m_delivered) {
            sqlite3_reset(del.get());
            sqlite3_bind_int64(del.get(), 1, id);
            // Once one delete fails, the rest are skipped.
            ok = ok && sqlite3_step(del.get()) == SQLITE_DONE;
        }
    } else {
        ok = false;
    }
    std::vector<std::pair<int64_t, int64_t>> moved;  // memory id, file id
    for (const MemoryRow& row : m_memory) {
        if (!ok) {
            break;
        }
        // keepId 0 always takes a fresh id, so rows land in memory order after those already on
        // file.
        const int64_t id = Insert(row, 0);
        ok = id > 0;
        // Pairs memory id with file id; on failure the list is dropped with the rollback.
        moved.emplace_back(row.id, id);
    }
    if (!ok || !Exec("COMMIT")) {
        RollBack();
        return false;
    }
    if (!m_memory.empty() || !m_delivered.empty()) {
        LOG(WARNING) << "PlayOutbox " << m_path << " is written again: " << m_memory.size()
                     << " play reports from memory kept, " << m_delivered.size()
                     << " delivered ones deleted";
    }
    // moved[i] belongs to m_memory[i]: both follow the same loop, and on success every row was
    // inserted.
    for (size_t i = 0; i < moved.size(); ++i) {
        m_moved[moved[i].first] = moved[i].second;
        // Keeps the memory row's uptime, so it ages from when it was recorded, not from the flush.
        m_runRows.emplace_back(moved[i].second, m_memory[i].uptime);
    }
    // Only ids handed out recently are asked for again; the oldest go first.
    while (m_moved.size() > m_limits.memoryReports) {
        m_moved.erase(std::prev(m_moved.end()));
    }
    m_memory.clear();
    m_delivered.clear();
    return true;
}

// Needs m_mutex held.
void PlayOutbox::RetryLocked() {
    if (m_open && m_writable) {
        return;
    }
    const int64_t up = m_uptime();
    if (up - m_lastAttempt < m_limits.retrySeconds) {
        return;
    }
    m_lastAttempt = up;
    if (!m_open) {
        OpenOrSetAside();
        if (!m_open) {
            return;
        }
        // Stays false until Flush commits, even if memory and deletes are empty; Flush then
        // commits an empty transaction.
        m_writable = false;
    }
    m_writable = Flush();
}

bool PlayOutbox::Retry() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    RetryLocked();
    return m_open && m_writable;
}

int64_t PlayOutbox::Add(const PlayReport& report, int64_t now) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    RetryLocked();
    // Writes directly only while memory is empty, so a new report never reaches the file ahead of
    // older ones still waiting in memory.
    if (m_open && m_writable && m_memory.empty()) {
        MemoryRow row;
        row.recorded = now;
        row.report = report;
        int64_t id = 0;
        if (Exec("BEGIN IMMEDIATE")) {
            id = Insert(row, 0);
            if (id > 0) {
                // Added before ApplyLimits so the aging and trimming see the new row.
                m_runRows.emplace_back(id, m_uptime());
                // The bounds run inside the insert's transaction, so their deletes commit or roll
                // back with it.
                ApplyLimits(now);
                if (!Exec("COMMIT")) {
                    // ApplyLimits may already have popped this entry, hence the check.
                    if (!m_runRows.empty() && m_runRows.back().first == id) {
                        m_runRows.pop_back();
                    }
                    id = 0;
                }
            }
        }
        if (id > 0) {
            return id;
        }
        // Called before RollBack, which would replace the error code it reads.
        NotWritable("Add");
        RollBack();
    }
    // Reached when the file is not writable, memory is not empty, or the write failed.
    return AddToMemory(report, now);
}

int64_t PlayOutbox::AddToMemory(const PlayReport& report, int64_t now) {
    MemoryRow row;
    // Ids -1, -2, ...: never 0, never positive, so Remove tells them from file ids.
    row.id = m_nextMemoryId--;
    row.recorded = now;
    row.uptime = m_uptime();
    row.report = report;
    m_memory.push_back(row);
    int64_t dropped = 0;
    // Age is measured against the newest row's uptime. Example: maxAgeSeconds 2592000, front
    // uptime 100, new uptime 2592101: the front is dropped.
    while (m_memory.size() > m_limits.memoryReports ||
           (!m_memory.empty() && row.uptime - m_memory.front().uptime > m_limits.maxAgeSeconds)) {
        m_memory.pop_front();
        ++dropped;
    }
    if (dropped > 0) {
        LOG(WARNING) << "PlayOutbox dropped " << dropped
                     << " undelivered play reports held in memory, oldest first: " << m_path
                     << " cannot be written and memory keeps " << m_limits.memoryReports;
    }
    return row.id;
}

void PlayOutbox::ApplyLimits(int64_t now) {
    int64_t dropped = 0;
    // Reports of earlier runs age by the wall clock, oldest first and only
    // up to the first one that is young enough: a clock that was wrong for a
    // while does not drop what came after it.
    if (const Statement old =
            Prepare(m_db,
                    "DELETE FROM reports WHERE id < ?1 AND id < coalesce((SELECT "
                    "min(id) FROM reports WHERE id < ?1 AND recorded >= ?2), ?1)")) {
        sqlite3_bind_int64(old.get(), 1, m_runFirstId);
        sqlite3_bind_int64(old.get(), 2, now - m_limits.maxAgeSeconds);
        if (sqlite3_step(old.get()) == SQLITE_DONE) {
            dropped += sqlite3_changes(m_db);
        }
    }
    // This run's rows age separately, by uptime.
    AgeThisRun(dropped);
    // Keeps the newest maxReports rows. Example: 50003 rows and 50000 allowed delete the 3 lowest
    // ids.
    if (const Statement over = Prepare(m_db,
                                       "DELETE FROM reports WHERE id IN (SELECT id FROM reports "
                                       "ORDER BY id LIMIT max(0, (SELECT count(*) FROM reports) "
                                       "- ?))")) {
        sqlite3_bind_int64(over.get(), 1, m_limits.maxReports);
        if (sqlite3_step(over.get()) == SQLITE_DONE) {
            dropped += sqlite3_changes(m_db);
        }
    }
    // This run's entries of rows that are gone are not needed any more.
    if (const Statement first = Prepare(m_db, "SELECT min(id) FROM reports WHERE id >= ?")) {
        sqlite3_bind_int64(first.get(), 1, m_runFirstId);
        if (sqlite3_step(first.get()) == SQLITE_ROW) {
            const bool none = sqlite3_column_type(first.get(), 0) == SQLITE_NULL;
            const int64_t min = sqlite3_column_int64(first.get(), 0);
            while (!m_runRows.empty() && (none || m_runRows.front().first < min)) {
                m_runRows.pop_front();
            }
        }
    }
    if (dropped > 0) {
        LOG(WARNING) << "PlayOutbox dropped " << dropped
                     << " undelivered play reports, oldest first: the outbox keeps "
                     << m_limits.maxReports << " reports of the last "
                     << m_limits.maxAgeSeconds / kSecondsPerDay << " days";
    }
}

// This run's reports age by the uptime only.
void PlayOutbox::AgeThisRun(int64_t& dropped) {
    const int64_t cutoff = m_uptime() - m_limits.maxAgeSeconds;
    int64_t lastOld = 0;
    for (const auto& [id, uptime] : m_runRows) {
        if (uptime >= cutoff) {
            break;
        }
        lastOld = id;
    }
    // File ids are positive, so 0 means no entry was old.
    if (lastOld == 0) {
        return;
    }
    if (const Statement stmt = Prepare(m_db, "DELETE FROM reports WHERE id >= ? AND id <= ?")) {
        sqlite3_bind_int64(stmt.get(), 1, m_runFirstId);
        sqlite3_bind_int64(stmt.get(), 2, lastOld);
        if (sqlite3_step(stmt.get()) == SQLITE_DONE) {
            dropped += sqlite3_changes(m_db);
        }
    }
}

std::vector<QueuedReport> PlayOutbox::Oldest(size_t n) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    RetryLocked();
    std::vector<QueuedReport> out;
    // A report on file is handed out only while its delete would hold.
    if (m_open && m_writable) {
        const std::string sql =
            std::string("SELECT id, ") + kColumns + " FROM reports ORDER BY id LIMIT ?";
        if (const Statement stmt = Prepare(m_db, sql.c_str())) {
            // The limit is raised by the pending deletes, so rows skipped below do not shorten the
            // answer. Example: n 10 with 3 pending asks for 13.
            sqlite3_bind_int64(stmt.get(), 1, static_cast<int64_t>(n + m_delivered.size()));
            while (out.size() < n && sqlite3_step(stmt.get()) == SQLITE_ROW) {
                QueuedReport q;
                q.id = sqlite3_column_int64(stmt.get(), 0);
                if (m_delivered.count(q.id) == 0) {
                    q.report = ReadRow(stmt.get(), 2);
                    out.push_back(q);
                }
            }
        }
    }
    // Memory rows follow the file rows, filling up to n.
    for (const MemoryRow& row : m_memory) {
        if (out.size() >= n) {
            break;
        }
        out.push_back({row.id, row.report});
    }
    return out;
}

bool PlayOutbox::Remove(int64_t id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A negative id is either still in memory or was flushed to the file; in the latter case it
    // continues as its file id.
    if (id < 0) {
        const auto inMemory = std::find_if(m_memory.begin(), m_memory.end(),
                                           [id](const MemoryRow& row) { return row.id == id; });
        if (inMemory != m_memory.end()) {
            m_memory.erase(inMemory);
            return true;
        }
        const auto moved = m_moved.find(id);
        if (moved == m_moved.end()) {
            return true;  // gone already
        }
        // Erased from m_moved so a second Remove of the same id reports it gone.
        id = moved->second;
        m_moved.erase(moved);
    }
    // A pending delete is not queued twice; the answer stays false until a Flush writes it.
    if (m_delivered.count(id) > 0) {
        return false;
    }
    // The delete is remembered and written by the next Flush.
    if (!(m_open && m_writable)) {
        m_delivered.insert(id);
        return false;
    }
    const Statement stmt = Prepare(m_db, "DELETE FROM reports WHERE id = ?");
    if (stmt) {
        sqlite3_bind_int64(stmt.get(), 1, id);
    }
    // A failed delete is remembered and the file marked not writable, so Oldest stops handing out
    // file rows.
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_DONE) {
        m_delivered.insert(id);
        NotWritable("Remove");
        return false;
    }
    return true;
}

// Memory rows plus file rows, less the deletes still pending; while the file is closed, only
// memory counts.
int64_t PlayOutbox::Count() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    auto count = static_cast<int64_t>(m_memory.size());
    if (m_open) {
        if (const Statement stmt = Prepare(m_db, "SELECT count(*) FROM reports");
            stmt && sqlite3_step(stmt.get()) == SQLITE_ROW) {
            count += sqlite3_column_int64(stmt.get(), 0) - static_cast<int64_t>(m_delivered.size());
        }
    }
    return count;
}

}  // namespace kova
