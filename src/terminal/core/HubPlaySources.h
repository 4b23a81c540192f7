#pragma once
// The controller's sources over the hub's schedule objects: the song sheet,
// the ad plan, the pushed list and the play plan.
#include "terminal/playback/PlayerInterfaces.h"
#include "terminal/schedule/CAdPlan.h"

namespace kova {

class CKOVAData;

class HubPlaySources final : public IPlaySources {
  public:
    explicit HubPlaySources(CKOVAData& hub) : m_hub(hub) {}

    CurrentItem SongSheetItem(const SourceContext& ctx) override;
    CurrentItem AdItem(const SourceContext& ctx, bool& duckSoon) override;
    AdOutlook AdAtEnd(const SourceContext& ctx) const override;
    CurrentItem PushedItem(const SourceContext& ctx) override;
    CurrentItem PlanItem(const SourceContext& ctx, PlanAsks& asks) override;
    void ItemPlayed(ItemSource source, int64_t itemId, int64_t now) override;

    int64_t PlanSongsFinished() const override;
    void CountPlanSongFinished() override;
    bool CutPending() const override;
    void RequestCut(CutKind kind, int64_t itemId) override;
    bool QueuePlanItemAsPushed(int64_t itemId) override;
    std::string AdPlayModel() const override;

  private:
    AdTick MakeAdTick(const SourceContext& ctx) const;

    CKOVAData& m_hub;
};

}  // namespace kova
