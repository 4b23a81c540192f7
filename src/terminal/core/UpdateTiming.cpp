/*
 * PlanSlotOpenAt turns a play plan into a test of whether any schedule slot is open at a given
 * time. DecideUpdateTime uses that test to scan forward minute by minute, up to a deadline set
 * from when the version was first offered, for the first minute that is clear of slots by the
 * quiet lead or falls inside the update window. UpdateWait keeps, under one mutex, the offered
 * version, its first-offer time, its due time and its wait text: Offered sets these, and TakeDue
 * later releases the update once the due time is reached.
 */
#include "terminal/core/UpdateTiming.h"

#include <algorithm>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"

namespace kova {
namespace {

constexpr int64_t kStep = 60;  // slots and windows are set in minutes

// One schedule of the plan: its cycle day code and its start and end as time-of-day numbers.
struct Slot {
    int64_t dayCode = 0;
    int64_t start = 0;
    int64_t end = 0;
};

int MinuteOfDay(const std::tm& t) {
    return t.tm_hour * 60 + t.tm_min;
}

}  // namespace

SlotOpenAt PlanSlotOpenAt(std::shared_ptr<const STPlanModel> plan, LocalTimeOf localTime) {
    std::vector<Slot> slots;
    if (plan) {
        // Slots are parsed once here, not on every call of the returned test.
        for (size_t i = 0; i < plan->CompleteSchedules(); ++i) {
            slots.push_back({LeadingInt64(plan->cycleTypes[i]),
                             TimeOfDayNumber(plan->startTimes[i]),
                             TimeOfDayNumber(plan->endTimes[i])});
        }
    }
    // The same test as the play plan's own "is a slot open now".
    return [plan = std::move(plan), slots = std::move(slots),
            localTime = std::move(localTime)](int64_t t) {
        // Empty slots cover both a null plan and a plan with no complete schedule, and keep the
        // null plan from being read below.
        if (slots.empty()) {
            return false;
        }
        const std::tm local = localTime(t);
        if (!PlanDateValid(plan->startDate, plan->endDate, DateDigits(local))) {
            return false;
        }
        const int64_t now = TimeOfDayNumber(local);
        const int weekday = Weekday(local);
        return std::any_of(slots.begin(), slots.end(), [&](const Slot& s) {
            return DayCodeMatches(s.dayCode, weekday) && TimeInSlot(now, s.start, s.end);
        });
    };
}

UpdateTime DecideUpdateTime(const SlotOpenAt& slotOpen, const DownloadWindow& updateWindow,
                            const LocalTimeOf& localTime, int64_t now, int64_t firstOffered) {
    // When the deadline has already passed, latest equals now and no minute is scanned.
    const int64_t latest = std::max(now, firstOffered + kUpdateLatestSeconds);
    const auto inWindow = [&](int64_t t) {
        return updateWindow.open && updateWindow.Contains(MinuteOfDay(localTime(t)));
    };
    // Minute by minute up to the latest moment: a slot is open or opens
    // within the lead at t when one is open at any minute of [t, t + lead].
    const int64_t lead = kQuietLeadSeconds / kStep;
    // Rounds up: 90 s to latest gives 2 steps.
    const int64_t steps = (latest - now + kStep - 1) / kStep;
    // open runs lead minutes past the last step, so the final steps still see slots that open soon
    // after them.
    std::vector<bool> open(static_cast<size_t>(steps + lead + 1));
    for (size_t i = 0; i < open.size(); ++i) {
        open[i] = slotOpen(now + static_cast<int64_t>(i) * kStep);
    }
    int64_t busyUntil = -1;  // last index within lead of an open minute
    std::vector<bool> busy(static_cast<size_t>(steps + 1));
    // Scanning backward, busyUntil is the nearest open index at or after i. With lead 5 and index
    // 7 open, indices 2 to 7 are busy.
    for (int64_t i = static_cast<int64_t>(open.size()) - 1; i >= 0; --i) {
        if (open[static_cast<size_t>(i)]) {
            busyUntil = i;
        }
        if (i <= steps) {
            busy[static_cast<size_t>(i)] = busyUntil >= 0 && busyUntil - i <= lead;
        }
    }
    // The update is due now only when the very first minute qualifies.
    for (int64_t i = 0; i < steps; ++i) {
        const int64_t t = now + i * kStep;
        if (!busy[static_cast<size_t>(i)] || inWindow(t)) {
            return {i == 0, t};
        }
    }
    // Nothing qualified, so the update waits until latest; it is due now only when latest is not
    // after now.
    return {latest <= now, latest};
}

std::string UpdateWaitText(int versionNum, int64_t at, const LocalTimeOf& localTime) {
    const std::tm t = localTime(at);
    const auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return "update to " + std::to_string(versionNum) + " waits until " + two(t.tm_hour) + ":" +
           two(t.tm_min);
}

bool RefusedRecently(const std::filesystem::path& appDir, int versionNum, int64_t now) {
    Json::Value doc;
    // Written by the updater; a name kept in step with kUpdateRefusedFile.
    if (!ReadJsonFile(appDir / "UpdateRefused.ini", doc) || !doc.isObject()) {
        return false;
    }
    int refused = 0;
    int64_t when = 0;
    if (!GetInt(doc, "versionNum", refused) || !GetInt64(doc, "time", when)) {
        return false;
    }
    // A time ahead of now (the clock was set back) counts from now.
    return refused == versionNum && now - when < kRefusedVersionSeconds &&
           when - now < kRefusedVersionSeconds;
}

bool UpdateWait::Offered(int versionNum, const SlotOpenAt& slotOpen,
                         const DownloadWindow& updateWindow, const LocalTimeOf& localTime,
                         int64_t now) {
    const std::lock_guard lock(m_mutex);
    // A new version restarts the deadline; repeat offers of the same version keep it, so latest
    // does not move.
    if (versionNum != m_version) {
        m_version = versionNum;
        m_firstOffered = now;
    }
    const UpdateTime when =
        DecideUpdateTime(slotOpen, updateWindow, localTime, now, m_firstOffered);
    if (when.now) {
        // Resetting the version to 0 keeps TakeDue from firing a second time for this update.
        m_version = 0;
        m_text.clear();
        return true;
    }
    const std::string text = UpdateWaitText(versionNum, when.at, localTime);
    // Logs only when the wait time shown changes, not on every repeat offer.
    if (text != m_text) {
        LOG(INFO) << "CKOVAData::LastVersion " << text;
    }
    m_dueAt = when.at;
    m_text = text;
    return false;
}

bool UpdateWait::TakeDue(int64_t now) {
    const std::lock_guard lock(m_mutex);
    // A version of 0 means no update is waiting.
    if (m_version == 0 || now < m_dueAt) {
        return false;
    }
    LOG(INFO) << "CKOVAData::LastVersion update to " << m_version << " is due now";
    m_version = 0;
    m_text.clear();
    return true;
}

int UpdateWait::Version() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_version;
}

int64_t UpdateWait::DueAt() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_dueAt;
}

std::string UpdateWait::Text() const {
    const std::lock_guard lock(m_mutex);
    return m_text;
}

}  // namespace kova
