/*
 * Tests the rules that decide when an offered software update may install: the plan's play slots,
 * an optional update window, a one-day limit counted from a version's first offer, and a six-hour
 * rest after the updater refuses a version. Times come from At and are read back through Utc, so
 * every expectation is fixed in UTC. Table cases build a small plan with Plan and a window with
 * Window, then pass them through PlanSlotOpenAt into DecideUpdateTime. Other tests cover how the
 * update window is parsed, how plan dates close every slot, and how UpdateWait keeps one pending
 * version and falls due once. The last two drive a hub against the cloud simulator with a fake
 * clock, to see the same rules in the heartbeat's version check.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "SimHub.h"
#include "TestSupport.h"
#include "terminal/core/Heartbeat.h"
#include "terminal/core/UpdateTiming.h"
#include "terminal/model/DialogKind.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

using test::TempDir;

// Local time of the tests: UTC, whatever the machine's zone.
std::tm Utc(int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // gmtime_r fills the caller's tm instead of a shared static one.
    gmtime_r(&tt, &tm);
    return tm;
}

// 2026-06-10 (a Wednesday) at hh:mm UTC.
int64_t At(int hh, int mm, int dayOffset = 0) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from zero; timegm reads the fields as UTC.
    tm.tm_year = 126;
    tm.tm_mon = 5;
    // A negative or large dayOffset can push tm_mday outside the month; timegm normalises it into
    // the neighbouring month, so At(11, 0, -1) is simply the day before.
    tm.tm_mday = 10 + dayOffset;
    tm.tm_hour = hh;
    tm.tm_min = mm;
    return timegm(&tm);
}

// One row of a test plan; times are "HH:MM:SS" text, and equal start and end stand for the whole
// day.
struct SlotSpec {
    const char* days;  // day code: "0" every day, "1".."7" Monday..Sunday
    const char* start;
    const char* end;
};

// Fills the plan's parallel vectors, one entry per slot, with ids "1", "2", … and a fixed volume
// of "50"; an empty list gives a plan with no slots.
std::shared_ptr<const STPlanModel> Plan(const std::vector<SlotSpec>& slots) {
    auto plan = std::make_shared<STPlanModel>();
    int id = 1;
    for (const auto& s : slots) {
        plan->scheIds.push_back(std::to_string(id++));
        plan->cycleTypes.emplace_back(s.days);
        plan->startTimes.emplace_back(s.start);
        plan->endTimes.emplace_back(s.end);
        plan->volumes.emplace_back("50");
    }
    return plan;
}

// Minutes since midnight; an end below the start is a window that runs past midnight, as in the
// cross-midnight cases.
DownloadWindow Window(int startMinute, int endMinute) {
    DownloadWindow w;
    w.open = true;
    w.startMinute = startMinute;
    w.endMinute = endMinute;
    return w;
}

// Worked results at 12:00: a 09–18 slot waits until 18:01, one minute after it ends. A slot
// starting in 5 minutes already counts as busy and waits until 14:01, while one starting in 15
// minutes does not. A 6-minute gap between slots is bridged through to 18:01, but a 15-minute gap
// gives 12:31. With a whole-day plan the wait is one day from the first offer: offered at 09:00,
// it installs at 09:00 the next day.
TEST(UpdateTiming, WaitsForAQuietShopAWindowOrADay) {
    const DownloadWindow none;
    const struct {
        const char* what;
        std::vector<SlotSpec> slots;
        DownloadWindow window;
        int64_t now;
        int64_t firstOffered;  // 0: now
        int64_t expected;      // == now: at once
    } cases[] = {
        {"no plan", {}, none, At(12, 0), 0, At(12, 0)},
        {"slot open now", {{"0", "09:00:00", "18:00:00"}}, none, At(12, 0), 0, At(18, 1)},
        {"slot opening in 5 min", {{"0", "12:05:00", "14:00:00"}}, none, At(12, 0), 0, At(14, 1)},
        {"slot opening in 15 min", {{"0", "12:15:00", "14:00:00"}}, none, At(12, 0), 0, At(12, 0)},
        {"slot ended 2 min ago", {{"0", "09:00:00", "11:58:00"}}, none, At(12, 0), 0, At(12, 0)},
        {"slots only on other days",
         {{"1", "00:00:00", "00:00:00"}},
         none,
         At(12, 0),
         0,
         At(12, 0)},
        {"gap shorter than the lead",
         {{"0", "09:00:00", "12:30:00"}, {"0", "12:36:00", "18:00:00"}},
         none,
         At(12, 0),
         0,
         At(18, 1)},
        {"gap longer than the lead",
         {{"0", "09:00:00", "12:30:00"}, {"0", "12:45:00", "18:00:00"}},
         none,
         At(12, 0),
         0,
         At(12, 31)},
        {"slot across midnight", {{"0", "20:00:00", "02:00:00"}}, none, At(23, 0), 0, At(2, 1, 1)},
        {"window later today",
         {{"0", "09:00:00", "18:00:00"}},
         Window(12 * 60 + 30, 13 * 60),
         At(12, 0),
         0,
         At(12, 30)},
        {"inside the window",
         {{"0", "09:00:00", "18:00:00"}},
         Window(11 * 60, 13 * 60),
         At(12, 0),
         0,
         At(12, 0)},
        {"window across midnight",
         {{"0", "08:00:00", "23:30:00"}},
         Window(23 * 60, 2 * 60),
         At(12, 0),
         0,
         At(23, 0)},
        {"inside a window across midnight",
         {{"0", "00:00:00", "00:00:00"}},
         Window(23 * 60, 2 * 60),
         At(1, 0),
         0,
         At(1, 0)},
        {"whole-day plan: a day after the first offer",
         {{"0", "00:00:00", "00:00:00"}},
         none,
         At(12, 0),
         At(9, 0),
         At(9, 0, 1)},
        {"whole-day plan offered a day ago",
         {{"0", "00:00:00", "00:00:00"}},
         none,
         At(12, 0),
         At(11, 0, -1),
         At(12, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // PlanSlotOpenAt turns the plan and the time function into a predicate over seconds, which
        // DecideUpdateTime consults.
        const auto slotOpen = PlanSlotOpenAt(Plan(c.slots), Utc);
        const int64_t first = c.firstOffered != 0 ? c.firstOffered : c.now;
        const UpdateTime t = DecideUpdateTime(slotOpen, c.window, Utc, c.now, first);
        // t.now means install at once; t.at is only checked when waiting, and UpdateWaitText
        // renders it readably in the failure message.
        EXPECT_EQ(t.now, c.expected == c.now);
        if (!t.now) {
            EXPECT_EQ(t.at, c.expected) << UpdateWaitText(0, t.at, Utc);
        }
    }
}

// A one-digit hour such as "2:00" is accepted, and "open":1 counts as true. "24:00" leaves the
// window closed. A downloadwindow key does not fill the update window, and a plain string in place
// of an object is ignored.
TEST(UpdateTiming, UpdateWindowReadsLikeTheDownloadWindow) {
    const struct {
        const char* config;
        bool open;
        int start;
        int end;
    } cases[] = {
        {R"({"updatewindow":{"open":true,"start":"23:00","end":"2:00"}})", true, 23 * 60, 2 * 60},
        {R"({"updatewindow":{"open":1,"start":"02:30","end":"04:00"}})", true, 150, 240},
        {R"({"updatewindow":{"open":true,"start":"24:00","end":"04:00"}})", false, 0, 0},
        {R"({"updatewindow":{"open":false,"start":"01:00","end":"02:00"}})", false, 0, 0},
        {R"({"downloadwindow":{"open":true,"start":"01:00","end":"02:00"}})", false, 0, 0},
        {R"({"updatewindow":"01:00-02:00"})", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        Json::Value doc;
        ASSERT_TRUE(ParseJson(c.config, doc));
        // Start and end are compared only when the window came out open.
        const DownloadWindow w = TerminalSettings::Parse(doc).updateWindow;
        EXPECT_EQ(w.open, c.open);
        if (c.open) {
            EXPECT_EQ(w.startMinute, c.start);
            EXPECT_EQ(w.endMinute, c.end);
        }
    }
}

TEST(UpdateTiming, PlanOutsideItsDatesHasNoOpenSlot) {
    // Copies the const plan so its dates can be set.
    auto plan = std::make_shared<STPlanModel>(*Plan({{"0", "00:00:00", "00:00:00"}}));
    plan->startDate = "2026-07-01";
    plan->endDate = "2026-07-31";
    const auto slotOpen = PlanSlotOpenAt(plan, Utc);
    EXPECT_FALSE(slotOpen(At(12, 0)));
    // 21 days on, timegm's normalisation lands on the plan's start date.
    EXPECT_TRUE(slotOpen(At(12, 0, 21)));
}

TEST(UpdateWait, WaitsSaysUntilWhenAndFallsDueOnce) {
    UpdateWait wait;
    const auto slotOpen = PlanSlotOpenAt(Plan({{"0", "09:00:00", "18:00:00"}}), Utc);
    // At 12:00 the 09–18 slot is open, so Offered returns false and records version 106 as
    // pending.
    EXPECT_FALSE(wait.Offered(106, slotOpen, {}, Utc, At(12, 0)));
    EXPECT_EQ(wait.Text(), "update to 106 waits until 18:01");
    EXPECT_FALSE(wait.TakeDue(At(18, 0)));
    // TakeDue turns true once the due time has come, then clears the wait, so a later call and
    // Text report nothing.
    EXPECT_TRUE(wait.TakeDue(At(18, 1)));
    EXPECT_FALSE(wait.TakeDue(At(18, 2))) << "once";
    EXPECT_EQ(wait.Text(), "");

    // The day counts from the first offer of a version, through later checks.
    const auto allDay = PlanSlotOpenAt(Plan({{"0", "00:00:00", "00:00:00"}}), Utc);
    // 107 is first offered at 09:00; the second offer at 20:00 keeps that first time, so the wait
    // still ends at 09:00 the next day.
    EXPECT_FALSE(wait.Offered(107, allDay, {}, Utc, At(9, 0)));
    EXPECT_FALSE(wait.Offered(107, allDay, {}, Utc, At(20, 0)));
    EXPECT_EQ(wait.Text(), "update to 107 waits until 09:00");
    EXPECT_TRUE(wait.Offered(107, allDay, {}, Utc, At(9, 0, 1)));
    // Another version starts its own day.
    EXPECT_FALSE(wait.Offered(108, allDay, {}, Utc, At(10, 0, 1)));
    // Offering another version replaces the pending one, and the day counts from that version's
    // own first offer.
    EXPECT_FALSE(wait.Offered(109, allDay, {}, Utc, At(11, 0, 1)));
    EXPECT_EQ(wait.Text(), "update to 109 waits until 11:00");
    // A quiet check installs at once.
    EXPECT_TRUE(wait.Offered(109, PlanSlotOpenAt(nullptr, Utc), {}, Utc, At(11, 30, 1)));
    // The install decided at once clears the pending wait, so the old due time no longer fires.
    EXPECT_FALSE(wait.TakeDue(At(11, 0, 2)));
}

// The refusal record holds the version, the refusal time in seconds and a reason. A version counts
// as refused only if it matches and now lies in the six hours from that time. A clock set before
// the refusal, a broken file or a time given as text all count as not refused.
TEST(UpdateTiming, RefusedVersionRestsForSixHours) {
    TempDir dir;
    const int64_t refusedAt = At(12, 0);
    const std::string file = R"({"versionNum":57,"time":)" + std::to_string(refusedAt) +
                             R"(,"reason":"signature verified by no trusted key"})";
    const struct {
        const char* what;
        std::string content;  // "-": no file
        int version;
        int64_t now;
        bool refused;
    } cases[] = {
        {"no file", "-", 57, At(12, 1), false},
        {"just refused", file, 57, At(12, 1), true},
        {"five hours on", file, 57, At(17, 59), true},
        {"six hours on", file, 57, At(18, 0), false},
        {"another version", file, 58, At(12, 1), false},
        {"clock set far back", file, 57, At(12, 0, -1), false},
        {"garbage", "{\"versionNum\":57,\"time\":", 57, At(12, 1), false},
        {"time as text", R"({"versionNum":57,"time":"1"})", 57, At(12, 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before each case so an earlier case's file cannot carry over; removing a missing
        // file is not an error.
        std::filesystem::remove(dir.path() / "UpdateRefused.ini");
        if (c.content != "-") {
            dir.Write("UpdateRefused.ini", c.content);
        }
        EXPECT_EQ(RefusedRecently(dir.path(), c.version, c.now), c.refused);
    }
}

// The updater refused 106: the version check leaves it alone for a while (no
// download loop), but not another version, and not a technician's check.
TEST(UpdateTimingHeartbeat, RefusedVersionIsNotFetchedAgain) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    TempDir dir;
    test::WriteEnrolled(dir);
    dir.Write("Ver.ini", "105");
    test::FakeClock clock(At(12, 0) * 1000);
    test::RecordingTarget target;
    auto hub = test::MakeSimHub(dir, sim.port(), &target, &clock);
    // The enrolled folder must make Init ask for both the plan and the version before the checks
    // below mean anything.
    ASSERT_EQ(hub->Init(), InitResult::WantBoth);
    // Refused at 11:00 while the clock reads 12:00, so the automatic check is still inside the
    // six-hour rest.
    dir.Write("UpdateRefused.ini", R"({"versionNum":106,"time":)" + std::to_string(At(11, 0)) +
                                       R"(,"reason":"package is not signed"})");
    ASSERT_TRUE(sim.PublishVersion(106, sim.MediaUrl("KOVA_Update.zip")));
    hub->Status(false);  // brings the update flag
    // The automatic check skips the refused version and writes no Update.ini.
    EXPECT_FALSE(hub->LastVersion(false));
    EXPECT_FALSE(dir.Exists("Update.ini"));
    EXPECT_TRUE(hub->LastVersion(true)) << "asked for by hand";
    // Update.ini is removed after each fetch so the next check is judged on its own.
    std::filesystem::remove(dir.path() / "Update.ini");

    clock.SetSeconds(At(17, 0));
    EXPECT_TRUE(hub->LastVersion(false)) << "six hours later";
    std::filesystem::remove(dir.path() / "Update.ini");
    // Back inside the rest, a newly published 107 is fetched anyway, since the record names 106.
    clock.SetSeconds(At(12, 0));
    ASSERT_TRUE(sim.PublishVersion(107, sim.MediaUrl("KOVA_Update.zip")));
    EXPECT_TRUE(hub->LastVersion(false)) << "another version";
}

// The heartbeat's own version check with the service's plan: a version found
// in the middle of a slot is installed once the slot has ended.
TEST(UpdateTimingHeartbeat, VersionFoundInASlotWaitsForItsEnd) {
    test::CloudSim sim;
    ASSERT_TRUE(sim.running());
    Json::Value times(Json::arrayValue);
    times.append("09:00:00");
    times.append("09:00:00");
    // Both entries of the simulator plan's times become 09:00–11:00, so 10:00 is inside a slot.
    ASSERT_TRUE(sim.Set("plans/1001/plan/data/startTimes", times));
    times[0] = "11:00:00";
    times[1] = "11:00:00";
    ASSERT_TRUE(sim.Set("plans/1001/plan/data/endTimes", times));
    TempDir dir;
    test::WriteEnrolled(dir);
    dir.Write("Ver.ini", "105");
    // 10:00 local time today.
    std::tm local = LocalTime(SystemClock().NowSeconds());
    local.tm_hour = 10;
    local.tm_min = 0;
    local.tm_sec = 0;
    // tm_isdst of -1 lets mktime decide daylight saving for the built time.
    local.tm_isdst = -1;
    const int64_t ten = std::mktime(&local);
    test::FakeClock clock(ten * 1000);
    test::RecordingTarget target;
    auto hub = test::MakeSimHub(dir, sim.port(), &target, &clock);
    ASSERT_EQ(hub->Init(), InitResult::WantBoth);
    hub->GetPlan(InitResult::WantBoth);
    ASSERT_TRUE(hub->Plan().Model()) << "the plan is installed";
    ASSERT_TRUE(sim.PublishVersion(106, sim.MediaUrl("KOVA_Update.zip")));
    Heartbeat beat(*hub);
    // Cleared so only messages sent during the rounds below are counted.
    target.Clear();
    // kVersionCheckRounds + 1 rounds make sure the version check runs at least once.
    for (int i = 0; i <= Heartbeat::kVersionCheckRounds; ++i) {
        beat.Round();
    }
    EXPECT_TRUE(dir.Exists("Update.ini"));
    EXPECT_TRUE(target.WithId(msg::kDoModal).empty()) << "no install while the slot is open";
    // The package is already downloaded, but the install waits until one minute after the 11:00
    // end.
    EXPECT_EQ(hub->PendingUpdate().Text(), "update to 106 waits until 11:01");

    // At 11:00 exactly the wait is not yet due.
    clock.SetSeconds(ten + 3600);
    beat.Round();
    EXPECT_TRUE(target.WithId(msg::kDoModal).empty());
    clock.SetSeconds(ten + 3660);
    beat.Round();
    // A second round at 11:01 checks that the due install opens the dialog only once.
    beat.Round();
    const auto opened = target.WithId(msg::kDoModal);
    ASSERT_EQ(opened.size(), 1U) << "once, when the slot has ended";
    EXPECT_EQ(opened[0].wParam, ToWParam(DialogKind::Update));
}

}  // namespace
}  // namespace kova
