#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PlanTestSupport.h"
#include "terminal/schedule/CAdPlan.h"

namespace kova::test {
namespace {

using HeldPlanLog = PlanFixture;

// The play plan and the ad plan share the keeping of their held plan; each
// still logs it under its own names.
TEST_F(HeldPlanLog, EachPlanObjectLogsUnderItsOwnNames) {
    struct Case {
        std::string owner;
        const char* file;
        IPlanObject* object;
        std::function<void(int64_t, int64_t)> hold, update;
        std::vector<std::string> lost, receipt, cleared;
    };
    CAdPlan& ad = hub->AdPlan();
    const Case cases[] = {
        {"CPlan::",
         "Plan.ini",
         &plan(),
         [&](int64_t id, int64_t stamp) { plan().WriteRegedit(id, stamp); },
         [&](int64_t id, int64_t stamp) { plan().UpdateRegedit(id, stamp); },
         {"CPlan::ReadPlanSaveFile start", "CPlan::ReadPlanSaveFile open Plan.ini error",
          "CPlan::ReadPlanSaveFile regedit planId,lastMusicUpdate，reset 0，get plan",
          "CPlan::UpdateRegedit start", "CPlan::UpdateRegedit end", "CPlan::ReadPlanSaveFile end"},
         {"CPlan::UpdateRegedit start", "CPlan::ReportPlan start", "CPlan::ReportPlan post error",
          "CPlan::ReportPlan end", "CPlan::UpdateRegedit end"},
         {"CPlan::ClearPlan start", "CPlan::WritePlanSaveFile start", "CPlan::SetstPlanPlay start",
          "CPlan::SetstPlanPlay end", "CPlan::WritePlanSaveFile write Plan.ini error",
          "CPlan::WritePlanSaveFile end", "CPlan::UpdateRegedit start", "CPlan::UpdateRegedit end",
          "CPlan::ClearPlan end"}},
        {"CAdPlan::",
         "AdPlan.ini",
         &ad,
         [&](int64_t id, int64_t stamp) { ad.WriteRegedit(id, stamp); },
         [&](int64_t id, int64_t stamp) { ad.UpdateRegedit(id, stamp); },
         {"CAdPlan::ReadAdPlanSaveFile start", "CAdPlan::ReadAdPlanSaveFile open AdPlan.ini error",
          "CAdPlan::ReadAdPlanSaveFile regedit AdplanId ,adUpdateTime,reset 0,get adplan",
          "CAdPlan::UpdateRegedit start", "CAdPlan::UpdateRegedit end",
          "CAdPlan::ReadAdPlanSaveFile end"},
         {"CAdPlan::UpdateRegedit start", "CAdPlan::ReportAdPlan start",
          "CAdPlan::ReportAdPlan post error", "CAdPlan::ReportAdPlan end",
          "CAdPlan::UpdateRegedit end"},
         {"CAdPlan::ClearPlan start", "CAdPlan::WriteAdPlanSaveFile start",
          "CAdPlan::SetstAdPlanPlay start", "CAdPlan::SetstAdPlanPlay end",
          "CAdPlan::WriteAdPlanSaveFile write AdPlan.ini error", "CAdPlan::WriteAdPlanSaveFile end",
          "CAdPlan::UpdateRegedit start", "CAdPlan::UpdateRegedit end", "CAdPlan::ClearPlan end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        LogCapture log;
        // Its file gone while a plan is held: the pair is dropped.
        c.hold(5, 9);
        c.object->ReadPlanSaveFile();
        EXPECT_EQ(log.Take(c.owner), c.lost);
        // A real plan taken on: its receipt cannot reach the service.
        c.update(5, 9);
        EXPECT_EQ(log.Take(c.owner), c.receipt);
        // None assigned any more, and the file cannot be written.
        std::filesystem::create_directories(dir.path() / c.file);
        EXPECT_FALSE(c.object->IsPlanChanged(0, 1));
        EXPECT_EQ(log.Take(c.owner), c.cleared);
    }
}

// Killed after its file was rewritten and before the new pair was saved, the
// terminal must not start again trusting the old pair for the new file.
TEST_F(PlanFixture, ACrashBetweenFileAndPairMakesTheNextStartFetchAgain) {
    CAdPlan& ad = hub->AdPlan();
    const struct {
        const char* owner;
        int64_t SavedState::*id;
        std::function<void(int64_t, int64_t)> hold, update;
        std::function<void()> rewrite;
    } cases[] = {
        {"plan", &SavedState::planId,
         [&](int64_t id, int64_t stamp) { plan().WriteRegedit(id, stamp); },
         [&](int64_t id, int64_t stamp) { plan().UpdateRegedit(id, stamp); },
         [&] { plan().WritePlanSaveFile(STPlanModel{}); }},
        {"ad plan", &SavedState::adplanId,
         [&](int64_t id, int64_t stamp) { ad.WriteRegedit(id, stamp); },
         [&](int64_t id, int64_t stamp) { ad.UpdateRegedit(id, stamp); },
         [&] { ad.WriteAdPlanSaveFile(STAdplanModel{}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        c.hold(5, 9);
        c.rewrite();  // the crash comes here
        EXPECT_EQ(MakeHub()->GetSavedState().*c.id, 0);
        c.update(6, 10);  // ... or the pair follows
        EXPECT_EQ(MakeHub()->GetSavedState().*c.id, 6);
        // The same pair again after a rewrite: saved again, not skipped.
        c.rewrite();
        c.update(6, 10);
        EXPECT_EQ(MakeHub()->GetSavedState().*c.id, 6);
    }
}

}  // namespace
}  // namespace kova::test
