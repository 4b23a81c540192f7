// Silence between consecutive items in the audio the player really renders:
// the real controller ticks every 500 ms and drives the real engine, whose
// audio goes to a tap (libvlc's amem) that keeps each buffer's due time and
// whose drain waits until the item's audio has been heard, as a sound card
// would. The gap is the time from the last rendered sample of one item to the
// first of the next. Median, 95th percentile and the ratio to libvlc's own
// list player on the same files (run first, as the reference), for plan
// items with the default settings and with the seamless switch on, for an ad
// after every song, for pushed items with the plan in between, for a plan's
// first round (every file new) and with an output device chosen (ALSA's
// null device). Each mode also says how many items found their file opened
// ahead.
//
// Usage: silence_bench [items] [seconds per item]   (default 21 items of 6 s)
//        silence_bench [items] [seconds] loudness
// The loudness form prints what measuring costs (CPU seconds per minute of
// audio, decoding with libvlc and metering with libebur128) and then runs
// the default settings twice: as they are, and with every item given a gain
// while the measuring worker decodes files beside them without pause, at its
// own low priority, as a terminal filling its cache would.
#include <unistd.h>

#include <atomic>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "platform/MessageTarget.h"
#include "platform/System.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/HubPlayerHost.h"
#include "terminal/model/Messages.h"
#include "terminal/playback/Loudness.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/playback/PlayerAdapters.h"
#include "terminal/playback/PlayerController.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

void PutLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A tone with no silence of its own: every gap measured is the player's.
void WriteTone(const fs::path& path, int seconds, double hz) {
    constexpr uint32_t kFileRate = 44100;
    const uint32_t samples = kFileRate * static_cast<uint32_t>(seconds);
    std::string wav = "RIFF";
    PutLE(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);
    PutLE(wav, 1, 2);
    PutLE(wav, kFileRate, 4);
    PutLE(wav, kFileRate * 2, 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        const double v = 12000.0 * std::sin(2.0 * M_PI * hz * i / kFileRate);
        PutLE(wav, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
    }
    std::ofstream(path, std::ios::binary) << wav;
}

// What each player's audio would have sounded like: intervals of due time,
// cut where a flush or a stop dropped what was queued.
class RenderTap final : public kova::IAudioTap {
  public:
    void Play(uint64_t item, const int16_t* /*samples*/, unsigned frames, int64_t ptsUs) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t end = ptsUs + static_cast<int64_t>(frames) * 1'000'000 / kRate;
        m_items[item].push_back({ptsUs, end});
    }
    void Flush(uint64_t item, int64_t ptsUs) override { Cut(item, ptsUs); }
    void Drain(uint64_t item) override {
        int64_t end = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (const auto& [s, e] : m_items[item]) {
                end = std::max(end, e);
            }
        }
        const int64_t wait = end - NowUs();
        if (wait > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
    }
    void Cut(uint64_t item, int64_t atUs) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto& list = m_items[item];
        std::vector<std::pair<int64_t, int64_t>> kept;
        for (auto [s, e] : list) {
            if (s < atUs) {
                kept.emplace_back(s, std::min(e, atUs));
            }
        }
        list.swap(kept);
    }
    // First and last rendered moment of each item, in item order.
    std::vector<std::pair<int64_t, int64_t>> Spans() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::pair<int64_t, int64_t>> out;
        for (const auto& [item, list] : m_items) {
            if (list.empty()) {
                continue;
            }
            int64_t first = list.front().first;
            int64_t last = 0;
            for (const auto& [s, e] : list) {
                first = std::min(first, s);
                last = std::max(last, e);
            }
            out.emplace_back(first, last);
        }
        return out;
    }

    // Holes in one player's audio, largest first: the list player renders
    // all its items through one player.
    std::vector<double> HolesMs(uint64_t item) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto list = m_items[item];
        std::sort(list.begin(), list.end());
        std::vector<double> out;
        int64_t end = list.empty() ? 0 : list.front().second;
        for (const auto& [s, e] : list) {
            if (s - end > 2000) {
                out.push_back(static_cast<double>(s - end) / 1000.0);
            }
            end = std::max(end, e);
        }
        std::sort(out.rbegin(), out.rend());
        return out;
    }

  private:
    std::mutex m_mutex;
    std::map<uint64_t, std::vector<std::pair<int64_t, int64_t>>> m_items;
};

// The engine as the controller sees it, noting when a player is stopped or
// replaced: what it had queued beyond that moment is never heard.
class TimedPlayer final : public kova::IPlayerEngine {
  public:
    TimedPlayer(kova::MediaEngine& engine, RenderTap& tap)
        : m_engine(engine), m_inner(engine, false), m_tap(tap) {}
    bool Open(const std::string& device, const std::string& path) override {
        ++m_opens;
        if (m_engine.PreparedPath() == path) {
            ++m_prepared;
        }
        CutCurrent();
        return m_inner.Open(device, path);
    }
    bool Prepare(const std::string& path) override { return m_inner.Prepare(path); }
    void Stop() override {
        CutCurrent();
        m_inner.Stop();
    }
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

    // Opens, and those that found their file opened ahead.
    int Opens() const { return m_opens; }
    int PreparedOpens() const { return m_prepared; }

  private:
    void CutCurrent() {
        if (const uint64_t item = m_inner.CurrentItem(); item != 0) {
            m_tap.Cut(item, NowUs());
        }
    }
    kova::MediaEngine& m_engine;
    kova::MediaEnginePlayer m_inner;
    RenderTap& m_tap;
    int m_opens = 0;
    int m_prepared = 0;
};

class QueueTarget final : public kova::IMessageTarget {
  public:
    void Post(kova::Message msg) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(msg));
    }
    int64_t Send(kova::Message msg) override {
        Post(std::move(msg));
        return 0;
    }
    std::deque<kova::Message> Take() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<kova::Message> out;
        out.swap(m_queue);
        return out;
    }

  private:
    std::mutex m_mutex;
    std::deque<kova::Message> m_queue;
};

// What the run plays: plan items only, a loop over a few files; an ad after
// every finished plan song (the ad plan's song-count rule with N = 1); or a
// pushed item after every plan song, then back to the plan. Ads and pushed
// items are files of their own.
enum class Mix { Plan, Ads, Pushed };

struct ToneFiles {
    std::vector<std::string> plan;
    std::string ad;
    std::string pushed;
};

class ToneSource final : public kova::IPlaySources {
  public:
    ToneSource(ToneFiles files, int count, Mix mix)
        : m_files(std::move(files)), m_left(count), m_mix(mix) {}
    kova::CurrentItem SongSheetItem(const kova::SourceContext& /*ctx*/) override { return {}; }
    kova::CurrentItem AdItem(const kova::SourceContext& ctx, bool& /*duckSoon*/) override {
        if (m_mix != Mix::Ads || ctx.playState != kova::PlayState::Ended ||
            ctx.currentSource != kova::ItemSource::Plan || ctx.planSongsFinished <= m_lastTrigger) {
            return {};
        }
        m_lastTrigger = ctx.planSongsFinished;
        return Take("ad", m_files.ad);
    }
    kova::CurrentItem PushedItem(const kova::SourceContext& ctx) override {
        if (m_mix != Mix::Pushed || ctx.playState != kova::PlayState::Ended ||
            ctx.currentSource != kova::ItemSource::Plan) {
            return {};
        }
        return Take("pushed", m_files.pushed);
    }
    kova::CurrentItem PlanItem(const kova::SourceContext& ctx, kova::PlanAsks& /*asks*/) override {
        if (ctx.playState != kova::PlayState::Ended) {
            return {};
        }
        const std::string& path = m_files.plan[m_nextPlan % m_files.plan.size()];
        ++m_nextPlan;
        return Take("tone", path);
    }
    void ItemPlayed(kova::ItemSource /*source*/, int64_t /*itemId*/, int64_t /*now*/) override {}
    int64_t PlanSongsFinished() const override { return m_finished; }
    void CountPlanSongFinished() override { ++m_finished; }
    bool CutPending() const override { return false; }
    void RequestCut(kova::CutKind /*kind*/, int64_t /*itemId*/) override {}
    bool QueuePlanItemAsPushed(int64_t /*itemId*/) override { return false; }
    std::string AdPlayModel() const override { return "1"; }
    // As the ad plan's rule answers ahead: an ad after every plan song.
    // As the plan answers ahead: its next file in order.
    std::string PlanFileAtEnd(const kova::SourceContext& /*ctx*/) const override {
        return m_left > 0 ? m_files.plan[m_nextPlan % m_files.plan.size()] : std::string();
    }
    kova::AdOutlook AdAtEnd(const kova::SourceContext& ctx) const override {
        if (m_mix == Mix::Ads && ctx.currentSource == kova::ItemSource::Plan &&
            ctx.planSongsFinished > m_lastTrigger && m_left > 0) {
            return {kova::AdOutlook::Kind::Ad, m_files.ad};
        }
        return {kova::AdOutlook::Kind::None, {}};
    }
    bool Done() const { return m_left == 0; }

  private:
    kova::CurrentItem Take(const char* title, const std::string& path) {
        if (m_left == 0) {
            return {};
        }
        --m_left;
        kova::CurrentItem p;
        p.pathOrLocation = path;
        p.title = title;
        p.itemId = m_left;
        return p;
    }
    ToneFiles m_files;
    size_t m_nextPlan = 0;
    int m_left;
    Mix m_mix;
    int64_t m_finished = 0;
    int64_t m_lastTrigger = 0;
};

struct Result {
    std::vector<double> gapsMs;
    int opens = 0;
    int preparedOpens = 0;
};

// The description of ALSA's null device as libvlc lists it; empty when none.
std::string NullAlsaDevice(kova::MediaEngine& engine) {
    kova::AudioDeviceMap devices;
    engine.ListAudioDevices(devices);
    for (const auto& [module, list] : devices) {
        for (const auto& [description, id] : list) {
            if (module == "alsa" && id == "null") {
                return description;
            }
        }
    }
    return {};
}

Result Run(const fs::path& dir, const ToneFiles& files, int items, int seconds, bool seamless,
           Mix mix = Mix::Plan, bool nullDevice = false,
           const kova::MediaEngine::GainSource& gain = {}) {
    fs::create_directories(dir);
    kova::HubEnvironment env;
    env.appDir = dir.string() + "/";
    kova::CKOVAData hub(env);
    Json::Value config(Json::objectValue);
    config["Seamlessaudioswitch"]["open"] = seamless;
    config["Seamlessaudioswitch"]["spacetime"] = 4;
    hub.WriteConfig(config);

    RenderTap tap;
    kova::MediaEngine engine;
    engine.SetExtraArguments({"--vout=dummy", "--no-video", "--quiet"});
    engine.SetAudioTap(&tap, kRate, kChannels);
    engine.SetGainSource(gain);
    QueueTarget panel;
    engine.PostEventsTo(&panel);
    engine.CreateInstance();
    if (nullDevice) {
        // Chosen as the settings panel does; the tap still takes the audio.
        const std::string device = NullAlsaDevice(engine);
        if (device.empty()) {
            std::fprintf(stderr, "no ALSA null device listed\n");
        }
        hub.SetAudioOutputDevice(device);
    }
    TimedPlayer player(engine, tap);
    ToneSource source(files, items, mix);
    kova::HubPlayerHost host(hub);
    kova::PlayerController ctl(host, kova::PlayerController::Parts{&player, &source});
    ctl.SetPanelTarget(&panel);

    // The GUI loop: messages as they come, the tick every 500 ms.
    auto nextTick = Clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(items * (seconds + 10));
    int ended = 0;
    while (!(source.Done() && ctl.State() == kova::PlayState::Ended && ended >= items)) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "run did not finish: %d of %d items ended\n", ended, items);
            break;
        }
        for (const kova::Message& m : panel.Take()) {
            if (m.id == kova::msg::kEngineEnd &&
                static_cast<uint64_t>(m.lParam) == player.CurrentItem()) {
                ++ended;
            }
            ctl.HandleMessage(m);
        }
        if (Clock::now() >= nextTick) {
            nextTick += std::chrono::milliseconds(500);
            ctl.PlayStep();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ctl.StopWorkers();
    engine.Close();

    Result r;
    r.opens = player.Opens();
    r.preparedOpens = player.PreparedOpens();
    const auto spans = tap.Spans();
    for (size_t i = 1; i < spans.size(); ++i) {
        r.gapsMs.push_back(static_cast<double>(spans[i].first - spans[i - 1].second) / 1000.0);
    }
    return r;
}

// The list player of libvlc on the same files: the reference of the run.
Result RunListPlayer(const ToneFiles& files, int items, int seconds) {
    RenderTap tap;
    kova::MediaEngine engine;
    engine.SetExtraArguments({"--vout=dummy", "--no-video", "--quiet"});
    engine.SetAudioTap(&tap, kRate, kChannels);
    engine.CreateInstance();
    std::vector<std::string> paths;
    for (size_t i = 0; i < static_cast<size_t>(items); ++i) {
        paths.push_back(files.plan[i % files.plan.size()]);
    }
    constexpr uint64_t kItem = 1;
    if (!engine.PlayListForReference(paths, kItem, items * (seconds + 10) * 1000)) {
        std::fprintf(stderr, "list player did not finish\n");
    }
    engine.Close();
    Result r;
    r.gapsMs = tap.HolesMs(kItem);
    // Every hole that is not between two items is one within an item, and
    // the tones have none; keep the transitions' worth.
    r.gapsMs.resize(std::min(r.gapsMs.size(), static_cast<size_t>(items - 1)));
    // A transition without a hole is a gap of nothing.
    r.gapsMs.resize(static_cast<size_t>(items - 1), 0.0);
    return r;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

void Print(const char* name, const Result& r, const Result& reference) {
    const auto [lo, hi] = std::minmax_element(r.gapsMs.begin(), r.gapsMs.end());
    const double median = Median(r.gapsMs);
    const double p95 = Percentile(r.gapsMs, 0.95);
    const double refMedian = Median(reference.gapsMs);
    const double refP95 = Percentile(reference.gapsMs, 0.95);
    std::printf(
        "%-26s n %2zu  median %6.1f  p95 %6.1f  min %6.1f  max %6.1f ms  "
        "x list player: median %5.2f  p95 %5.2f",
        name, r.gapsMs.size(), median, p95, r.gapsMs.empty() ? NAN : *lo,
        r.gapsMs.empty() ? NAN : *hi, median / refMedian, p95 / refP95);
    if (r.opens > 0) {
        std::printf("  opened ahead %d of %d", r.preparedOpens, r.opens);
    }
    std::printf("\n");
}

// CPU of every thread of the process, libvlc's included.
double ProcessCpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

kova::LoudnessDecodeFn DecodeWith(kova::AudioDecoder& decoder) {
    return
        [&decoder](const std::string& path, const std::function<void(const float*, size_t)>& sink,
                   const std::atomic<bool>& stop) { return decoder.Decode(path, sink, stop); };
}

// CPU seconds per minute of audio for measuring file (seconds long), the
// process otherwise idle: libvlc's decoding threads and the meter.
void PrintMeasuringCost(const std::string& label, const std::string& file, int seconds) {
    kova::AudioDecoder decoder;
    std::atomic<bool> stop{false};
    // The first decode also loads libvlc's plugins: not part of the cost.
    (void)kova::MeasureLoudness(file, DecodeWith(decoder), kova::AudioDecoder::kRate,
                                kova::AudioDecoder::kChannels, stop);
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = Clock::now();
    constexpr int kRounds = 3;
    for (int i = 0; i < kRounds; ++i) {
        (void)kova::MeasureLoudness(file, DecodeWith(decoder), kova::AudioDecoder::kRate,
                                    kova::AudioDecoder::kChannels, stop);
    }
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double minutes = kRounds * seconds / 60.0;
    std::printf("measuring %-22s %5.3f CPU s per audio minute, %5.1f x real time\n", label.c_str(),
                cpu / minutes, minutes * 60.0 / wall);
}

// Decodes and meters files one after the other until stopped, on a thread
// at the lowest priority, as the terminal's measuring worker runs.
class MeasuringLoad {
  public:
    explicit MeasuringLoad(std::vector<std::string> files)
        : m_files(std::move(files)), m_thread([this] { Loop(); }) {}
    ~MeasuringLoad() {
        m_stop.store(true);
        m_thread.join();
    }
    MeasuringLoad(const MeasuringLoad&) = delete;
    MeasuringLoad& operator=(const MeasuringLoad&) = delete;
    int Measured() const { return m_measured.load(); }

  private:
    void Loop() {
        kova::LowerThreadPriority();
        kova::AudioDecoder decoder;
        for (size_t i = 0; !m_stop.load(); ++i) {
            if (kova::MeasureLoudness(m_files[i % m_files.size()], DecodeWith(decoder),
                                      kova::AudioDecoder::kRate, kova::AudioDecoder::kChannels,
                                      m_stop)) {
                ++m_measured;
            }
        }
    }
    std::vector<std::string> m_files;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_measured{0};
    std::thread m_thread;
};

int RunLoudness(const fs::path& dir, const ToneFiles& files, int items, int seconds) {
    constexpr int kLongSeconds = 60;
    const fs::path longWav = dir / "long.wav";
    WriteTone(longWav, kLongSeconds, 500.0);
    PrintMeasuringCost("a WAV file (44.1 kHz)", longWav.string(), kLongSeconds);
    const fs::path longMp3 = dir / "long.mp3";
    const std::string sox = "sox -q " + longWav.string() + " -C 192 " + longMp3.string();
    // NOLINTNEXTLINE(concurrency-mt-unsafe,cert-env33-c): sox makes the bench's MP3 only
    if (std::system(sox.c_str()) == 0 && fs::exists(longMp3)) {
        PrintMeasuringCost("an MP3 file (192 kb/s)", longMp3.string(), kLongSeconds);
    } else {
        std::printf("measuring an MP3 file: no sox with MP3 support, skipped\n");
    }

    const Result reference = RunListPlayer(files, items, seconds);
    Print("libvlc list player", reference, reference);
    const Result plain = Run(dir / "plain", files, items, seconds, false);
    Print("default settings", plain, reference);
    Result measured;
    int filesMeasured = 0;
    {
        std::vector<std::string> load = {longWav.string()};
        if (fs::exists(longMp3)) {
            load.push_back(longMp3.string());
        }
        const MeasuringLoad measuring(load);
        // A gain on every item: the equalizer is in each player's path.
        measured = Run(dir / "measured", files, items, seconds, false, Mix::Plan, false,
                       [](const std::string& /*path*/) { return -6.0; });
        filesMeasured = measuring.Measured();
    }
    Print("gain, measuring beside", measured, reference);
    std::printf("files of %d s measured meanwhile: %d\n", kLongSeconds, filesMeasured);
    std::printf("with measuring / without: median %5.2f  p95 %5.2f\n",
                Median(measured.gapsMs) / Median(plain.gapsMs),
                Percentile(measured.gapsMs, 0.95) / Percentile(plain.gapsMs, 0.95));
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    FLAGS_logtostderr = false;
    FLAGS_minloglevel = 2;  // the controller's INFO lines would swamp the output
    google::InitGoogleLogging(argv[0]);
    const int items = argc > 1 ? std::max(2, std::atoi(argv[1])) : 21;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 6;

    const fs::path dir = fs::temp_directory_path() / ("kova-silence-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A loop of four plan files: the player learns what follows what in the
    // first round, as it would in a shop's looping plan.
    ToneFiles files;
    for (int i = 0; i < 4; ++i) {
        const fs::path path = dir / ("plan" + std::to_string(i) + ".wav");
        WriteTone(path, seconds, 330.0 + 55.0 * i);
        files.plan.push_back(path.string());
    }
    files.ad = (dir / "ad.wav").string();
    WriteTone(files.ad, seconds, 660.0);
    files.pushed = (dir / "pushed.wav").string();
    WriteTone(files.pushed, seconds, 880.0);

    std::printf("silence between items: %d items of %d s, 500 ms ticks\n", items, seconds);
    if (argc > 3 && std::string(argv[3]) == "loudness") {
        return RunLoudness(dir, files, items, seconds);
    }
    const Result reference = RunListPlayer(files, items, seconds);
    Print("libvlc list player", reference, reference);
    Print("default settings", Run(dir / "default", files, items, seconds, false), reference);
    Print("seamless switch (4 s)", Run(dir / "seamless", files, items, seconds, true), reference);
    Print("ad after every song", Run(dir / "ads", files, items, seconds, false, Mix::Ads),
          reference);
    Print("pushed, back to the plan",
          Run(dir / "pushed", files, items, seconds, false, Mix::Pushed), reference);
    // A plan of files that each play once: its first round all through.
    ToneFiles once = files;
    once.plan.clear();
    for (int i = 0; i < items; ++i) {
        const fs::path path = dir / ("once" + std::to_string(i) + ".wav");
        WriteTone(path, seconds, 330.0 + 20.0 * i);
        once.plan.push_back(path.string());
    }
    Print("first round of a plan", Run(dir / "once", once, items, seconds, false), reference);
    Print("output device chosen (null)",
          Run(dir / "device", files, items, seconds, false, Mix::Plan, true), reference);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
