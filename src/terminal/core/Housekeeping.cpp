/*
 * Implements the housekeeping jobs: date-based log pruning, cache cleaning through the hub's media
 * cache, setting the clock from the service time, the updater swap under the install lock, and two
 * loops that keep the watchdog running and stop rival players. The loops take a sleep function and
 * an optional stop flag. SleepUnless builds a real sleep that wakes within about 200 ms of its
 * flag. Both loops read the shared updating flag, and RunDaemonKeeper clears it when an update
 * installs nothing, which also ends the player killer's pause.
 */
#include "terminal/core/Housekeeping.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/playback/Loudness.h"
#include "watchdog/WatchSettings.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// The project's rule for settings: true, a non-zero number or a non-empty text.
bool SettingOn(const Json::Value& obj, const char* key) {
    // Indexing a const object returns null for a missing key. A config that is not an object
    // counts as off.
    return obj.isObject() && IsOn(obj[key]);
}

}  // namespace

std::optional<std::chrono::sys_days> LogFileDate(const std::string& name) {
    // For "a_12345678-1.log" the slice between the first "_" and the last "-" is "12345678". That
    // is year 1234, month 56, so ok() rejects it below.
    const size_t underscore = name.find('_');
    const size_t dash = name.rfind('-');
    if (underscore == std::string::npos || dash == std::string::npos || dash <= underscore) {
        return std::nullopt;
    }
    const std::string digits = name.substr(underscore + 1, dash - underscore - 1);
    // Exactly eight digits are required, which also keeps stoi from throwing on the slices below.
    if (digits.size() != 8 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{
        std::chrono::year{std::stoi(digits.substr(0, 4))},
        std::chrono::month{unsigned(std::stoi(digits.substr(4, 2)))},
        std::chrono::day{unsigned(std::stoi(digits.substr(6, 2)))}};
    // year_month_day stores impossible dates such as the 30th of February unchecked; ok() rejects
    // them.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days{ymd};
}

int ClearLogThread(const std::string& logFolder, const IClock& clock) {
    KOVA_SCOPE_LOG("CKOVADlg::ClearLogThread");
    const std::tm now = LocalTime(clock.NowSeconds());
    // Calendar days, not seconds: a daylight-saving change cannot shift the cut.
    const std::chrono::sys_days today{std::chrono::year_month_day{
        std::chrono::year{now.tm_year + 1900}, std::chrono::month{unsigned(now.tm_mon + 1)},
        std::chrono::day{unsigned(now.tm_mday)}}};
    int deleted = 0;
    for (const std::string& name : PlainFiles(logFolder)) {
        const auto date = LogFileDate(name);
        // A file whose date is exactly 2 days before today is kept, one 3 days before is deleted.
        // A name without a parsable date is always kept.
        if (!date || (today - *date).count() <= kLogKeepDays) {
            continue;
        }
        std::error_code ec;
        // With error_code a failed delete does not throw; it is logged and the loop goes on.
        if (fs::remove(InFolder(logFolder, name), ec)) {
            ++deleted;
        } else {
            LOG(WARNING) << "CKOVADlg::ClearLogThread cannot delete " << name << ": "
                         << ec.message();
        }
    }
    return deleted;
}

int ClearOldMusicThread(CKOVAData& hub, const DiskSource& disk) {
    // The lambda collects every playlist's music URLs from the hub when Clean calls it. Clean's
    // count is returned as is.
    return hub.Cache().Clean(
        hub.SaveMusicSizeMb(),
        [&hub] {
            std::vector<std::string> urls;
            hub.GetAllPlayListMusicUrl(urls);
            return urls;
        },
        disk);
}

void UpdateSYSTime(int64_t serviceTimeMs, IClockSetter& setter, const IClock* clock) {
    KOVA_SCOPE_LOG("CKOVADlg::UpdateSYSTime");
    // 0 means no time arrived, so it returns quietly, while a nonzero time that is too early is
    // logged.
    if (serviceTimeMs == 0) {
        return;
    }
    if (serviceTimeMs < kEarliestServiceTimeMs) {
        LOG(WARNING) << "CKOVADlg::UpdateSYSTime implausible service time " << serviceTimeMs;
        return;
    }
    // A machine at 1000 ms and a service at 2500 ms differ by 1500, under 2000, so the clock
    // stays. Without a clock the time is set regardless of drift.
    if (clock != nullptr && std::abs(clock->NowMs() - serviceTimeMs) < kClockToleranceMs) {
        return;
    }
    // Only whole seconds are set; the milliseconds of the service time are dropped.
    if (!setter.SetLocalTime(serviceTimeMs / 1000)) {
        LOG(WARNING) << "CKOVADlg::UpdateSYSTime clock change refused";
    }
}

bool ReplaceUpdateEXE(const std::string& appDir, IProcessControl& procs, const WaitFn& wait) {
    KOVA_SCOPE_LOG("CKOVADlg::ReplaceUpdateEXE");
    const std::string fresh = appDir + "UpdateNew" + kExeSuffix;
    if (!IsPlainFile(fresh)) {
        return false;
    }
    // Held while we swap, so an updater cannot begin an install meanwhile.
    NamedLock installing(UpdatingLockName(appDir));
    // Each failed Acquire waits 500 ms. With a 30000 ms limit that is at most 60 waits before
    // giving up, fewer if wait returns false.
    for (auto waited = std::chrono::milliseconds(0);; waited += kUpdateLockPoll) {
        const LockResult lock = installing.Acquire();
        if (lock == LockResult::Acquired) {
            break;
        }
        if (lock == LockResult::CannotOpen) {
            LOG(WARNING) << "CKOVADlg::ReplaceUpdateEXE cannot open the install lock "
                         << installing.Path() << ": " << installing.Error();
            return false;
        }
        // An empty wait allows a single attempt, and a wait that returns false also ends the
        // attempt.
        if (!wait || waited >= kUpdateLockWait || !wait(kUpdateLockPoll)) {
            LOG(INFO) << "CKOVADlg::ReplaceUpdateEXE an install runs; UpdateNew waits for the "
                         "next start";
            return false;
        }
    }
    const std::string old = appDir + "Update" + kExeSuffix;
    // The running old updater is stopped before its file is replaced.
    procs.StopAllByPath(old);
    // One rename replaces the old updater whole: there is never a moment
    // without one, and a missing old updater does not block the new one.
    std::error_code ec;
    fs::rename(fresh, old, ec);
    if (ec) {
        LOG(WARNING) << "CKOVADlg::ReplaceUpdateEXE Replace failed: " << ec.message();
        return false;
    }
    LOG(INFO) << "CKOVADlg::ReplaceUpdateEXE Replace Suc";
    return true;
}

SleepFn SleepUnless(const std::atomic<bool>& flag) {
    // The lambda holds flag by reference, so flag must outlive every returned SleepFn. Sleeping in
    // 200 ms slices, a 1000 ms sleep with the flag set at 450 ms returns at the 600 ms check.
    return [&flag](std::chrono::milliseconds total) {
        constexpr std::chrono::milliseconds kSlice{200};
        const auto until = std::chrono::steady_clock::now() + total;
        while (!flag.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kSlice, until - std::chrono::steady_clock::now()));
        }
    };
}

void RunDaemonKeeper(const Json::Value& config, const std::string& appDir, IProcessControl& procs,
                     std::atomic<bool>& updating, const SleepFn& sleep,
                     const std::atomic<bool>* stop) {
    // Without a stop flag the loop below never ends.
    const auto stopped = [&] { return stop != nullptr && stop->load(); };
    const WatchSettings settings = WatchSettingsFrom(config);
    if (!settings.open || stopped()) {
        return;
    }
    const std::chrono::milliseconds period = WatchPeriod(settings);
    const std::string path = appDir + "Wakewatch" + kExeSuffix;
    const std::string updater = appDir + "Update" + kExeSuffix;
    // No start while an update is under way; after a start attempt it waits a second before the
    // loop's first check.
    if (!updating.load() && !procs.IsRunningPath(path)) {
        LOG(INFO) << "Daemon Process start";
        if (procs.Start(path, {}, appDir) < 0) {
            LOG(WARNING) << "Daemon Process cannot start " << path;
        }
        sleep(std::chrono::milliseconds(1000));
    }
    // The updater stops this terminal before it installs. One that came and
    // went, or started the watchdog again, while we still run installed
    // nothing: the watchdog is kept again.
    bool updaterSeen = false;
    std::chrono::milliseconds waited{0};
    while (!stopped()) {
        if (updating.load()) {
            const bool updaterRuns = procs.IsRunningPath(updater);
            updaterSeen = updaterSeen || updaterRuns;
            // Before the updater is seen, the pause ends after 60000 ms of 1000 ms checks, that is
            // 60 checks. Once it has been seen, the pause ends when the updater exits or the
            // watchdog runs again.
            const bool over = updaterSeen ? !updaterRuns || procs.IsRunningPath(path)
                                          : waited >= kUpdaterStartWait;
            if (!over) {
                sleep(kUpdateCheck);
                waited += kUpdateCheck;
                continue;
            }
            LOG(INFO) << "Daemon Process the update ended without installing, keeping the "
                         "watchdog again";
            // Clearing the shared flag also resumes the player killer, and lets the check below
            // start the watchdog in this same pass.
            updating = false;
            updaterSeen = false;
            waited = std::chrono::milliseconds(0);
        }
        // A failed start is only logged and tried again after the next period.
        if (!procs.IsRunningPath(path)) {
            LOG(INFO) << "Daemon Process error，reset start";
            if (procs.Start(path, {}, appDir) < 0) {
                LOG(WARNING) << "Daemon Process cannot start " << path;
            }
        }
        sleep(period);
    }
}

void RunPlayerKiller(const Json::Value& config, IProcessControl& procs,
                     const std::atomic<bool>& updating, const SleepFn& sleep,
                     const std::atomic<bool>* stop) {
    if (!SettingOn(config, "killerotherplayer")) {
        return;
    }
    // Names are read once. Non-strings and empty strings are skipped, and a missing or non-array
    // "player" leaves the list empty, so the loop only sleeps.
    std::vector<std::string> names;
    const Json::Value& players = config["player"];
    if (players.isArray()) {
        for (const Json::Value& p : players) {
            if (p.isString() && !p.asString().empty()) {
                names.push_back(p.asString());
            }
        }
    }
    while (stop == nullptr || !stop->load()) {
        // Paused while an update runs; one that installs nothing ends the pause.
        for (const std::string& name : names) {
            // updating is read for each name, so a pause that begins mid-pass spares the rest of
            // that pass.
            if (!updating.load() && procs.StopFirst(name) > 0) {
                LOG(INFO) << "player killer stopped " << name;
            }
        }
        sleep(kPlayerKillerPeriod);
    }
}

}  // namespace kova
