// The engine against real libvlc playing short WAV files written by the test,
// on libvlc's dummy (or file) outputs so no sound card is needed.
#include "terminal/playback/MediaEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

using test::RecordingTarget;
using test::TempDir;

constexpr int kPlaying = msg::kEnginePlaying;
constexpr int kPosition = msg::kEnginePosition;
constexpr int kEnd = msg::kEngineEnd;
constexpr int kError = msg::kEngineError;
constexpr int kWaitMs = 15000;

// Every engine of the run gets these through KOVA_VLC_ARGS; a test's own
// arguments come later and win.
constexpr const char* kEnvArgs = " --aout=adummy  --vout=dummy ";

// A 440 Hz tone as 8 kHz mono 16-bit PCM.
std::string WriteTone(const TempDir& dir, const std::string& name, int ms) {
    return dir.Write(name, test::ToneWav(ms)).string();
}

// Messages of one id that belong to one player.
std::vector<Message> ForItem(const RecordingTarget& target, int id, uint64_t item) {
    std::vector<Message> out;
    for (const auto& m : target.WithId(id)) {
        if (m.lParam == static_cast<int64_t>(item)) {
            out.push_back(m);
        }
    }
    return out;
}

bool WaitForItem(const RecordingTarget& target, int id, uint64_t item) {
    return test::WaitUntil([&] { return !ForItem(target, id, item).empty(); }, kWaitMs, 20);
}

class FakeVideoWindow final : public IVideoWindow {
  public:
    uint32_t NativeId() const override { return 0; }
    void Show() override { ++shown; }
    bool PixelSize(int& width, int& height) const override {
        width = 1280;
        height = 720;
        return true;
    }
    std::atomic<int> shown{0};
};

// The last libvlc release unloads libvlc's plugins and the libraries they
// pulled in (OpenMP, pixman, ...); LeakSanitizer then reports those libraries'
// process-lifetime caches as lost. One instance held for the whole run keeps
// them loaded, as the terminal's single instance does.
class KeepPluginsLoaded final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Before any libvlc thread exists, so changing the environment is safe.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        ASSERT_EQ(setenv("KOVA_VLC_ARGS", kEnvArgs, 1), 0);
        static MediaEngine* keeper = new MediaEngine();
        keeper->SetExtraArguments({"--quiet"});
        keeper->CreateInstance();
    }
};
// gtest's registration idiom; nothing can be caught before main anyway.
// NOLINTNEXTLINE(cert-err58-cpp)
const auto* const kKeeper = ::testing::AddGlobalTestEnvironment(new KeepPluginsLoaded);

TEST(MediaEngineArgs, RotationEnvironmentAndExtraArguments) {
    struct Row {
        bool video;
        int rotation;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {false, 1, {}},
        {true, 0, {}},
        {true, 1, {"--video-filter=transform", "--transform-type=90"}},
        {true, 2, {"--video-filter=transform", "--transform-type=180"}},
        {true, 3, {"--video-filter=transform", "--transform-type=270"}},
        {true, 5, {"--video-filter=transform"}},
    };
    for (const auto& row : rows) {
        MediaEngine engine;
        engine.SetVideo({row.video, row.rotation, 1, nullptr});
        engine.SetExtraArguments({"--quiet"});
        auto expected = row.expected;
        expected.insert(expected.end(), {"--aout=adummy", "--vout=dummy", "--quiet"});
        EXPECT_EQ(engine.InstanceArguments(), expected) << row.video << " " << row.rotation;
    }
}

TEST(MediaEngineArgs, NetworkLocationIsACaseFreePrefixTest) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"HTTP://127.0.0.1/a.mp3", true}, {"https://h/a.mp3", true},
        {"ftp://h/a.mp3", true},          {"RtSp://h/live", true},
        {"ftpfiles/a.mp3", true},         {"/music/a.mp3", false},
        {"/srv/http/a.mp3", false},       {"", false},
    };
    for (const auto& [path, network] : rows) {
        EXPECT_EQ(MediaEngine::IsNetworkLocation(path), network) << path;
    }
}

class MediaEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.SetExtraArguments({"--quiet"});
        engine.PostEventsTo(&target);
    }

    TempDir dir;
    RecordingTarget target;
    MediaEngine engine;  // last: goes before the target its callbacks post to
};

TEST_F(MediaEngineTest, PlaysALocalFileToTheEndAndReportsThroughMessages) {
    const auto tone = WriteTone(dir, "tone one.wav", 1500);
    EXPECT_EQ(engine.GetTime(), 0);
    EXPECT_EQ(engine.CurrentItem(), 0U);

    engine.KeepPositionDetail(10000);
    ASSERT_TRUE(engine.Open("", tone));
    const uint64_t item = engine.CurrentItem();
    ASSERT_NE(item, 0U);
    ASSERT_TRUE(WaitForItem(target, kPlaying, item));
    EXPECT_TRUE(test::WaitUntil([&] { return engine.GetLength() > 0; }, kWaitMs, 20));
    EXPECT_NEAR(static_cast<double>(engine.GetLength()), 1500.0, 50.0);
    EXPECT_GE(engine.GetTime(), 0);
    ASSERT_TRUE(WaitForItem(target, kEnd, item));

    EXPECT_FALSE(target.WithId(kPosition).empty());
    EXPECT_TRUE(target.WithId(kError).empty());
    for (const auto& e : target.Entries()) {
        EXPECT_FALSE(e.sent) << e.msg.id;  // posted, never sent from libvlc's thread
        EXPECT_EQ(e.msg.wParam, static_cast<int64_t>(reinterpret_cast<intptr_t>(&engine)));
        EXPECT_EQ(e.msg.lParam, static_cast<int64_t>(item));
    }

    // The end-of-item stop releases the player; then nothing is left to ask.
    EXPECT_TRUE(engine.StopIfCurrent(item));
    EXPECT_EQ(engine.CurrentItem(), 0U);
    EXPECT_EQ(engine.GetLength(), 0);
    EXPECT_EQ(engine.GetVolume(), -1);
    EXPECT_EQ(engine.State(), MediaEngine::PlayerState::None);
    engine.Pause();
    engine.Resume();
    engine.SetTime(500);
    EXPECT_EQ(engine.CurrentItem(), 0U);

    // A closed engine makes a new instance on the next Open.
    engine.Close();
    target.Clear();
    ASSERT_TRUE(engine.Open("", tone));
    EXPECT_GT(engine.CurrentItem(), item);
    EXPECT_TRUE(WaitForItem(target, kEnd, engine.CurrentItem()));
}

// The GUI's tick reads the position itself: reports come only within the
// detail window (and before the length is known), none without one.
TEST_F(MediaEngineTest, PositionReportsComeOnlyWithinTheDetailWindow) {
    constexpr int kToneMs = 6000;
    const auto tone = WriteTone(dir, "long tone.wav", kToneMs);
    auto reportsWithDetail = [&](int64_t detailMs) {
        engine.KeepPositionDetail(detailMs);
        EXPECT_TRUE(engine.Open("", tone));
        const uint64_t item = engine.CurrentItem();
        EXPECT_TRUE(WaitForItem(target, kEnd, item));
        return ForItem(target, kPosition, item).size();
    };
    const size_t all = reportsWithDetail(2 * kToneMs);
    const size_t lastTwoSeconds = reportsWithDetail(2000);
    EXPECT_EQ(reportsWithDetail(0), 0U);
    EXPECT_GT(lastTwoSeconds, 0U);
    EXPECT_GT(all, lastTwoSeconds);
}

TEST_F(MediaEngineTest, PauseHoldsThePositionAndResumeGoesOn) {
    const auto tone = WriteTone(dir, "long.wav", 3000);
    ASSERT_TRUE(engine.Open("", tone));
    const uint64_t item = engine.CurrentItem();
    ASSERT_TRUE(WaitForItem(target, kPlaying, item));

    // A second pause must not toggle the player back on.
    engine.Pause();
    engine.Pause();
    ASSERT_TRUE(test::WaitUntil([&] { return engine.State() == MediaEngine::PlayerState::Paused; },
                                kWaitMs, 20));
    const int64_t held = engine.GetTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(engine.State(), MediaEngine::PlayerState::Paused);
    EXPECT_EQ(engine.GetTime(), held);
    EXPECT_TRUE(ForItem(target, kEnd, item).empty());

    engine.Resume();
    EXPECT_TRUE(
        test::WaitUntil([&] { return ForItem(target, kPlaying, item).size() >= 2; }, kWaitMs, 20));
    EXPECT_TRUE(WaitForItem(target, kEnd, item));
}

TEST_F(MediaEngineTest, VolumeIsScaledByAQuarterAndCarriesOverToTheNextItem) {
    // The dummy and file outputs keep no volume; ALSA's null device does.
    engine.SetExtraArguments(
        {"--aout=alsa", "--alsa-audio-device=null", "--vout=dummy", "--quiet"});
    const auto tone = WriteTone(dir, "long.wav", 3000);
    engine.SetVolume(33);
    ASSERT_TRUE(engine.Open("", tone));
    ASSERT_TRUE(WaitForItem(target, kPlaying, engine.CurrentItem()));
    EXPECT_EQ(engine.GetVolume(), 41);

    // libvlc drops a volume set in the moment its output starts (just after
    // Playing); wait until a set holds.
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            engine.SetVolume(20);
            return engine.GetVolume() == 25;
        },
        kWaitMs, 20));
    const std::vector<std::pair<int, int>> rows = {{100, 125}, {0, 0}, {-1, 0}, {80, 100}};
    for (const auto& [volume, expected] : rows) {
        // Under load libvlc can still drop a set now and then: set again until it holds.
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                engine.SetVolume(volume);
                return engine.GetVolume() == expected;
            },
            kWaitMs, 20))
            << volume << " read back as " << engine.GetVolume();
    }

    // A new player starts at the level last asked for, not at libvlc's default.
    ASSERT_TRUE(engine.Open("", tone));
    ASSERT_TRUE(WaitForItem(target, kPlaying, engine.CurrentItem()));
    EXPECT_EQ(engine.GetVolume(), 100);
}

TEST_F(MediaEngineTest, PlaysAFileServedOverHttp) {
    WriteTone(dir, "media/tone.wav", 2000);
    test::CloudSimOptions options;
    options.mediaDir = (dir.path() / "media").string();
    test::CloudSim sim(options);
    ASSERT_TRUE(sim.running());

    // The scheme test ignores case; the location keeps its capitals.
    const std::string url = sim.MediaUrl("tone.wav");
    for (const auto& location : {url, "HTTP" + url.substr(4)}) {
        target.Clear();
        ASSERT_TRUE(engine.Open("", location)) << location;
        const uint64_t item = engine.CurrentItem();
        ASSERT_TRUE(WaitForItem(target, kPlaying, item)) << location;
        EXPECT_NEAR(static_cast<double>(engine.GetLength()), 2000.0, 50.0);
        EXPECT_TRUE(WaitForItem(target, kEnd, item)) << location;
        EXPECT_TRUE(ForItem(target, kError, item).empty());
    }

    target.Clear();
    ASSERT_TRUE(engine.Open("", sim.MediaUrl("gone.wav")));
    const uint64_t item = engine.CurrentItem();
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            return !ForItem(target, kError, item).empty() || !ForItem(target, kEnd, item).empty();
        },
        kWaitMs, 20));
}

TEST_F(MediaEngineTest, UnplayableItemsEndInTheErrorOrEndPath) {
    const std::vector<std::string> rows = {(dir.path() / "missing.wav").string(),
                                           "http://127.0.0.1:1/none.wav"};
    for (const auto& path : rows) {
        target.Clear();
        ASSERT_TRUE(engine.Open("", path)) << path;
        const uint64_t item = engine.CurrentItem();
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                return !ForItem(target, kError, item).empty() ||
                       !ForItem(target, kEnd, item).empty();
            },
            kWaitMs, 20))
            << path;
    }
    EXPECT_FALSE(engine.Open("", ""));
}

TEST_F(MediaEngineTest, OpenWhilePlayingReplacesThePlayer) {
    const auto first = WriteTone(dir, "first.wav", 3000);
    const auto second = WriteTone(dir, "second.wav", 1000);
    ASSERT_TRUE(engine.Open("", first));
    const uint64_t a = engine.CurrentItem();
    ASSERT_TRUE(WaitForItem(target, kPlaying, a));

    ASSERT_TRUE(engine.Open("", second));
    const uint64_t b = engine.CurrentItem();
    EXPECT_NE(a, b);
    ASSERT_TRUE(WaitForItem(target, kEnd, b));
    EXPECT_NEAR(static_cast<double>(engine.GetLength()), 1000.0, 50.0);
    // The first player was stopped, not played out, and raised nothing after.
    EXPECT_TRUE(ForItem(target, kEnd, a).empty());
    EXPECT_TRUE(ForItem(target, kError, a).empty());
}

// The end of item A is handled on a worker while the GUI thread already
// opened item B: that late stop must leave B alone.
TEST_F(MediaEngineTest, LateStopOfAnEndedItemLeavesTheNextOnePlaying) {
    const auto first = WriteTone(dir, "first.wav", 1000);
    const auto second = WriteTone(dir, "second.wav", 1500);
    ASSERT_TRUE(engine.Open("", first));
    const uint64_t a = engine.CurrentItem();
    ASSERT_TRUE(WaitForItem(target, kEnd, a));

    // Racing: the worker may come before or after the Open.
    std::thread worker([&] { engine.StopIfCurrent(a); });
    ASSERT_TRUE(engine.Open("", second));
    worker.join();
    const uint64_t b = engine.CurrentItem();
    EXPECT_NE(b, 0U);
    EXPECT_NE(b, a);

    EXPECT_FALSE(engine.StopIfCurrent(a));
    EXPECT_EQ(engine.CurrentItem(), b);
    EXPECT_TRUE(WaitForItem(target, kEnd, b));
    EXPECT_TRUE(engine.StopIfCurrent(b));
}

TEST_F(MediaEngineTest, VideoModeShowsTheWindowAndTakesItsAspectRatio) {
    const auto tone = WriteTone(dir, "clip.wav", 1000);
    for (const int stretch : {1, 0}) {
        FakeVideoWindow window;
        engine.Close();
        engine.SetVideo({true, 1, stretch, &window});
        target.Clear();
        ASSERT_TRUE(engine.Open("", tone));
        const uint64_t item = engine.CurrentItem();
        EXPECT_EQ(window.shown.load(), 1);
        EXPECT_EQ(engine.VideoAspectRatio(), stretch > 0 ? "1280:720" : "") << stretch;
        ASSERT_TRUE(WaitForItem(target, kEnd, item));
        // In video mode the end-of-item stop runs on its own thread.
        std::thread([&] { EXPECT_TRUE(engine.StopIfCurrent(item)); }).join();
        EXPECT_EQ(engine.CurrentItem(), 0U);
    }
    engine.Close();
}

TEST_F(MediaEngineTest, AudioDevicesAreListedAndSelectedByDescription) {
    AudioDeviceMap out = {{"kept", {{"a", "b"}}}};
    engine.ListAudioDevices(out);  // no instance yet
    EXPECT_EQ(out.size(), 1U);
    EXPECT_EQ(out.count("kept"), 1U);

    engine.CreateInstance();
    engine.ListAudioDevices(out);
    EXPECT_EQ(out.count("kept"), 0U);
    for (const auto& [module, devices] : out) {
        EXPECT_FALSE(devices.empty()) << module;
        for (const auto& [description, id] : devices) {
            EXPECT_NE(description, id) << module;
        }
    }

    // An unknown name leaves the player on the dummy output, which keeps no
    // volume; ALSA's null device, once selected, does.
    const auto tone = WriteTone(dir, "tone.wav", 2000);
    ASSERT_TRUE(engine.Open("no such device", tone));
    const uint64_t item = engine.CurrentItem();
    ASSERT_TRUE(WaitForItem(target, kPlaying, item));
    engine.SelectAudioDevice("no such device either");
    EXPECT_EQ(engine.CurrentItem(), item);
    engine.SetVolume(80);
    EXPECT_EQ(engine.GetVolume(), 0);
    EXPECT_TRUE(WaitForItem(target, kEnd, item));
    EXPECT_EQ(ForItem(target, kPlaying, item).size(), 1U);

    std::string nullDevice;
    if (out.count("alsa") != 0) {
        for (const auto& [description, id] : out.at("alsa")) {
            if (id == "null") {
                nullDevice = description;
            }
        }
    }
    if (nullDevice.empty()) {
        GTEST_SKIP() << "no ALSA null device listed";
    }
    ASSERT_TRUE(engine.Open(nullDevice, tone));
    ASSERT_TRUE(WaitForItem(target, kPlaying, engine.CurrentItem()));
    engine.SetVolume(80);
    EXPECT_EQ(engine.GetVolume(), 100);
    EXPECT_TRUE(WaitForItem(target, kEnd, engine.CurrentItem()));
}

// Counts each player's audio and notes when its first samples arrived.
class CountingTap final : public IAudioTap {
  public:
    void Play(uint64_t item, const int16_t* /*samples*/, unsigned frames,
              int64_t /*ptsUs*/) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto& [count, first] = m_items[item];
        if (count == 0) {
            first = std::chrono::steady_clock::now();
        }
        count += frames;
    }
    void Flush(uint64_t /*item*/, int64_t /*ptsUs*/) override {}
    void Drain(uint64_t /*item*/) override {}
    std::map<uint64_t, std::pair<uint64_t, std::chrono::steady_clock::time_point>> Items() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }

  private:
    std::mutex m_mutex;
    std::map<uint64_t, std::pair<uint64_t, std::chrono::steady_clock::time_point>> m_items;
};

TEST_F(MediaEngineTest, AFileOpenedAheadIsSilentUntilItsOpenAndAnotherPathDropsIt) {
    constexpr unsigned kRate = 8000;
    CountingTap tap;
    engine.SetAudioTap(&tap, kRate, 1);
    const auto first = WriteTone(dir, "first.wav", 800);
    const auto second = WriteTone(dir, "second.wav", 800);
    const auto unused = WriteTone(dir, "unused.wav", 800);

    ASSERT_TRUE(engine.Open("", first));
    const uint64_t a = engine.CurrentItem();
    ASSERT_TRUE(engine.Prepare(second));
    EXPECT_EQ(engine.PreparedPath(), second);
    EXPECT_EQ(engine.CurrentItem(), a);
    ASSERT_TRUE(WaitForItem(target, kEnd, a));

    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.Open("", second));
    const uint64_t b = engine.CurrentItem();
    EXPECT_EQ(b, a + 1) << "the player opened ahead plays, no new one";
    EXPECT_TRUE(engine.PreparedPath().empty());
    ASSERT_TRUE(WaitForItem(target, kPlaying, b));
    ASSERT_TRUE(WaitForItem(target, kEnd, b));

    // A guess that proves wrong is dropped without a sound.
    ASSERT_TRUE(engine.Prepare(unused));
    ASSERT_TRUE(engine.Open("", first));
    const uint64_t c = engine.CurrentItem();
    EXPECT_TRUE(engine.PreparedPath().empty());
    ASSERT_TRUE(WaitForItem(target, kEnd, c));

    // Opened at once after its Prepare: it plays whether or not it got to
    // its pause first.
    ASSERT_TRUE(engine.Prepare(second));
    ASSERT_TRUE(engine.Open("", second));
    const uint64_t d = engine.CurrentItem();
    ASSERT_TRUE(WaitForItem(target, kEnd, d));
    engine.Close();

    const auto items = tap.Items();
    ASSERT_EQ(items.size(), 4U) << "only the opened items were heard";
    for (const uint64_t item : {a, b, c, d}) {
        ASSERT_EQ(items.count(item), 1U) << item;
        // Nearly all of each 0.8 s file, the prepared one included.
        EXPECT_GT(items.at(item).first, kRate * 7 / 10) << item;
    }
    EXPECT_GE(items.at(b).second, opened) << "the prepared file waited for its Open";
    EXPECT_EQ(ForItem(target, kPlaying, b).size(), 1U);
    EXPECT_TRUE(target.WithId(kError).empty());

    // Nothing is opened ahead for a stream, or without an instance.
    EXPECT_FALSE(engine.Prepare("http://127.0.0.1:1/a.mp3"));
    EXPECT_FALSE(engine.Prepare(second));
}

TEST(MediaEngineRender, AudioReallyReachesTheOutput) {
    TempDir dir;
    RecordingTarget target;
    const auto tone = WriteTone(dir, "tone.wav", 2000);
    const auto out = dir.path() / "rendered.wav";
    {
        MediaEngine engine;
        engine.SetExtraArguments(
            {"--aout=afile", "--audiofile-file=" + out.string(), "--vout=dummy", "--quiet"});
        engine.PostEventsTo(&target);
        ASSERT_TRUE(engine.Open("", tone));
        ASSERT_TRUE(WaitForItem(target, kEnd, engine.CurrentItem()));
    }
    ASSERT_TRUE(std::filesystem::exists(out));
    std::ifstream in(out, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 44U + 1000U);
    size_t nonZero = 0;
    for (size_t i = 44; i < data.size(); ++i) {
        nonZero += data[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(nonZero, 1000U);
}

}  // namespace
}  // namespace kova
