// The controller driving the real engine: two short WAV files written by the
// test play one after the other on libvlc's dummy outputs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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
#include <vector>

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

// Drives the controller over the real engine: engine events as they come,
// a tick every tickMs, until done() or the deadline.
template <typename Done>
void Drive(PlayerController& ctl, QueueTarget& panel, int tickMs, int seconds, Done done) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    auto lastTick = Clock::now();
    ctl.PlayStep();
    while (Clock::now() < deadline && !done()) {
        for (const Message& m : panel.Take()) {
            ctl.HandleMessage(m);
        }
        if (Clock::now() - lastTick >= std::chrono::milliseconds(tickMs)) {
            lastTick = Clock::now();
            ctl.PlayStep();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// libvlc's file output runs ahead of real time: a 2-s item ends after less
// than a second, a 0.8-s chime at once. Each got to its end, so each played
// and is reported, and none counts as a failure.
TEST(PlayerWithEngine, ShortItemsOnAnOutputThatRunsAheadArePlays) {
    test::TempDir dir;
    HubEnvironment env;
    env.appDir = dir.str();
    CKOVAData hub(env);
    const std::string chime = WriteTone(dir, "chime.wav", 800);
    const std::string pushed = WriteTone(dir, "pushed.wav", 2000);
    const std::string garbage = dir.Write("garbage.mp3", std::string(300, '\x5a')).string();

    MediaEngine engine;
    engine.SetExtraArguments({"--aout=afile",
                              "--audiofile-file=" + (dir.path() / "out.wav").string(),
                              "--vout=dummy", "--quiet"});
    QueueTarget panel;
    engine.PostEventsTo(&panel);
    engine.CreateInstance();
    MediaEnginePlayer player(engine, false);
    test::FakeSources sources;
    sources.pushed = {test::Local(pushed, 9)};
    for (int i = 1; i <= 5; ++i) {
        sources.plan.push_back(test::Local(chime, i));
    }
    sources.plan.push_back(test::Local(garbage, 6));
    HubPlayerHost host(hub);
    PlayerController ctl(host, PlayerController::Parts{&player, &sources});
    ctl.SetPanelTarget(&panel);
    Drive(ctl, panel, 500, 30,
          [&] { return sources.plan.empty() && ctl.State() == PlayState::Ended; });
    ctl.StopWorkers();
    engine.Close();

    const std::vector<std::pair<ItemSource, int64_t>> expected = {
        {ItemSource::Pushed, 9}, {ItemSource::Plan, 1}, {ItemSource::Plan, 2},
        {ItemSource::Plan, 3},   {ItemSource::Plan, 4}, {ItemSource::Plan, 5}};
    EXPECT_EQ(sources.played, expected);
    EXPECT_EQ(sources.finished, 5);
    EXPECT_EQ(ctl.FailuresInARow(), 1) << "a file with nothing to decode is still a failure";
}

// A server that answers each request with headers and then `body` bytes,
// and then holds the connection open without another byte.
class StallingServer {
  public:
    explicit StallingServer(std::string reply) : m_reply(std::move(reply)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~StallingServer() {
        m_stop = true;
        m_thread.join();
        for (const int fd : m_clients) {
            ::close(fd);
        }
        ::close(m_listen);
    }
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;
    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + name;
    }
    int Requests() const { return m_requests; }

  private:
    void Serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            ++m_requests;
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            (void)::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            m_clients.push_back(fd);  // held open, silent
        }
    }

    std::string m_reply;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::vector<int> m_clients;  // the server thread's until it is joined
};

// A stream whose server stops sending as it opens (no body at all, or the
// first 60 kB of a minute-long file) never plays and never ends: it is
// skipped as a failure after the network's 15 s (31 ticks; the ticks come
// fast here), and the next item plays.
TEST(PlayerWithEngine, AStreamThatStallsAsItOpensIsSkipped) {
    const std::string headers =
        "HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: 960044\r\n\r\n";
    const std::string wav = test::ToneWav(60'000);
    for (const std::string& body : {std::string(), wav.substr(0, 60'000)}) {
        SCOPED_TRACE(body.size());
        StallingServer server(headers + body);
        test::TempDir dir;
        HubEnvironment env;
        env.appDir = dir.str();
        CKOVAData hub(env);
        const std::string next = WriteTone(dir, "next.wav", 1500);
        MediaEngine engine;
        engine.SetExtraArguments({"--aout=adummy", "--vout=dummy", "--quiet"});
        QueueTarget panel;
        engine.PostEventsTo(&panel);
        engine.CreateInstance();
        OpenClock player(engine);
        test::FakeSources sources;
        sources.plan = {test::Remote(server.Url("song.wav"), 1), test::Local(next, 2)};
        HubPlayerHost host(hub);
        test::LogCapture log;
        PlayerController ctl(host, PlayerController::Parts{&player, &sources});
        ctl.SetPanelTarget(&panel);
        Drive(ctl, panel, 100, 40, [&] { return player.opens.size() >= 2; });
        ctl.StopWorkers();
        engine.Close();

        ASSERT_EQ(player.opens.size(), 2U);
        EXPECT_EQ(player.opens[1].first, next) << "the next item plays";
        EXPECT_EQ(ctl.FailuresInARow(), 1);
        EXPECT_TRUE(sources.played.empty());
        EXPECT_GE(server.Requests(), 1);
        EXPECT_EQ(log.Containing("did not start within 15 s").size() +
                      log.Containing("time stands at").size(),
                  1U);
    }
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
