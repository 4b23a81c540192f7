// The controller driving the real engine: two short WAV files written by the
// test play one after the other on libvlc's dummy outputs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>

#include "PlayerFakes.h"
#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/playback/PlayerAdapters.h"
#include "terminal/playback/PlayerController.h"

namespace kova {
namespace {

// A tone as 8 kHz mono 16-bit PCM.
std::string WriteTone(const test::TempDir& dir, const std::string& name, int ms) {
    return dir.Write(name, test::ToneWav(ms)).string();
}

// The panel window: engine events wait here until the "GUI" loop takes them.
class QueueTarget final : public IMessageTarget {
  public:
    void Post(Message msg) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(msg));
    }
    int64_t Send(Message msg) override {
        Post(std::move(msg));
        return 0;
    }
    std::deque<Message> Take() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<Message> out;
        out.swap(m_queue);
        return out;
    }

  private:
    std::mutex m_mutex;
    std::deque<Message> m_queue;
};

// One instance held for the run keeps libvlc's plugins (and the libraries
// they load) in memory, so LeakSanitizer does not take their caches for leaks.
class KeepPluginsLoaded final : public ::testing::Environment {
  public:
    void SetUp() override {
        static MediaEngine* keeper = new MediaEngine();
        keeper->SetExtraArguments({"--aout=adummy", "--vout=dummy", "--quiet"});
        keeper->CreateInstance();
    }
};
const auto* const kKeeper = ::testing::AddGlobalTestEnvironment(new KeepPluginsLoaded);

TEST(PlayerWithEngine, TwoItemsPlayOneAfterTheOther) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    const std::string first = WriteTone(dir, "first.wav", 2500);
    const std::string second = WriteTone(dir, "second.wav", 2500);

    MediaEngine engine;
    engine.SetExtraArguments({"--aout=adummy", "--vout=dummy", "--quiet"});
    QueueTarget panel;
    engine.PostEventsTo(&panel);
    engine.CreateInstance();
    MediaEnginePlayer player(engine, false);

    test::FakeSources sources;
    sources.plan = {test::Local(first, 1), test::Local(second, 2)};
    test::FakeView view;
    HubPlayerHost host(hub);
    PlayerController ctl(host, PlayerController::Parts{&player, &sources, &view});
    ctl.SetPanelTarget(&panel);

    std::vector<int> seen;  // engine events handled, in order
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline &&
           !(sources.finished == 2 && ctl.State() == PlayState::Ended)) {
        for (const Message& m : panel.Take()) {
            if (m.id != msg::kEngineOpening + 1) {
                seen.push_back(m.id);
            }
            ctl.HandleMessage(m);
        }
        if (std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(500)) {
            last = std::chrono::steady_clock::now();
            ctl.PlayStep();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ctl.StopWorkers();
    engine.Close();

    EXPECT_EQ(sources.finished, 2);
    EXPECT_EQ(ctl.State(), PlayState::Ended);
    const std::vector<int> expected = {msg::kEngineOpening, msg::kEngineOpening + 2,
                                       msg::kEngineOpening, msg::kEngineOpening + 2};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(view.marked, (std::vector<std::pair<ItemSource, int64_t>>{{ItemSource::Plan, 1},
                                                                        {ItemSource::Plan, 2}}));
    EXPECT_GE(view.progress, 0) << "position events reached the panel";
}

}  // namespace
}  // namespace kova
