#pragma once
// What the start-up exchange and the status report found at the service,
// and why a plan is fetched. The numbers of InitResult are those the logs
// show.
namespace kova {

enum class InitResult : int {
    NotEnrolled = 0,     // no shop code saved: the enrolment panel is due
    WantBoth = 2,        // the service names another play plan and ad plan
    WantPlan = 3,        // ... another play plan
    WantAdPlan = 4,      // ... another ad plan
    NothingToFetch = 5,  // the plans held are those wanted
    Unreachable = 9,     // the service could not be reached
};

constexpr int ToInt(InitResult result) {
    return static_cast<int>(result);
}
constexpr bool WantsPlan(InitResult result) {
    return result == InitResult::WantBoth || result == InitResult::WantPlan;
}
constexpr bool WantsAdPlan(InitResult result) {
    return result == InitResult::WantBoth || result == InitResult::WantAdPlan;
}

// Why a plan object fetches its plan.
enum class PlanFetch {
    // The service named another plan than the one held: once installed, its
    // id and stamp become the held ones and the receipt is sent.
    Changed,
    // Fetched again with the ids the service last named (after enrolment);
    // nothing is recorded, so the next status still finds the plan new.
    Refresh,
};

}  // namespace kova
