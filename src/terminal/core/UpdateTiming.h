#pragma once
// When a newer version found by the periodic check is installed: the updater
// stops the terminal, so the shop should be quiet. At once when no plan slot
// is open and none opens within kQuietLead; otherwise at the first such
// moment, or inside "updatewindow", or at the latest kUpdateLatest after the
// version was first offered (a plan covering the whole day still updates).
// No Qt, no threads: the caller gives the time and the plan.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "terminal/model/TerminalSettings.h"
#include "terminal/schedule/PlanModel.h"

namespace kova {

inline constexpr int64_t kQuietLeadSeconds = int64_t{10} * 60;
inline constexpr int64_t kUpdateLatestSeconds = int64_t{24} * 60 * 60;
// A version the updater refused is not fetched again for this long, unless
// the service offers another one.
inline constexpr int64_t kRefusedVersionSeconds = int64_t{6} * 60 * 60;

// Whether a plan slot is open at a moment (seconds since 1970).
using SlotOpenAt = std::function<bool(int64_t)>;
// Local broken-down time of a moment; tests pass one of a fixed zone.
using LocalTimeOf = std::function<std::tm(int64_t)>;

// The slots of the installed play plan (its dates, weekdays and times).
SlotOpenAt PlanSlotOpenAt(std::shared_ptr<const STPlanModel> plan, LocalTimeOf localTime);

struct UpdateTime {
    bool now = false;  // install at once
    int64_t at = 0;    // else: the moment it is due (seconds since 1970)
};

// The decision for a version first offered at firstOffered, judged at now.
UpdateTime DecideUpdateTime(const SlotOpenAt& slotOpen, const DownloadWindow& updateWindow,
                            const LocalTimeOf& localTime, int64_t now, int64_t firstOffered);

// "update to N waits until HH:MM" (local time of at).
std::string UpdateWaitText(int versionNum, int64_t at, const LocalTimeOf& localTime);

// A version the updater refused ("UpdateRefused.ini" of the program folder,
// written by it) within kRefusedVersionSeconds of now. Garbage reads as none.
bool RefusedRecently(const std::filesystem::path& appDir, int versionNum, int64_t now);

// The waiting update between version checks; thread-safe (the heartbeat
// decides, the play bar shows the text).
class UpdateWait {
  public:
    // A newer version was found and "Update.ini" written. True when it may
    // install now; else it waits and the log says until when.
    bool Offered(int versionNum, const SlotOpenAt& slotOpen, const DownloadWindow& updateWindow,
                 const LocalTimeOf& localTime, int64_t now);
    // True once, when the waiting version falls due.
    bool TakeDue(int64_t now);
    // "update to N waits until HH:MM", or empty when nothing waits.
    std::string Text() const;
    // The version waiting (0: none) and when it falls due (seconds since 1970).
    int Version() const;
    int64_t DueAt() const;

  private:
    mutable std::mutex m_mutex;
    int m_version = 0;           // 0: nothing waits
    int64_t m_firstOffered = 0;  // of m_version
    int64_t m_dueAt = 0;
    std::string m_text;
};

}  // namespace kova
