/*
 * Tests for the terminal's housekeeping routines: reading dates from log names and clearing old
 * logs, trimming the downloaded music cache against a size limit and free disk space, setting the
 * system clock from the service's time, swapping in a new updater, and the background loops that
 * keep the watchdog running and stop other players. FakeProcesses stands in for process control: a
 * set of running program paths that Start adds to and the stop calls remove from, with every start
 * and stop recorded as text. FakeSetter records the clock values it is asked to set. The loops
 * take injected sleep or wait functions that count their calls, change the fake processes between
 * passes and set the stop flag, so each test decides how many passes run and what happens between
 * them. Temporary folders hold real files, and one test downloads through the cloud simulator.
 */
#include "terminal/core/Housekeeping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "../core/SimHub.h"
#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "platform/InstanceLock.h"
#include "watchdog/WatchSettings.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::FakeClock;
using test::TempDir;

// Processes by program path; Start makes one run, tests make one disappear.
// The name calls look at the file name, the path calls at the whole path.
class FakeProcesses final : public IProcessControl {
  public:
    // Matches on file name only and ignores the NameMatch mode, so "Wakewatch" finds both
    // /opt/kova/Wakewatch and /opt/other/Wakewatch; only the path calls tell folders apart.
    std::vector<pid_t> Find(std::string_view name, NameMatch) override {
        for (const std::string& p : running) {
            if (fs::path(p).filename() == name) {
                return {42};
            }
        }
        return {};
    }
    // Removes every running program with that file name, not just one.
    int StopFirst(std::string_view name) override { return StopAll(name); }
    // Records the name as given and returns how many were removed; with {/a/Update, /b/Update}
    // running, StopAll("Update") returns 2 and empties the set.
    int StopAll(std::string_view name) override {
        stopped.emplace_back(name);
        return static_cast<int>(std::erase_if(
            running, [&](const std::string& p) { return fs::path(p).filename() == name; }));
    }
    // Whole-path match: another folder's program with the same file name is not found.
    std::vector<pid_t> FindByPath(const std::string& path) override {
        return running.count(path) != 0 ? std::vector<pid_t>{42} : std::vector<pid_t>{};
    }
    int StopAllByPath(const std::string& path) override {
        stopped.push_back(path);
        return static_cast<int>(running.erase(path));
    }
    // Each start is recorded as "program|workDir|argument count", e.g.
    // "/opt/kova/Wakewatch|/opt/kova/|0", so tests compare starts as plain strings; the program
    // then counts as running for the Find calls.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override {
        started.push_back(program + "|" + workDir + "|" + std::to_string(args.size()));
        running.insert(program);
        return 43;
    }

    // Full program paths; a second Start of the same path collapses into one entry.
    std::set<std::string> running;
    std::vector<std::string> started, stopped;
};

class FakeSetter final : public IClockSetter {
  public:
    // Every request is recorded, including those answered with a refusal, so a test can see the
    // call that was refused.
    bool SetLocalTime(int64_t s) override {
        calls.push_back(s);
        return allow;
    }
    bool allow = true;
    std::vector<int64_t> calls;
};

// Zero-padded yyyymmdd, the date part of a log file name: 3 December 2026 gives "20261203".
std::string Ymd(std::chrono::sys_days d) {
    const std::chrono::year_month_day ymd{d};
    char buf[16];
    (void)std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(ymd.year()), unsigned(ymd.month()),
                        unsigned(ymd.day()));
    return buf;
}

// Read together, the cases expect the eight characters after the first "_" to be a valid date, all
// digits, followed by "-": a missing "_" or "-", seven digits, a letter among the digits, month 13
// or a second "_" before the date each give no date.
TEST(LogFileDate, MarksAndDigits) {
    using namespace std::chrono;
    EXPECT_EQ(LogFileDate("KOVA_20261212-230036.1234"), sys_days{2026y / 12 / 12});
    EXPECT_EQ(LogFileDate("KOVA_x_20260101-1-2"), std::nullopt);  // first "_" counts
    for (const char* name : {"notes.txt", "a-b_20261212", "KOVA_20261212", "20261212-1",
                             "KOVA_20261301-1", "KOVA_2026121-1", "KOVA_2026121x-1"}) {
        EXPECT_EQ(LogFileDate(name), std::nullopt) << name;
    }
}

TEST(ClearLog, DeletesOnlyDatedLogsOlderThanTwoDays) {
    TempDir dir;
    TempDir outside;
    // The day is taken from the local calendar date of the fake clock, so the log names built
    // below match LocalTime's zone wherever the test runs.
    const FakeClock clock(int64_t{1797076800} * 1000);  // mid-December 2026
    const std::tm now = LocalTime(clock.NowSeconds());
    const std::chrono::sys_days today{std::chrono::year_month_day{
        std::chrono::year{now.tm_year + 1900}, std::chrono::month{unsigned(now.tm_mon + 1)},
        std::chrono::day{unsigned(now.tm_mday)}}};
    const std::string logs = dir.str() + "log";
    const auto name = [&](int daysAgo) {
        return "KOVA_" + Ymd(today - std::chrono::days{daysAgo}) + "-235959.77";
    };
    // Ages of 0, 1 and 2 days are kept; only the 3- and 40-day-old logs are past the two days,
    // hence the count of 2 below.
    for (int d : {0, 1, 2, 3, 40}) {
        dir.Write("log/" + name(d), "x");
    }
    for (const char* keep : {"notes.txt", "a-b_20000101", "KOVA_20000101"}) {
        dir.Write(std::string("log/") + keep, "x");
    }
    dir.Write("log/" + name(5) + ".d/inner", "x");  // a folder is not a log file
    const fs::path target = outside.Write("precious", "x");
    // A link named like a 9-day-old log, pointing outside the log folder; since the count stays 2,
    // the link is not deleted either.
    fs::create_symlink(target, logs + "/" + name(9));

    // The folder named like a 5-day-old log also survives: only regular files count as logs.
    EXPECT_EQ(ClearLogThread(logs, clock), 2);
    for (int d : {0, 1, 2}) {
        EXPECT_TRUE(dir.Exists("log/" + name(d))) << d;
    }
    EXPECT_FALSE(dir.Exists("log/" + name(3)));
    EXPECT_FALSE(dir.Exists("log/" + name(40)));
    for (const char* keep : {"notes.txt", "a-b_20000101", "KOVA_20000101"}) {
        EXPECT_TRUE(dir.Exists(std::string("log/") + keep)) << keep;
    }
    EXPECT_TRUE(dir.Exists("log/" + name(5) + ".d/inner"));
    EXPECT_TRUE(fs::exists(target));
    // A missing log folder is not an error and deletes nothing.
    EXPECT_EQ(ClearLogThread(dir.str() + "missing", clock), 0);
}

TEST(ClearOldMusic, LimitFreeSpaceAndInUseSet) {
    constexpr uint64_t kGiB = uint64_t{1} << 30;
    // Totals: old and kept at 1 GiB each plus two quarters make 2.5 GiB (2560 MB); the 100 GiB
    // link must not be counted, or the first case would clean. 2560 MB is under 3072 but over
    // 2048; in the third case 2 GB free is below the 3072 MB limit, which also cleans.
    struct Case {
        const char* what;
        int limitMb;
        float freeGb;
        bool cleaned;
    } cases[] = {
        {"2.5 GB under 3072 MB with 10 GB free", 3072, 10.0F, false},
        {"2.5 GB over 2048 MB", 2048, 10.0F, true},
        {"limit beyond the free space", 3072, 2.0F, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir outside;
        const std::string cache = dir.str() + "music";
        for (const char* f : {"old.mp3", "kept.mp3", "歌 1.mp3", "gone.jpg"}) {
            dir.Write(std::string("music/") + f, "tiny");
        }
        const fs::path target = outside.Write("big.mp3", "x");
        fs::create_symlink(target, cache + "/link.mp3");
        // The shop's "歌 1.mp3" is left out of the record, so it stays even when cleaning runs.
        for (const char* f : {"old.mp3", "kept.mp3", "gone.jpg", "link.mp3"}) {
            RecordDownload(cache, f);
        }
        // 2.5 GB in all, whatever the files really hold.
        const std::map<std::string, uint64_t> sizes{{"old.mp3", kGiB},
                                                    {"kept.mp3", kGiB},
                                                    {"歌 1.mp3", kGiB / 4},
                                                    {"gone.jpg", kGiB / 4},
                                                    {"link.mp3", 100 * kGiB}};
        // The first function gives free gigabytes and must be asked about the cache folder itself;
        // the second gives a file's size by path, and sizes.at throws for any name not in the map,
        // so only these five files may be sized.
        DiskSource disk{[&](const std::string& f) {
                            EXPECT_EQ(f, cache);
                            return c.freeGb;
                        },
                        [&](const std::string& p) { return sizes.at(fs::path(p).filename()); }};
        int listed = 0;
        // Counts calls so the test can check that the list is fetched only when cleaning runs; the
        // "?x=1" query must not stop kept.mp3 from counting as listed.
        const auto urls = [&] {
            ++listed;
            return std::vector<std::string>{"http://cdn/a/kept.mp3?x=1",
                                            "http://cdn/b/%E6%AD%8C%201.mp3"};
        };
        const int deleted = ClearOldMusic(cache, c.limitMb, urls, disk);
        // Two deletions when cleaning: old.mp3 and gone.jpg, both recorded and unlisted; the
        // recorded link stays a link and its target is untouched.
        EXPECT_EQ(deleted, c.cleaned ? 2 : 0);
        EXPECT_EQ(listed, c.cleaned ? 1 : 0);
        EXPECT_EQ(dir.Exists("music/old.mp3"), !c.cleaned);
        EXPECT_EQ(dir.Exists("music/gone.jpg"), !c.cleaned);
        EXPECT_TRUE(dir.Exists("music/kept.mp3"));
        EXPECT_TRUE(dir.Exists("music/歌 1.mp3"));
        EXPECT_TRUE(fs::is_symlink(cache + "/link.mp3"));
        EXPECT_TRUE(fs::exists(target));
    }
}

// Real files: what the download worker fetched is recorded and cleaned; the
// shop's own files in the same folder are never touched.
TEST(ClearOldMusic, DeletesWhatTheTerminalDownloadedNeverTheShopsFiles) {
    TempDir media;
    media.Write("song.mp3", "fetched song");
    test::CloudSimOptions o;
    o.mediaDir = media.str();
    test::CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    TempDir dir;
    test::RecordingTarget target;
    // A hub against the simulator downloads into its save folder, the same folder that holds the
    // shop's own files written next.
    const auto hub = test::MakeSimHub(dir, sim.port(), &target);
    const std::string cache = hub->GetSaveFolder();
    dir.Write("KOVAVideo/shop clip.mp4", "the shop's own");
    dir.Write("KOVAVideo/song.mp3.txt", "the shop's note");
    hub->AddDownLoadMusic(sim.MediaUrl("song.mp3"), "song", false);
    // One download step fetches the queued song and writes its name to the download record; the
    // shop's files never enter it.
    hub->DownloadStep();
    ASSERT_EQ(dir.Read("KOVAVideo/song.mp3"), "fetched song");
    EXPECT_EQ(ReadDownloadRecord(cache), std::set<std::string>{"song.mp3"});

    // Zero free space means any limit exceeds it, so cleaning always runs here whatever the sizes.
    const DiskSource full{[](const std::string&) { return 0.0F; },  // limit beyond free space
                          [](const std::string&) { return uint64_t{1}; }};
    // Only song.mp3 goes; "song.mp3.txt" begins with its name but is a different file and stays.
    EXPECT_EQ(ClearOldMusicThread(*hub, full), 1);
    EXPECT_FALSE(dir.Exists("KOVAVideo/song.mp3"));
    EXPECT_EQ(dir.Read("KOVAVideo/shop clip.mp4"), "the shop's own");
    EXPECT_EQ(dir.Read("KOVAVideo/song.mp3.txt"), "the shop's note");
    EXPECT_TRUE(ReadDownloadRecord(cache).empty()) << "a deleted file leaves the record";
}

// A cache from before the record: files a list names exactly are the
// terminal's (kept while listed, cleaned once not); every other file may be
// the shop's and stays. Partial downloads go with their file; a record cut
// mid-line or holding garbage still reads.
TEST(ClearOldMusic, CacheFromBeforeTheRecordAndDamagedRecords) {
    using namespace std::string_literals;
    TempDir dir;
    const std::string cache = dir.str() + "KOVAVideo";
    for (const char* f :
         {"listed.mp3", "a.mp3", "unknown.mp3", "fresh.mp3", "fresh.mp3_qx", "torn.mp3"}) {
        dir.Write("KOVAVideo/"s + f, "x");
    }
    // The "s" literal keeps the embedded "\0" in the string; a plain C string would end there. The
    // record holds a name with slashes, blank lines, a binary line and a last line "torn.m" cut
    // off without a newline.
    dir.Write("KOVAVideo/"s + kDownloadRecord,
              "garbage/with/slashes\n\nfresh.mp3\n\0bin\n\ntorn.m"s);
    const DiskSource full{[](const std::string&) { return 0.0F; },
                          [](const std::string&) { return uint64_t{1}; }};
    // "a.mp3" lies inside a listed location's text but is not its file.
    std::vector<std::string> lists{"http://cdn/x/listed.mp3", "http://cdn/data.mp3"};
    const auto urls = [&] { return lists; };
    // fresh.mp3 is recorded and unlisted, and fresh.mp3_qx goes with it as its partial download;
    // torn.mp3 stays because the cut line "torn.m" does not name it.
    EXPECT_EQ(ClearOldMusic(cache, 3072, urls, full), 2);  // fresh.mp3 and its partial
    for (const char* kept : {"listed.mp3", "a.mp3", "unknown.mp3", "torn.mp3"}) {
        EXPECT_TRUE(dir.Exists("KOVAVideo/"s + kept)) << kept;
    }
    // After one pass the record holds only listed.mp3: the listed file is taken in, while the
    // damaged lines and the deleted fresh.mp3 drop out.
    EXPECT_EQ(ReadDownloadRecord(cache), std::set<std::string>{"listed.mp3"});

    lists.clear();  // the plan moved on
    // Now unlisted and recorded, listed.mp3 is the one deletion; files never recorded still stay.
    EXPECT_EQ(ClearOldMusic(cache, 3072, urls, full), 1);
    EXPECT_FALSE(dir.Exists("KOVAVideo/listed.mp3"));
    for (const char* kept : {"a.mp3", "unknown.mp3", "torn.mp3"}) {
        EXPECT_TRUE(dir.Exists("KOVAVideo/"s + kept)) << kept;
    }
    EXPECT_TRUE(ReadDownloadRecord(cache).empty());
}

TEST(ClearOldMusic, MissingFolderIsEmpty) {
    TempDir dir;
    DiskSource disk{[](const std::string&) { return 0.0F; },
                    [](const std::string&) { return uint64_t{0}; }};
    // A missing cache folder deletes nothing, even with no free space at all.
    EXPECT_EQ(ClearOldMusic(
                  dir.str() + "none", 3072, [] { return std::vector<std::string>{}; }, disk),
              0);
}

TEST(UpdateSysTime, SetsWholeSecondsAndIgnoresRefusal) {
    FakeSetter setter;
    // 0 means no service time, so the setter is not called.
    UpdateSYSTime(0, setter);
    EXPECT_TRUE(setter.calls.empty());
    // Milliseconds are cut down to whole seconds: 1797076800999 becomes 1797076800, the 999 ms
    // dropped rather than rounded.
    UpdateSYSTime(1797076800999, setter);
    setter.allow = false;
    // A refused set is still asked for once and ends quietly, as the second recorded value shows.
    UpdateSYSTime(1797076801000, setter);
    EXPECT_EQ(setter.calls, (std::vector<int64_t>{1797076800, 1797076801}));

    // Seconds where milliseconds belong would send the clock back to 1970.
    setter.calls.clear();
    // A seconds value, a negative one, and anything before kEarliestServiceTimeMs are all dropped
    // before the setter is reached.
    for (int64_t bad : {int64_t{1797076800}, int64_t{-5}, kEarliestServiceTimeMs - 1}) {
        UpdateSYSTime(bad, setter);
    }
    EXPECT_TRUE(setter.calls.empty());
}

// A difference smaller than kClockToleranceMs leaves the clock alone either way; a difference of
// exactly the tolerance sets it, as does a clock an hour ahead.
TEST(UpdateSysTime, RightClockIsLeftAlone) {
    const int64_t service = 1797076800500;
    struct Case {
        int64_t clockMs;
        bool set;
    } cases[] = {{service, false},
                 {service - kClockToleranceMs + 1, false},
                 {service + kClockToleranceMs - 1, false},
                 {service - kClockToleranceMs, true},
                 {service + 3600000, true}};
    for (const Case& c : cases) {
        FakeSetter setter;
        const FakeClock clock(c.clockMs);
        UpdateSYSTime(service, setter, &clock);
        EXPECT_EQ(setter.calls.size(), c.set ? 1U : 0U) << c.clockMs;
    }
}

// UpdateNew takes the place of Update and is gone afterwards; a missing old updater still swaps,
// no new one returns false, and a folder named Update blocks the swap and leaves UpdateNew in
// place.
TEST(ReplaceUpdate, SwapsInTheNewUpdater) {
    struct Case {
        const char* what;
        bool hasOld, hasNew, oldLocked;
        bool swapped;
    } cases[] = {
        {"both present", true, true, false, true},
        {"old one missing", false, true, false, true},
        {"no new one", true, false, false, false},
        {"old one cannot be replaced", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.oldLocked) {
            dir.Write("Update/busy", "x");  // a folder in the way cannot be replaced
        } else if (c.hasOld) {
            dir.Write("Update", "old");
        }
        if (c.hasNew) {
            dir.Write("UpdateNew", "new");
        }
        FakeProcesses procs;
        EXPECT_EQ(ReplaceUpdateEXE(dir.str(), procs), c.swapped);
        EXPECT_EQ(dir.Exists("UpdateNew"), c.hasNew && !c.swapped);
        if (c.swapped) {
            EXPECT_EQ(dir.Read("Update"), "new");
        } else if (c.hasOld && !c.oldLocked) {
            EXPECT_EQ(dir.Read("Update"), "old");
        }
    }
}

// Which updater goes: only this folder's own, only when a new one waits, and
// never while an install holds the updating lock (the updater may be the one
// that just restarted us).
TEST(ReplaceUpdate, StopsOnlyThisFoldersIdleUpdaterWhenANewOneWaits) {
    struct Case {
        const char* what;
        bool hasNew, installing;
        bool stopped;
    } cases[] = {
        {"no new updater", false, false, false},
        {"an install holds the lock", true, true, false},
        {"a new updater waits", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        TempDir elsewhere;
        dir.Write("Update", "old");
        if (c.hasNew) {
            dir.Write("UpdateNew", "new");
        }
        // Holding this named lock plays an install in progress; in the other cases the lock object
        // exists but is never taken.
        NamedLock install(UpdatingLockName(dir.str()));
        if (c.installing) {
            ASSERT_TRUE(install.TryLock());
        }
        FakeProcesses procs;
        const std::string own = dir.str() + "Update";
        const std::string foreign = elsewhere.str() + "Update";
        // Both programs share the file name "Update"; only a stop by whole path can spare the
        // other folder's.
        procs.running = {own, foreign};
        int waits = 0;
        // Adds up each step's milliseconds, so the total shows how long the terminal waited: all
        // of kUpdateLockWait while an install holds the lock, then it gives up and leaves Update
        // as it is.
        const WaitFn wait = [&](std::chrono::milliseconds step) {
            waits += static_cast<int>(step.count());
            return true;
        };

        EXPECT_EQ(ReplaceUpdateEXE(dir.str(), procs, wait), c.stopped);
        EXPECT_EQ(procs.running.count(own), c.stopped ? 0U : 1U);
        EXPECT_EQ(procs.running.count(foreign), 1U) << "another folder's Update is not ours";
        EXPECT_EQ(procs.stopped,
                  c.stopped ? std::vector<std::string>{own} : std::vector<std::string>{});
        EXPECT_EQ(dir.Read("Update"), c.stopped ? "new" : "old");
        EXPECT_EQ(waits, c.installing ? kUpdateLockWait.count() : 0)
            << "an install is given its time to end";
    }
}

// An install that ends while the terminal waits for it: the swap follows.
TEST(ReplaceUpdate, WaitsForAnInstallThatEnds) {
    TempDir dir;
    dir.Write("UpdateNew", "new");
    // Held through a pointer so the wait function can release it mid-wait.
    auto install = std::make_unique<NamedLock>(UpdatingLockName(dir.str()));
    ASSERT_TRUE(install->TryLock());
    FakeProcesses procs;
    int steps = 0;
    // The lock is released during the third wait; the swap succeeding after exactly three steps
    // shows the lock is checked again after each wait.
    const WaitFn wait = [&](std::chrono::milliseconds) {
        if (++steps == 3) {
            install.reset();
        }
        return true;
    };
    EXPECT_TRUE(ReplaceUpdateEXE(dir.str(), procs, wait));
    EXPECT_EQ(steps, 3);
    // A shutdown while waiting gives up at once.
    dir.Write("UpdateNew", "newer");
    NamedLock again(UpdatingLockName(dir.str()));
    ASSERT_TRUE(again.TryLock());
    steps = 0;
    // A wait returning false means shutdown: ReplaceUpdateEXE returns false after one step and
    // leaves the newer updater waiting.
    EXPECT_FALSE(ReplaceUpdateEXE(dir.str(), procs, [&](std::chrono::milliseconds) {
        ++steps;
        return false;
    }));
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(dir.Read("UpdateNew"), "newer");
}

// Builds {"DaemonProcess": {"open": open, "spacetime": spacetime}}; a null spacetime leaves the
// key out so the settings default applies.
Json::Value Daemon(bool open, const Json::Value& spacetime) {
    Json::Value config;
    config["DaemonProcess"]["open"] = open;
    if (!spacetime.isNull()) {
        config["DaemonProcess"]["spacetime"] = spacetime;
    }
    return config;
}

// Two starts are expected: one because only another folder's Wakewatch runs, which the keeper's
// path check does not count, and one after the fake drops ours during the second sleep. The first
// sleep is 1000 ms, later ones the watchdog's period; the fourth sleep sets the stop flag.
TEST(DaemonKeeper, StartsAndRestartsTheWatchdogUntilShutDown) {
    FakeProcesses procs;
    std::atomic<bool> updating{false};
    std::atomic<bool> stop{false};
    std::vector<int64_t> sleeps;
    const SleepFn sleep = [&](std::chrono::milliseconds ms) {
        sleeps.push_back(ms.count());
        if (sleeps.size() == 2) {
            procs.running.erase("/opt/kova/Wakewatch");  // the watchdog died
        }
        stop = sleeps.size() == 4;
    };
    procs.running.insert("/opt/other/Wakewatch");  // another folder's: not ours
    const Json::Value config = Daemon(true, 5);
    RunDaemonKeeper(config, "/opt/kova/", procs, updating, sleep, &stop);
    EXPECT_EQ(procs.started, (std::vector<std::string>{"/opt/kova/Wakewatch|/opt/kova/|0",
                                                       "/opt/kova/Wakewatch|/opt/kova/|0"}));
    const int64_t period = WatchPeriod(WatchSettingsFrom(config)).count();
    EXPECT_EQ(sleeps, (std::vector<int64_t>{1000, period, period, period}));
}

// No config, "open" false, "open" of the wrong type, or the stop flag already set: the keeper
// returns without sleeping (a sleep fails the test) and starts nothing.
TEST(DaemonKeeper, OffMissingOrShutDownDoesNothing) {
    const SleepFn never = [](std::chrono::milliseconds) { FAIL() << "slept"; };
    std::atomic<bool> updating{false};
    const std::atomic<bool> stopped{true};
    FakeProcesses procs;
    RunDaemonKeeper(Json::Value(), "/a/", procs, updating, never);
    RunDaemonKeeper(Daemon(false, 5), "/a/", procs, updating, never);
    Json::Value wrongType;
    wrongType["DaemonProcess"]["open"] = "";
    RunDaemonKeeper(wrongType, "/a/", procs, updating, never);
    RunDaemonKeeper(Daemon(true, 5), "/a/", procs, updating, never, &stopped);
    EXPECT_TRUE(procs.started.empty());
}

// The keeper checks at the watchdog's own period (its rule and edge cases
// are the watchdog's tests), and leaves a running watchdog alone.
TEST(DaemonKeeper, ChecksAtTheWatchdogsPeriodAndLeavesARunningOneAlone) {
    FakeProcesses procs;
    procs.running.insert("/a/Wakewatch");
    std::atomic<bool> updating{false};
    std::atomic<bool> stop{false};
    std::vector<int64_t> sleeps;
    const SleepFn sleep = [&](std::chrono::milliseconds ms) {
        sleeps.push_back(ms.count());
        stop = sleeps.size() == 2;
    };
    // Spacetime absent and far too large; the expected period comes from the watchdog's own rule,
    // so the keeper must use WatchPeriod rather than its own reading of spacetime.
    for (const Json::Value& spacetime : {Json::Value(), Json::Value(Json::Int64{1} << 62)}) {
        sleeps.clear();
        stop = false;
        Json::Value config = Daemon(true, spacetime);
        config["DaemonProcess"]["open"] = 1;  // "open" follows the settings rule
        RunDaemonKeeper(config, "/a/", procs, updating, sleep, &stop);
        const int64_t period = WatchPeriod(WatchSettingsFrom(config)).count();
        EXPECT_EQ(sleeps, (std::vector<int64_t>{period, period}));
    }
    EXPECT_TRUE(procs.started.empty());
}

// While an update runs the watchdog stays stopped; an update that ends with
// this terminal still running installed nothing, and the watchdog runs again.
TEST(DaemonKeeper, UpdateThatInstallsNothingBringsTheWatchdogBack) {
    // At each sleep of kUpdateCheck while updating, the case's step changes the running programs;
    // the first sleep of any other length marks the check at which the keeper left the update
    // wait.
    const std::string updater = "/a/Update";
    const std::string watchdog = "/a/Wakewatch";
    struct Case {
        const char* what;
        // What happens at each update check (from 1): the fake's programs change.
        std::function<void(int check, FakeProcesses&)> step;
        int checksUntilOver;  // 0: still updating after the checks run
        bool keeperStartsWatchdog;
    } cases[] = {
        {"the updater comes late, fails and exits",
         [&](int check, FakeProcesses& p) {
             if (check == 3) {
                 p.running.insert(updater);
             }
             if (check == 6) {
                 p.running.erase(updater);
             }
         },
         6, true},
        {"the failed updater shows its window and starts the watchdog",
         [&](int check, FakeProcesses& p) {
             p.running.insert(updater);
             if (check == 4) {
                 p.running.insert(watchdog);
             }
         },
         4, false},
        {"the updater never starts", [](int, FakeProcesses&) {},
         static_cast<int>(kUpdaterStartWait / kUpdateCheck), true},
        {"the updater installs (and will stop us)",
         [&](int, FakeProcesses& p) { p.running.insert(updater); }, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcesses procs;
        std::atomic<bool> updating{true};
        std::atomic<bool> stop{false};
        int checks = 0;
        int overAt = 0;
        const SleepFn sleep = [&](std::chrono::milliseconds ms) {
            if (ms == kUpdateCheck && updating) {
                c.step(++checks, procs);
                EXPECT_TRUE(procs.started.empty()) << "no watchdog while updating";
            } else if (overAt == 0) {
                overAt = checks;
            }
            // The 100-check cap ends the last case, where the updater never leaves and the keeper
            // would otherwise check forever.
            stop = checks >= 100 || overAt != 0;
        };
        RunDaemonKeeper(Daemon(true, 5), "/a/", procs, updating, sleep, &stop);
        // The keeper clears the updating flag when the update is over; it stays set only in the
        // case still updating.
        EXPECT_EQ(updating.load(), c.checksUntilOver == 0);
        EXPECT_EQ(overAt, c.checksUntilOver);
        EXPECT_EQ(procs.started.size(), c.keeperStartsWatchdog ? 1U : 0U);
    }
}

// Only non-empty strings in "player" are stopped, so 7 and "" are skipped. Each pass stops before
// its sleep: pass 1 stops both names and its sleep sets updating, pass 2 stops nothing, its sleep
// clears updating, pass 3 stops both again and its sleep sets stop, four stops in all.
TEST(PlayerKiller, StopsListedPlayersEveryPassPausedWhileUpdating) {
    Json::Value config;
    config["killerotherplayer"] = true;
    config["player"].append("otherplayer");
    config["player"].append(7);
    config["player"].append("");
    config["player"].append("Radio");
    FakeProcesses procs;
    std::atomic<bool> updating{false};
    std::atomic<bool> stop{false};
    int passes = 0;
    RunPlayerKiller(
        config, procs, updating,
        [&](std::chrono::milliseconds ms) {
            EXPECT_EQ(ms, kPlayerKillerPeriod);
            ++passes;
            updating = passes == 1;  // the second pass falls in an update
            stop = passes == 3;
        },
        &stop);
    EXPECT_EQ(procs.stopped,
              (std::vector<std::string>{"otherplayer", "Radio", "otherplayer", "Radio"}));

    // With "killerotherplayer" false the killer returns at once: no sleep and no stops.
    config["killerotherplayer"] = false;
    FakeProcesses idle;
    std::atomic<bool> notUpdating{false};
    RunPlayerKiller(config, idle, notUpdating, [](std::chrono::milliseconds) { FAIL(); });
    EXPECT_TRUE(idle.stopped.empty());
}

TEST(SleepUnless, WakesAtOnceWhenTheFlagIsSet) {
    std::atomic<bool> flag{true};
    // The flag is already set, so the hour-long sleep returns at once.
    SleepUnless(flag)(std::chrono::hours(1));  // returns rather than hanging
    SUCCEED();
}

}  // namespace
}  // namespace kova
