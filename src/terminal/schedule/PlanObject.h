#pragma once
// What the hub's start-up and status handling ask of the play plan and the
// ad plan. The schedule objects implement it; tests give recording fakes.
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/model/InitResult.h"

namespace kova {

class IPlanObject {
  public:
    virtual ~IPlanObject() = default;
    // True when the service wants another plan than the one held. A service
    // that assigns none (id 0) makes the object clear its plan; false then.
    virtual bool IsPlanChanged(int64_t id, int64_t stamp) = 0;
    // Fetches the plan from the service.
    virtual void Plan(PlanFetch fetch, int64_t id, int64_t stamp) = 0;
    // Loads the plan saved by the last fetch.
    virtual void ReadPlanSaveFile() = 0;
    // Forgets the identifier and stamp of the plan held, so the next status
    // finds a plan wanted and fetches it again.
    virtual void ForgetPlanIds() = 0;
    // Appends the media URL of every item of the installed plan.
    virtual void GetPlayListMusicUrl(std::vector<std::string>& out) = 0;
};

}  // namespace kova
