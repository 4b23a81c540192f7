#pragma once
// What the play plan and the ad plan keep alike, so that each of them only
// reads its own model and chooses its own next item:
// - the plan held: its id and update stamp, mirrored in the saved state
//   ("SaveData.ini") and compared with the status reply, and the receipt
//   sent when a real plan is taken on;
// - the fetch from the service (one at a time), the install of the reply and
//   its save file;
// - the operator's removals and their status file (RemovalList).
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "terminal/model/InitResult.h"
#include "terminal/model/TerminalStatus.h"
#include "terminal/schedule/PlanObject.h"
#include "terminal/schedule/PlayReport.h"
#include "terminal/schedule/ScheduleHost.h"

namespace kova {

struct PlanStoreNames {
    int64_t SavedState::*idField = nullptr;
    int64_t SavedState::*stampField = nullptr;
    const char* saveFile = "";     // in the program folder
    const char* fetchPath = "";    // the request for the plan; its form carries idKey
    const char* receiptPath = "";  // the receipt request and its form keys
    const char* idKey = "";
    const char* stampKey = "";
    // Names of the owner's operations, as its log lines show them.
    const char* fetchScope = "";
    const char* updateScope = "";
    const char* receiptScope = "";
    const char* clearScope = "";
    const char* writeScope = "";
    const char* readScope = "";
    // Logged when the file is gone while a plan is held.
    const char* resetNote = "";
};

// The largest save file written or read back. The styled form of the largest
// reply the service may send is well below it; the same cap on both sides,
// so a file the terminal wrote always reads back whole.
inline constexpr uint64_t kMaxSaveFile = uint64_t{128} * 1024 * 1024;

class PlanStore : public IPlanObject {
  public:
    // --- the plan held ---------------------------------------------------------------
    // True when the service wants another plan than the one held. A service
    // that assigns none (id 0) clears the plan; false then.
    bool IsPlanChanged(int64_t id, int64_t stamp) override;
    void ForgetPlanIds() override;
    // Takes the pair from the saved state.
    void ReadRegedit();
    // Holds the pair and writes it to the saved state.
    void WriteRegedit(int64_t id, int64_t stamp);
    // Writes what differs; a pair naming a real plan gets its receipt.
    void UpdateRegedit(int64_t id, int64_t stamp);
    // Puts the empty plan in force and on file and records the pair.
    void ClearPlan(int64_t id, int64_t stamp);

    // --- fetch ----------------------------------------------------------------------------
    // Fetches the plan (FetchPlan) and ignores the result.
    void Plan(PlanFetch fetch, int64_t id, int64_t stamp) override;
    // Fetches, installs and saves the plan, records the pair when fetch is
    // Changed and queues the plan's media. Runs unless a fetch runs already
    // (true then, as if it succeeded). A plan whose file cannot be written
    // plays from memory, but no pair is held for it (false): the next status
    // fetches it again, and a restart does not claim a plan it has not got.
    bool FetchPlan(PlanFetch fetch, int64_t id, int64_t stamp);
    bool IsBusy() const { return m_busy; }

    PlayReportSlot& PlayReports() { return m_report; }

    // The largest save file written or read back (kMaxSaveFile unless a test
    // needs a small one).
    void SetSaveFileCap(uint64_t bytes) { m_saveFileCap = bytes; }

  protected:
    PlanStore(IScheduleHost& host, const PlanStoreNames& names);

    int64_t HeldId() const { return m_id; }
    int64_t HeldStamp() const { return m_stamp; }

    enum class Installed {
        No,        // refused or malformed: the plan held stays
        InMemory,  // plays, but its file could not be written
        Saved,
    };
    // Installs the plan of a fetched reply and saves it (SetDocument, then the
    // owner's write); No, logged with the reply's excerpt, when the reply is
    // refused or malformed. With onlyWrite (the same plan was installed by the
    // last fetch, which could not write it) the plan is only written, so the
    // one playing is not started over.
    virtual Installed InstallReply(Json::Value doc, const std::string& excerpt, bool onlyWrite) = 0;
    // Queues the media of the installed plan that are not cached.
    virtual void QueueDownloads() = 0;
    // Puts the empty plan in force and writes the save file.
    virtual void InstallEmpty() = 0;
    // A real plan is recorded, before its receipt is sent.
    virtual void PlanTaken() {}
    // Whether an id is worth a request at all.
    virtual bool Fetchable(int64_t /*id*/) const { return true; }

    // --- save file -------------------------------------------------------------------------
    // The document the next WriteSaveFile writes.
    void SetDocument(Json::Value doc);
    // Writes the document given last and lets it go: the installed model is
    // the one copy of the plan kept. Replaced whole or not at all: a crash
    // while writing keeps the old plan.
    bool WriteSaveFile();
    // The file's text. When it cannot be read (or is over kMaxSaveFile) a held
    // pair is dropped, so that the next status fetches the plan again.
    std::optional<std::string> ReadSaveFile();

    IScheduleHost& m_host;
    PlayReportSlot m_report;

  private:
    bool Empty() const { return m_id == 0 && m_stamp == 0; }
    void SendReceipt(int64_t id, int64_t stamp);
    std::string SaveFilePath() const;

    PlanStoreNames m_names;
    std::atomic<int64_t> m_id{0};
    std::atomic<int64_t> m_stamp{0};
    std::atomic<bool> m_busy{false};
    std::atomic<uint64_t> m_saveFileCap{kMaxSaveFile};
    std::mutex m_docMutex;  // m_doc and the file
    Json::Value m_doc;
    // The pair of a fetched plan that plays from memory only.
    std::mutex m_unsavedMutex;
    std::optional<std::pair<int64_t, int64_t>> m_unsaved;
};

// The operator's removals from a plan, by item key, and their status file
// ({"data":[{KEY: key, "value": 1}, ...]}, only the removed ones). Its lock
// is taken last: callers may hold their own.
template <class Key>
class RemovalList {
  public:
    struct Names {
        const char* file = "";
        const char* keyMember = "";
        const char* writeError = nullptr;  // logged when the file cannot be written
    };
    RemovalList(IScheduleHost& host, const Names& names) : m_host(host), m_names(names) {}

    // Adds the file's entries; those set in memory win.
    void Read();
    // Sets one item's status and rewrites the file.
    bool Set(const Key& key, int status);
    // 0 for an item never set.
    int Get(const Key& key) const;
    // Forgets every removal, in memory and on file.
    void Forget();

  private:
    bool Write();
    std::string FilePath() const { return m_host.AppDir() + m_names.file; }

    IScheduleHost& m_host;
    Names m_names;
    std::mutex m_fileMutex;  // the file; taken before m_lock
    mutable std::mutex m_lock;
    std::map<Key, int> m_status;
};

extern template class RemovalList<uint64_t>;
extern template class RemovalList<std::string>;

}  // namespace kova
