#pragma once
// The plan a schedule object holds: its id and update stamp, mirrored in the
// saved state ("SaveData.ini") and compared with the status reply; the
// receipt sent when a real plan is taken on; the document saved to its file;
// and the one fetch that may run at a time. The play plan and the ad plan
// keep one each and differ only in names.
#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "terminal/model/TerminalStatus.h"
#include "terminal/schedule/ScheduleHost.h"

namespace kova {

struct HeldPlanNames {
    int64_t SavedState::*idField = nullptr;
    int64_t SavedState::*stampField = nullptr;
    const char* saveFile = "";     // in the program folder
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

class HeldPlan {
  public:
    // installEmpty puts the empty plan in force and writes the file; taken
    // runs when a real plan is recorded, before its receipt is sent.
    HeldPlan(IScheduleHost& host, const HeldPlanNames& names, std::function<void()> installEmpty,
             std::function<void()> taken = {});

    // --- identifiers -----------------------------------------------------------------
    int64_t Id() const { return m_id; }
    int64_t Stamp() const { return m_stamp; }
    bool Empty() const { return m_id == 0 && m_stamp == 0; }
    // Takes the pair from the saved state.
    void Read();
    // Holds the pair and writes it to the saved state.
    void Write(int64_t id, int64_t stamp);
    // Writes what differs; a pair naming a real plan gets its receipt.
    void Update(int64_t id, int64_t stamp);
    // Forgets the pair in memory only, so the next status fetches again.
    void Forget();
    // True when the service wants another plan than the one held. A service
    // that assigns none (id 0) clears the plan; false then.
    bool IsChanged(int64_t id, int64_t stamp);
    // Puts the empty plan in force and on file and records the pair.
    void Clear(int64_t id, int64_t stamp);

    // --- fetch --------------------------------------------------------------------------
    // Runs fetch unless one runs already (true then, as if it succeeded).
    bool Fetch(const std::function<bool()>& fetch);
    bool IsBusy() const { return m_busy; }

    // --- save file ------------------------------------------------------------------------
    // The document the next WriteSaveFile writes.
    void SetDocument(Json::Value doc);
    // Replaced whole or not at all: a crash while writing keeps the old plan.
    bool WriteSaveFile();
    // The file's text. When it cannot be read a held pair is dropped, so that
    // the next status fetches the plan again.
    std::optional<std::string> ReadSaveFile();

  private:
    void SendReceipt(int64_t id, int64_t stamp);
    std::string SaveFilePath() const;

    IScheduleHost& m_host;
    HeldPlanNames m_names;
    std::function<void()> m_installEmpty;
    std::function<void()> m_taken;
    std::atomic<int64_t> m_id{0};
    std::atomic<int64_t> m_stamp{0};
    std::atomic<bool> m_busy{false};
    std::mutex m_docMutex;  // m_doc and the file
    Json::Value m_doc;
};

}  // namespace kova
