#pragma once
#include <functional>
#include <string>
#include <vector>

#include "terminal/schedule/PlanObject.h"

namespace kova::test {

// A plan object that says what it was asked to do.
class RecordingPlan final : public IPlanObject {
  public:
    bool changed = false;
    std::vector<std::string> calls;
    std::function<void()> duringFetch;  // runs inside each Plan() call
    bool IsPlanChanged(int64_t /*id*/, int64_t /*stamp*/) override { return changed; }
    void Plan(PlanFetch fetch, int64_t id, int64_t /*stamp*/) override {
        calls.push_back(std::string(fetch == PlanFetch::Changed ? "fetch changed " : "refresh ") +
                        std::to_string(id));
        if (duringFetch) {
            duringFetch();
        }
    }
    void ReadPlanSaveFile() override { calls.push_back("load"); }
    void ForgetPlanIds() override { calls.push_back("forget"); }
    void GetPlayListMusicUrl(std::vector<std::string>& out) override { out.push_back("u"); }
};

}  // namespace kova::test
