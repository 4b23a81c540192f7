#include "terminal/core/PlayOutbox.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/CHandle.h"
#include "base/Log.h"

namespace kova {
namespace {

using Statement = CHandle<sqlite3_stmt, sqlite3_finalize>;

constexpr int64_t kSecondsPerDay = int64_t{24} * 3600;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        LOG(ERROR) << "PlayOutbox prepare error:" << sqlite3_errmsg(db) << " in " << sql;
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return Statement(stmt);
}

// The single text a pragma answers with, or "" when it fails.
std::string PragmaText(sqlite3* db, const char* sql) {
    const Statement stmt = Prepare(db, sql);
    if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    const unsigned char* text = sqlite3_column_text(stmt.get(), 0);
    return text != nullptr ? reinterpret_cast<const char*>(text) : std::string();
}

void RemoveQuietly(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

}  // namespace

PlayOutbox::PlayOutbox(std::string path, Limits limits)
    : m_path(std::move(path)), m_limits(limits) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (Open()) {
        return;
    }
    // Not ours or damaged beyond what the journal mends: kept aside for a
    // look, and reports from now on are not refused for it.
    LOG(ERROR) << "PlayOutbox::Open " << m_path << " unusable, set aside as " << m_path << ".bad";
    std::error_code ec;
    std::filesystem::rename(m_path, m_path + ".bad", ec);
    RemoveQuietly(m_path + "-wal");
    RemoveQuietly(m_path + "-shm");
    if (!Open()) {
        LOG(ERROR) << "PlayOutbox::Open " << m_path << " cannot be made: reports are not kept";
    }
}

PlayOutbox::~PlayOutbox() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db != nullptr) {
        sqlite3_close(m_db);
    }
}

bool PlayOutbox::Open() {
    if (m_db != nullptr) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        LOG(ERROR) << "PlayOutbox::Open " << m_path
                   << " error:" << (m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    sqlite3_busy_timeout(m_db, 2000);
    // WAL with a sync at every commit: a commit that returned survives a
    // power cut, and a kill -9 never leaves the file half written.
    const bool ok = PragmaText(m_db, "PRAGMA journal_mode=WAL") == "wal" &&
                    Exec("PRAGMA synchronous=FULL") &&
                    PragmaText(m_db, "PRAGMA quick_check") == "ok" &&
                    Exec(
                        "CREATE TABLE IF NOT EXISTS reports("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, recorded INTEGER NOT NULL, "
                        "playTime INTEGER NOT NULL, "
                        "dataId INTEGER NOT NULL, terminalId INTEGER NOT NULL, "
                        "playType INTEGER NOT NULL, dataType INTEGER NOT NULL, "
                        "playOnline INTEGER NOT NULL)");
    if (!ok) {
        sqlite3_close(m_db);
        m_db = nullptr;
    }
    return ok;
}

bool PlayOutbox::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        LOG(ERROR) << "PlayOutbox " << sql << " error:" << (error != nullptr ? error : "");
        sqlite3_free(error);
        return false;
    }
    return true;
}

bool PlayOutbox::IsOpen() const {
    return m_db != nullptr;
}

int64_t PlayOutbox::Add(const PlayReport& report, int64_t now) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db == nullptr || !Exec("BEGIN IMMEDIATE")) {
        return 0;
    }
    const Statement stmt = Prepare(m_db,
                                   "INSERT INTO reports(recorded, playTime, dataId, terminalId, "
                                   "playType, dataType, playOnline) VALUES(?, ?, ?, ?, ?, ?, ?)");
    bool ok = false;
    if (stmt) {
        sqlite3_bind_int64(stmt.get(), 1, now);
        sqlite3_bind_int64(stmt.get(), 2, report.playTime);
        sqlite3_bind_int64(stmt.get(), 3, report.dataId);
        sqlite3_bind_int64(stmt.get(), 4, report.terminalId);
        sqlite3_bind_int(stmt.get(), 5, report.playType);
        sqlite3_bind_int(stmt.get(), 6, report.dataType);
        sqlite3_bind_int(stmt.get(), 7, report.playOnline ? 1 : 0);
        ok = sqlite3_step(stmt.get()) == SQLITE_DONE;
    }
    const int64_t id = ok ? sqlite3_last_insert_rowid(m_db) : 0;
    if (ok) {
        ApplyLimits(now);
    }
    if (!ok || !Exec("COMMIT")) {
        LOG(ERROR) << "PlayOutbox::Add error:" << sqlite3_errmsg(m_db) << " report of "
                   << report.dataId << " not kept";
        Exec("ROLLBACK");
        return 0;
    }
    return id;
}

void PlayOutbox::ApplyLimits(int64_t now) {
    int64_t dropped = 0;
    if (const Statement old = Prepare(m_db, "DELETE FROM reports WHERE recorded < ?")) {
        sqlite3_bind_int64(old.get(), 1, now - m_limits.maxAgeSeconds);
        if (sqlite3_step(old.get()) == SQLITE_DONE) {
            dropped += sqlite3_changes(m_db);
        }
    }
    if (const Statement over = Prepare(m_db,
                                       "DELETE FROM reports WHERE id IN (SELECT id FROM reports "
                                       "ORDER BY id LIMIT max(0, (SELECT count(*) FROM reports) "
                                       "- ?))")) {
        sqlite3_bind_int64(over.get(), 1, m_limits.maxReports);
        if (sqlite3_step(over.get()) == SQLITE_DONE) {
            dropped += sqlite3_changes(m_db);
        }
    }
    if (dropped > 0) {
        LOG(WARNING) << "PlayOutbox dropped " << dropped
                     << " undelivered play reports, oldest first: the outbox keeps "
                     << m_limits.maxReports << " reports of the last "
                     << m_limits.maxAgeSeconds / kSecondsPerDay << " days";
    }
}

std::vector<QueuedReport> PlayOutbox::Oldest(size_t n) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<QueuedReport> out;
    if (m_db == nullptr) {
        return out;
    }
    const Statement stmt = Prepare(m_db,
                                   "SELECT id, playTime, dataId, terminalId, playType, dataType, "
                                   "playOnline FROM reports ORDER BY id LIMIT ?");
    if (!stmt) {
        return out;
    }
    sqlite3_bind_int64(stmt.get(), 1, static_cast<int64_t>(n));
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
        QueuedReport q;
        q.id = sqlite3_column_int64(stmt.get(), 0);
        q.report.playTime = sqlite3_column_int64(stmt.get(), 1);
        q.report.dataId = sqlite3_column_int64(stmt.get(), 2);
        q.report.terminalId = sqlite3_column_int64(stmt.get(), 3);
        q.report.playType = sqlite3_column_int(stmt.get(), 4);
        q.report.dataType = sqlite3_column_int(stmt.get(), 5);
        q.report.playOnline = sqlite3_column_int(stmt.get(), 6) != 0;
        out.push_back(q);
    }
    return out;
}

bool PlayOutbox::Remove(int64_t id) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db == nullptr) {
        return false;
    }
    const Statement stmt = Prepare(m_db, "DELETE FROM reports WHERE id = ?");
    if (!stmt) {
        return false;
    }
    sqlite3_bind_int64(stmt.get(), 1, id);
    if (sqlite3_step(stmt.get()) != SQLITE_DONE) {
        LOG(ERROR) << "PlayOutbox::Remove error:" << sqlite3_errmsg(m_db);
        return false;
    }
    return true;
}

int64_t PlayOutbox::Count() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_db == nullptr) {
        return 0;
    }
    const Statement stmt = Prepare(m_db, "SELECT count(*) FROM reports");
    return stmt && sqlite3_step(stmt.get()) == SQLITE_ROW ? sqlite3_column_int64(stmt.get(), 0) : 0;
}

}  // namespace kova
