// The controller driving the real engine: two short WAV files written by the
// test play one after the other on libvlc's dummy outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "LogCapture.h"
#include "PlayerFakes.h"
#include "TestSupport.h"
#include "platform/Process.h"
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
            if (m.id != msg::kEnginePosition) {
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
    const std::vector<int> expected = {msg::kEnginePlaying, msg::kEngineEnd, msg::kEnginePlaying,
                                       msg::kEngineEnd};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(view.marked, (std::vector<std::pair<ItemSource, int64_t>>{{ItemSource::Plan, 1},
                                                                        {ItemSource::Plan, 2}}));
    EXPECT_GE(view.progress, 0) << "position events reached the panel";
}

// Takes the audio in real time, as a sound card would: the dummy output
// runs ahead, and an item would end before its position is ever reported.
class PacedTap final : public IAudioTap {
  public:
    void Play(uint64_t /*item*/, const int16_t* /*samples*/, unsigned frames,
              int64_t ptsUs) override {
        m_end = ptsUs + static_cast<int64_t>(frames) * 1'000'000 / 8000;
        SleepUntil(ptsUs);
    }
    void Flush(uint64_t /*item*/, int64_t /*ptsUs*/) override {}
    void Drain(uint64_t /*item*/) override { SleepUntil(m_end); }

  private:
    static void SleepUntil(int64_t us) {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::clamp<int64_t>(us - now, 0, 500'000)));
    }
    std::atomic<int64_t> m_end{0};
};

// The real engine as the controller sees it; a test notes its opens.
class ObservedEngine : public IPlayerEngine {
  public:
    explicit ObservedEngine(MediaEngine& engine) : m_inner(engine, false) {}
    bool Open(const std::string& device, const std::string& path) override {
        return m_inner.Open(device, path);
    }
    bool Prepare(const std::string& path) override { return m_inner.Prepare(path); }
    void Stop() override { m_inner.Stop(); }
    bool StopIfCurrent(uint64_t item) override { return m_inner.StopIfCurrent(item); }
    void Pause() override { m_inner.Pause(); }
    void Resume() override { m_inner.Resume(); }
    int64_t GetTime() const override { return m_inner.GetTime(); }
    int64_t GetLength() const override { return m_inner.GetLength(); }
    void SetTime(int64_t ms) override { m_inner.SetTime(ms); }
    void SetVolume(int volume) override { m_inner.SetVolume(volume); }
    uint64_t CurrentItem() const override { return m_inner.CurrentItem(); }
    bool VideoMode() const override { return false; }
    void ListAudioDevices() override {}

  private:
    MediaEnginePlayer m_inner;
};

// The engine as the controller sees it, counting the opens whose file was
// already opened ahead.
class AheadCounter final : public ObservedEngine {
  public:
    explicit AheadCounter(MediaEngine& engine) : ObservedEngine(engine), m_engine(engine) {}
    bool Open(const std::string& device, const std::string& path) override {
        opens.push_back(m_engine.PreparedPath() == path);
        return ObservedEngine::Open(device, path);
    }

    std::vector<bool> opens;

  private:
    MediaEngine& m_engine;
};

TEST(PlayerWithEngine, ALearntSuccessorStartsFromTheFileOpenedAhead) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    const std::string a = WriteTone(dir, "a.wav", 1200);
    const std::string b = WriteTone(dir, "b.wav", 1200);

    MediaEngine engine;
    engine.SetExtraArguments({"--aout=adummy", "--vout=dummy", "--quiet"});
    QueueTarget panel;
    engine.PostEventsTo(&panel);
    engine.CreateInstance();
    PacedTap tap;
    engine.SetAudioTap(&tap, 8000, 1);
    AheadCounter player(engine);
    test::FakeSources sources;
    sources.plan = {test::Local(a, 1), test::Local(b, 2), test::Local(a, 1), test::Local(b, 2)};
    HubPlayerHost host(hub);
    PlayerController ctl(host, PlayerController::Parts{&player, &sources});
    ctl.SetPanelTarget(&panel);

    int playing = 0;
    int ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto lastTick = std::chrono::steady_clock::now();
    ctl.PlayStep();
    while (std::chrono::steady_clock::now() < deadline &&
           !(sources.finished == 4 && ctl.State() == PlayState::Ended)) {
        for (const Message& m : panel.Take()) {
            playing += m.id == msg::kEnginePlaying ? 1 : 0;
            ended += m.id == msg::kEngineEnd ? 1 : 0;
            ctl.HandleMessage(m);
        }
        // The tick follows the position, which opens the next file ahead.
        if (std::chrono::steady_clock::now() - lastTick >= std::chrono::milliseconds(500)) {
            lastTick = std::chrono::steady_clock::now();
            ctl.PlayStep();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctl.StopWorkers();
    engine.Close();

    EXPECT_EQ(sources.finished, 4);
    EXPECT_EQ(playing, 4);
    EXPECT_EQ(ended, 4);
    // b after a was learnt from the first round; the second b needed no open.
    EXPECT_EQ(player.opens, (std::vector<bool>{false, false, false, true}));
}

// The engine as the controller sees it, noting when each open came.
class OpenClock final : public ObservedEngine {
  public:
    explicit OpenClock(MediaEngine& engine) : ObservedEngine(engine) {}
    bool Open(const std::string& device, const std::string& path) override {
        opens.emplace_back(path, std::chrono::steady_clock::now());
        return ObservedEngine::Open(device, path);
    }

    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> opens;
};

// libvlc's input blocks on a FIFO that stops being written: libvlc holds
// the item, and its position stands. Within about 5 s the item is reopened
// where it stood, about 5 s later skipped, and the next item plays.
TEST(PlayerWithEngine, AnItemWhoseInputBlocksIsReopenedThenSkipped) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    const std::string next = WriteTone(dir, "next.wav", 4000);
    const std::string fifo = (dir.path() / "blocked.wav").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Held open for writing all along (a writer that stalls, not one that
    // ends): the start of a file that says it lasts a minute, then nothing.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    struct CloseOnExit {
        int fd;
        ~CloseOnExit() { ::close(fd); }
    } const closeWriter{writer};
    const std::string wav = test::ToneWav(60'000).substr(0, 44) + test::ToneWav(1500).substr(44);
    ASSERT_EQ(::write(writer, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));

    MediaEngine engine;
    engine.SetExtraArguments({"--aout=adummy", "--vout=dummy", "--quiet"});
    QueueTarget panel;
    engine.PostEventsTo(&panel);
    engine.CreateInstance();
    OpenClock player(engine);
    test::FakeSources sources;
    sources.plan = {test::Local(fifo, 1), test::Local(next, 2)};
    HubPlayerHost host(hub);
    test::LogCapture log;
    PlayerController ctl(host, PlayerController::Parts{&player, &sources});
    ctl.SetPanelTarget(&panel);

    using Clock = std::chrono::steady_clock;
    int64_t lastTime = -1;
    Clock::time_point lastMove = Clock::now();
    Clock::time_point stoodFrom{};  // when the first player's position last moved
    const auto deadline = Clock::now() + std::chrono::seconds(40);
    auto lastTick = Clock::now();
    ctl.PlayStep();
    while (Clock::now() < deadline && !(sources.finished == 1 && ctl.State() == PlayState::Ended)) {
        for (const Message& m : panel.Take()) {
            ctl.HandleMessage(m);
        }
        if (Clock::now() - lastTick >= std::chrono::milliseconds(500)) {
            lastTick = Clock::now();
            if (const int64_t t = player.GetTime(); t != lastTime) {
                lastTime = t;
                lastMove = Clock::now();
            }
            if (player.opens.size() == 1) {
                stoodFrom = lastMove;
            }
            ctl.PlayStep();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ctl.StopWorkers();
    engine.Close();

    ASSERT_EQ(player.opens.size(), 3U);
    EXPECT_EQ(player.opens[1].first, fifo) << "reopened";
    EXPECT_EQ(player.opens[2].first, next) << "then skipped";
    EXPECT_EQ(sources.finished, 1) << "the next item played to its end";
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const double toReopen = seconds(player.opens[1].second - stoodFrom);
    const double toSkip = seconds(player.opens[2].second - player.opens[1].second);
    EXPECT_GE(toReopen, 4.0);
    EXPECT_LE(toReopen, 7.0);
    EXPECT_GE(toSkip, 4.5);
    EXPECT_LE(toSkip, 7.0);
    const auto stalls = log.Containing("stall");
    ASSERT_EQ(stalls.size(), 2U);
    EXPECT_NE(stalls[0].find("reopened"), std::string::npos);
    EXPECT_NE(stalls[1].find("skipped as failed"), std::string::npos);
}

TEST(KioskBrowser, OpensOnlyWebPagesAndNeverAsAnOption) {
    // Locations a service could send: none of them may reach the browser.
    test::FakeProcesses fake;
    KioskBrowser refusing(fake, "browser", "/");
    for (const char* location :
         {"--renderer-cmd-prefix=/tmp/prog", "-kiosk", "file:///etc/passwd", "/etc/passwd",
          "javascript:alert(1)", "ftp://host/page", "http://", "https:", "", " http://x/"}) {
        EXPECT_FALSE(refusing.OpenKiosk(location)) << location;
    }
    EXPECT_TRUE(fake.StartedList().empty());

    // A real browser stand-in records what it was given.
    test::TempDir dir;
    const std::string args = (dir.path() / "args").string();
    const auto browser = dir.Write("browser", "#!/bin/sh\nprintf '%s\\n' \"$@\" >" + args +
                                                  ".part && mv " + args + ".part " + args + "\n");
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    KioskBrowser kiosk(SystemProcesses(), browser.string(), dir.str());
    ASSERT_TRUE(kiosk.OpenKiosk("HTTPS://shop.example/page?a=--b"));
    ASSERT_TRUE(test::WaitUntil([&] { return dir.Exists("args"); }));
    EXPECT_EQ(dir.Read("args"), "--kiosk\n--\nHTTPS://shop.example/page?a=--b\n");
}

}  // namespace
}  // namespace kova
