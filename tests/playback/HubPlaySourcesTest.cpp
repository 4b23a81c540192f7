// The controller over the hub's real schedule objects (fake engine only).
#include "terminal/core/HubPlaySources.h"

#include <gtest/gtest.h>

#include <memory>

#include "PlayerFakes.h"
#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/PlayerController.h"

namespace kova {
namespace {

constexpr int64_t kNow = 1'715'767'200;  // a weekday morning

// One all-day ad schedule that is due every whole minute after the last ad.
Json::Value EveryMinuteAdPlan(const std::string& adPath) {
    // The schedule fields are parallel arrays indexed by schedule, so each gets exactly one string
    // element here; `one` replaces the key with a fresh array before appending, so each call
    // leaves a one-element array.
    Json::Value data(Json::objectValue);
    data["id"] = 7;
    auto one = [&](const char* key, const std::string& value) {
        data[key] = Json::Value(Json::arrayValue);
        data[key].append(value);
    };
    one("scheIds", "1");
    one("cycleTypes", "0");
    one("playModels", "3");
    one("startTimes", "00:00:00");
    one("endTimes", "00:00:00");
    one("musicNums", "1");
    one("adinfoIds", "11");
    one("adinfoNames", "Ad");
    one("adUrls", adPath);
    Json::Value doc(Json::objectValue);
    // The schedule sits under "data" beside a string result code, which is the shape
    // InstallAdPlanDocument is given below.
    doc["resultcode"] = "1";
    doc["data"] = data;
    return doc;
}

TEST(HubPlaySources, TheRealAdPlanAndPushedListFeedTheController) {
    test::TempDir dir;
    test::FakeClock clock(kNow * 1000);
    HubEnvironment env;
    env.appDir = dir.str();
    env.clock = &clock;
    CKOVAData hub(env);
    test::RecordingTarget window;
    hub.SetMessageTarget(&window);

    // Write returns the created path, so the engine's opened list can be compared with these exact
    // strings.
    const std::string ad = dir.Write("media/ad.mp3", "x").string();
    const std::string pushed = dir.Write("media/pushed.mp3", "x").string();
    ASSERT_TRUE(hub.AdPlan().InstallAdPlanDocument(0, 1, EveryMinuteAdPlan(ad)));
    STVodInfo item;
    item.id = 5;
    item.type = "1";
    item.dataId = 55;
    item.playname = "Pushed";
    item.playurl = pushed;
    hub.Push().AddVodInfo(item, false);

    HubPlaySources sources(hub);
    test::FakeEngine engine;
    HubPlayerHost host(hub);
    // Only the engine and the sources are given; the remaining parts are value-initialised.
    PlayerController ctl(host, PlayerController::Parts{&engine, &sources});
    // Both lambdas report the engine's current item id as lParam, as the engine's own events
    // would, so the controller can tie them to the item it opened.
    auto playing = [&] {
        ctl.HandleMessage({msg::kEnginePlaying, 0, static_cast<int64_t>(engine.CurrentItem()), {}});
    };
    auto ended = [&] {
        ctl.HandleMessage({msg::kEngineEnd, 0, static_cast<int64_t>(engine.CurrentItem()), {}});
    };

    ctl.PlayStep();  // the ad is due and asked before the pushed list
    playing();
    ASSERT_EQ(engine.Opened(), (std::vector<std::string>{ad}));
    EXPECT_EQ(ctl.Current().source, ItemSource::Ad);
    // 11 is the adinfoIds entry, so the controller's item id comes from the plan, not from the
    // file.
    EXPECT_EQ(ctl.Current().itemId, 11);
    EXPECT_EQ(sources.AdPlayModel(), "3");

    // The clock counts milliseconds and LastAdEndTime seconds: 20 000 ms after kNow gives kNow +
    // 20.
    clock.AdvanceMs(20'000);
    ended();  // a timed ad ended: the next one is a minute away
    EXPECT_EQ(ctl.LastAdEndTime(), kNow + 20);
    // With the ad only just ended, the plan is not due again for a minute, so this step falls
    // through to the pushed list.
    ctl.PlayStep();
    playing();
    ASSERT_EQ(engine.Opened().size(), 2U);
    EXPECT_EQ(engine.Opened()[1], pushed);
    EXPECT_EQ(ctl.Current().source, ItemSource::Pushed);
    EXPECT_EQ(ctl.Current().title, "Pushed");

    // 99 is an id that no installed plan holds.
    EXPECT_FALSE(sources.QueuePlanItemAsPushed(99)) << "no plan holds it";
}

}  // namespace
}  // namespace kova
