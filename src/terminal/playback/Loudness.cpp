/*
 * Measures the loudness of cached media files and turns each measurement into a playback gain in
 * dB. Meter wraps libebur128 to get integrated loudness and the highest true peak over all
 * channels. LoudnessIndex keeps one JSON sidecar per file under the cache's .loudness folder, and
 * a sidecar counts only while the file's normalized path, size and modification time still match
 * it. LoudnessService runs one low-priority worker. It rescans the cache every 60 s and measures
 * queued files one at a time, and files the player asks about jump the queue. StartLoudness wires
 * GainFor into the engine; the service's destructor stops and joins its worker.
 */
#include "terminal/playback/Loudness.h"

#include <ebur128.h>
#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "base/CHandle.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/Files.h"
#include "platform/System.h"
#include "terminal/model/MediaKind.h"
#include "terminal/model/TerminalSettings.h"
#include "terminal/playback/MediaEngine.h"

namespace kova {
namespace fs = std::filesystem;

namespace {

// ebur128_destroy takes a pointer to the pointer; this adapts it to CHandle's one-argument
// deleter.
void DestroyMeter(ebur128_state* st) {
    ebur128_destroy(&st);
}
using MeterHandle = CHandle<ebur128_state, DestroyMeter>;

// Below this the gated loudness is silence as far as a listener goes.
constexpr double kSilenceLufs = -70.0;
constexpr auto kScanPeriod = std::chrono::seconds(60);

// These names are the sidecar's state values that Find reads back; any state not listed is written
// as unmeasurable.
const char* StateName(LoudnessMeasure::State state) {
    switch (state) {
        case LoudnessMeasure::State::Measured:
            return "measured";
        case LoudnessMeasure::State::Silent:
            return "silent";
        case LoudnessMeasure::State::Unmeasurable:
            break;
    }
    return "unmeasurable";
}

class Meter {
  public:
    // ebur128_init takes channels before rate and returns null on failure, which Ok reports.
    Meter(unsigned rate, unsigned channels)
        : m_state(ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
          m_channels(channels) {}
    bool Ok() const { return m_state != nullptr; }
    // samples holds frames interleaved frames of m_channels floats each; m_frames lets Result tell
    // an empty input apart.
    void Add(const float* samples, size_t frames) {
        ebur128_add_frames_float(m_state.get(), samples, frames);
        m_frames += frames;
    }
    // With no frames, or when the library cannot give a global loudness, the default measure is
    // returned. True peak is a linear amplitude: a peak of 0.5 gives 20·log10(0.5) ≈ −6.02 dBTP.
    LoudnessMeasure Result() const {
        LoudnessMeasure m;
        double lufs = -HUGE_VAL;
        if (m_frames == 0 || ebur128_loudness_global(m_state.get(), &lufs) != EBUR128_SUCCESS) {
            return m;
        }
        double peak = 0.0;
        for (unsigned c = 0; c < m_channels; ++c) {
            double p = 0.0;
            if (ebur128_true_peak(m_state.get(), c, &p) == EBUR128_SUCCESS) {
                peak = std::max(peak, p);
            }
        }
        // Gating of an all-quiet input gives −∞ LUFS, which lands here as silent rather than
        // measured.
        if (!std::isfinite(lufs) || lufs < kSilenceLufs || peak <= 0.0) {
            m.state = LoudnessMeasure::State::Silent;
            return m;
        }
        m.state = LoudnessMeasure::State::Measured;
        m.lufs = lufs;
        m.truePeakDb = 20.0 * std::log10(peak);
        return m;
    }

  private:
    MeterHandle m_state;
    unsigned m_channels;
    size_t m_frames = 0;
};

uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ULL;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// One spelling per file, whoever names it (the player, the cleaner, the scan).
std::string Normal(const std::string& path) {
    // Purely lexical: "a/./b" and "a/b" give one key, but symlinks and relative paths are not
    // resolved against the disk.
    return fs::path(path).lexically_normal().string();
}

bool EndsWith(const std::string& text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The gain is the smaller of the loudness gap and the headroom under the peak ceiling, then
// clamped. Example: target −14 and −20 LUFS give +6 dB; with a true peak of −3 dBTP the headroom
// is kLoudnessPeakCeilingDb + 3, and the lower of the two is taken. Anything not measured gets 0
// dB.
double LoudnessGainDb(const std::optional<LoudnessMeasure>& measure, double targetLufs) {
    if (!measure || measure->state != LoudnessMeasure::State::Measured ||
        !std::isfinite(measure->lufs) || !std::isfinite(measure->truePeakDb)) {
        return 0.0;
    }
    const double gain =
        std::min(targetLufs - measure->lufs, kLoudnessPeakCeilingDb - measure->truePeakDb);
    return std::clamp(gain, -kLoudnessMaxGainDb, kLoudnessMaxGainDb);
}

LoudnessMeasure MeasureSamples(const float* samples, size_t frames, unsigned rate,
                               unsigned channels) {
    Meter meter(rate, channels);
    if (!meter.Ok()) {
        return {};
    }
    meter.Add(samples, frames);
    return meter.Result();
}

// Three outcomes: nullopt when stop was raised from outside, so the file may be tried again; the
// default measure when the meter fails, the decoder fails or a cap is hit; otherwise the meter's
// result.
std::optional<LoudnessMeasure> MeasureLoudness(const std::string& path,
                                               const LoudnessDecodeFn& decode, unsigned rate,
                                               unsigned channels, std::atomic<bool>& stop,
                                               const LoudnessCaps& caps) {
    Meter meter(rate, channels);
    if (!meter.Ok()) {
        return LoudnessMeasure{};
    }
    // For example, a 600 s cap at 48000 Hz allows 28,800,000 frames.
    const auto maxFrames = static_cast<uint64_t>(caps.maxAudioSeconds * rate);
    const std::clock_t cpuFrom = std::clock();
    // std::clock measures the whole process's CPU time, so other threads' work counts against this
    // cap.
    const auto cpuSeconds = [cpuFrom] {
        return static_cast<double>(std::clock() - cpuFrom) / CLOCKS_PER_SEC;
    };
    uint64_t frames = 0;
    std::atomic<bool> capped{false};
    const bool decoded = decode(
        path,
        [&](const float* s, size_t n) {
            if (capped.load()) {
                return;
            }
            frames += n;
            // The block that crosses a cap is counted but not metered. Raising stop tells the
            // decoder to end early.
            if (frames > maxFrames || cpuSeconds() > caps.maxCpuSeconds) {
                capped.store(true);
                stop.store(true);
                return;
            }
            meter.Add(s, n);
        },
        stop);
    // Checked before stop, so a capped file reads as unmeasurable rather than interrupted, even
    // though it also raised stop.
    if (capped.load()) {
        LOG(WARNING) << "Loudness " << path << " given up after " << frames / rate
                     << " s of sound, " << cpuSeconds() << " CPU s: unmeasurable";
        return LoudnessMeasure{};
    }
    if (stop.load()) {
        return std::nullopt;
    }
    return decoded ? meter.Result() : LoudnessMeasure{};
}

fs::path LoudnessFolder(const std::string& cacheFolder) {
    return fs::path(cacheFolder) / ".loudness";
}

// fs::status follows symlinks; any error or a non-regular file gives no key, and such a file never
// gets a gain.
std::optional<LoudnessIndex::Key> LoudnessIndex::KeyOf(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        return std::nullopt;
    }
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto mtime = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return Key{
        Normal(path), static_cast<uint64_t>(size),
        std::chrono::duration_cast<std::chrono::nanoseconds>(mtime.time_since_epoch()).count()};
}

// The name is the 16 hex digits of the path hash, most significant first: the loop fills from the
// right with the low nibble. A hash of 0x1f gives 000000000000001f.json. Two paths sharing a hash
// share a sidecar; Find's check of the file field turns the other's entry into a miss.
fs::path LoudnessIndex::SidecarOf(const std::string& path) const {
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t h = Fnv1a(Normal(path));
    std::string name(16, '0');
    for (auto it = name.rbegin(); it != name.rend(); ++it, h >>= 4U) {
        *it = kHex[h & 0xFU];
    }
    return m_folder / (name + ".json");
}

std::optional<LoudnessMeasure> LoudnessIndex::Find(const Key& key) const {
    // Read on the player's path: a FIFO or a huge file put here must not
    // hold it.
    const auto text = ReadSmallRegularFile(SidecarOf(key.path), kMaxSidecarBytes);
    Json::Value doc;
    if (!text || !ParseJson(*text, doc) || !doc.isObject()) {
        return std::nullopt;
    }
    std::string file;
    std::string state;
    uint64_t size = 0;
    const Json::Value& mtime = JsonMember(doc, "mtime");
    // A file rewritten with a new size or time makes its sidecar stale, and this returns nothing
    // until it is measured again.
    if (!ReadJsonText(doc, "file", file) || file != key.path ||
        !ReadJsonUInt64(doc, "size", size) || size != key.size || !mtime.isInt64() ||
        mtime.asInt64() != key.mtimeNs || !ReadJsonText(doc, "state", state)) {
        return std::nullopt;
    }
    LoudnessMeasure m;
    if (state == "measured") {
        const Json::Value& lufs = JsonMember(doc, "lufs");
        const Json::Value& peak = JsonMember(doc, "peak");
        // Whole numbers are accepted, since a JSON writer may print a round value without a
        // fraction.
        if (!lufs.isDouble() && !lufs.isInt()) {
            return std::nullopt;
        }
        if (!peak.isDouble() && !peak.isInt()) {
            return std::nullopt;
        }
        m.state = LoudnessMeasure::State::Measured;
        m.lufs = lufs.asDouble();
        m.truePeakDb = peak.asDouble();
        if (!std::isfinite(m.lufs) || !std::isfinite(m.truePeakDb)) {
            return std::nullopt;
        }
    } else if (state == "silent") {
        m.state = LoudnessMeasure::State::Silent;
    } else if (state == "unmeasurable") {
        m.state = LoudnessMeasure::State::Unmeasurable;
    } else {
        return std::nullopt;
    }
    return m;
}

bool LoudnessIndex::Store(const Key& key, const LoudnessMeasure& measure) const {
    std::error_code ec;
    // A failure here is not reported on its own; it shows as the write below failing.
    fs::create_directories(m_folder, ec);
    Json::Value doc(Json::objectValue);
    doc["file"] = key.path;
    doc["size"] = Json::UInt64(key.size);
    doc["mtime"] = Json::Int64(key.mtimeNs);
    doc["state"] = StateName(measure.state);
    if (measure.state == LoudnessMeasure::State::Measured) {
        doc["lufs"] = measure.lufs;
        doc["peak"] = measure.truePeakDb;
    }
    return WriteFileAtomic(SidecarOf(key.path), StyledJson(doc));
}

void LoudnessIndex::Drop(const std::string& path) const {
    std::error_code ec;
    fs::remove(SidecarOf(path), ec);
}

void DropLoudnessOf(const std::string& cacheFolder, const std::string& file) {
    LoudnessIndex(LoudnessFolder(cacheFolder)).Drop(file);
}

// Network locations and names ending in _qx are never measured; the rest must classify as media by
// filename extension.
bool IsMeasurable(const std::string& path) {
    if (path.empty() || MediaEngine::IsNetworkLocation(path) || EndsWith(path, "_qx")) {
        return false;
    }
    const std::string name = fs::path(path).filename().string();
    return ClassifyMedia(name, DefaultMediaExtensions(), DefaultPictureExtensions()) ==
           MediaKind::Media;
}

LoudnessService::LoudnessService(FolderFn cacheFolder, double targetLufs, LoudnessDecodeFn decode,
                                 unsigned rate, unsigned channels)
    : m_cacheFolder(std::move(cacheFolder)),
      m_target(targetLufs),
      m_decode(std::move(decode)),
      m_rate(rate),
      m_channels(channels) {}

LoudnessService::~LoudnessService() {
    Stop();
}

// The worker starts at most once, and never after Stop, since m_stop stays set.
void LoudnessService::Start() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_worker.joinable() && !m_stop.load()) {
        // Keeps WaitIdle from answering before the worker has done its first scan.
        m_busy = true;  // until the first scan is done
        m_worker = std::thread([this] { Run(); });
    }
}

void LoudnessService::Stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Both are set under the mutex so the worker's wait predicate cannot miss them. m_cut
        // aborts a decode in progress.
        m_stop.store(true);
        m_cut.store(true);
    }
    m_wake.notify_all();
    m_idle.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

// Memory entries are keyed by the path as given but used only while the file's key still matches.
// Misses are not remembered, so each call for an unmeasured file reads the sidecar folder again.
std::optional<LoudnessMeasure> LoudnessService::Known(const std::string& path) {
    const auto key = LoudnessIndex::KeyOf(path);
    if (!key) {
        return std::nullopt;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (const auto it = m_known.find(path); it != m_known.end() && it->second.first == *key) {
            return it->second.second;
        }
    }
    auto found = Index().Find(*key);
    if (found) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_known[path] = {*key, *found};
    }
    return found;
}

// An unknown file plays at 0 dB this time and is queued, so a later play gets its gain.
double LoudnessService::GainFor(const std::string& path) {
    if (!IsMeasurable(path)) {
        return 0.0;
    }
    const auto known = Known(path);
    if (!known) {
        Queue(path);
    }
    return LoudnessGainDb(known, m_target);
}

void LoudnessService::Queue(const std::string& path) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // m_queued keeps a path in the queue at most once; a repeat request neither moves nor
        // re-adds it.
        if (!m_queued.insert(path).second) {
            return;
        }
        // Asked for by the player: before the files the scan found.
        m_queue.push_front(path);
    }
    m_wake.notify_all();
}

void LoudnessService::MeasureSoon(const std::string& path) {
    if (IsMeasurable(path) && !m_stop.load()) {
        Queue(path);  // the worker skips it when it is known by then
    }
}

// Returns true once the queue is empty and no file is in work, or on stop; false when the timeout
// passes first.
bool LoudnessService::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_idle.wait_for(lock, timeout,
                           [this] { return m_stop.load() || (m_queue.empty() && !m_busy); });
}

// The folder is asked for again at each scan, so a changed cache folder is picked up; a failing
// listing skips the scan.
void LoudnessService::ScanCache() {
    const std::string folder = m_cacheFolder();
    std::vector<std::string> names;
    if (folder.empty() || ListFiles(folder, names) < 0) {
        return;
    }
    for (const std::string& name : names) {
        const std::string path = (fs::path(folder) / name).string();
        if (IsMeasurable(path) && !Known(path)) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_queued.insert(path).second) {
                // Scanned files go to the back, behind anything the player asked for.
                m_queue.push_back(path);
            }
        }
    }
}

void LoudnessService::MeasureOne(const std::string& path) {
    const auto key = LoudnessIndex::KeyOf(path);
    if (!key || Known(path)) {
        return;
    }
    // Reset per file; set again at once when Stop came meanwhile.
    m_cut.store(false);
    if (m_stop.load()) {
        return;
    }
    const auto measure = MeasureLoudness(path, m_decode, m_rate, m_channels, m_cut, m_caps);
    if (!measure) {
        return;
    }
    // A file replaced while it was measured is measured again when asked.
    if (LoudnessIndex::KeyOf(path) != key) {
        return;
    }
    if (!Index().Store(*key, *measure)) {
        LOG(WARNING) << "Loudness cannot write the measurement of " << path;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_known[path] = {*key, *measure};
    }
    m_measured.fetch_add(1);
    if (measure->state == LoudnessMeasure::State::Measured) {
        LOG(INFO) << "Loudness " << path << ": " << measure->lufs << " LUFS, true peak "
                  << measure->truePeakDb << " dBTP, gain " << LoudnessGainDb(measure, m_target)
                  << " dB";
    } else {
        LOG(INFO) << "Loudness " << path << ": " << StateName(measure->state) << ", gain 0 dB";
    }
}

int LoudnessService::Pending() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The file being measured counts as one.
    return static_cast<int>(m_queue.size()) + (m_busy ? 1 : 0);
}

void LoudnessService::Run() {
    // Runs at lower priority so measuring competes less with playback for the CPU.
    LowerThreadPriority();
    auto nextScan = std::chrono::steady_clock::now();
    while (!m_stop.load()) {
        if (std::chrono::steady_clock::now() >= nextScan) {
            ScanCache();
            nextScan = std::chrono::steady_clock::now() + kScanPeriod;
        }
        std::string path;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty()) {
                m_busy = false;
                m_idle.notify_all();
                // Wakes at the next scan time even when nothing is queued, so the 60 s rescan
                // happens without requests.
                m_wake.wait_until(lock, nextScan,
                                  [this] { return m_stop.load() || !m_queue.empty(); });
                continue;
            }
            path = m_queue.front();
            m_queue.pop_front();
            m_queued.erase(path);
            m_busy = true;
        }
        MeasureOne(path);
    }
    // Clears busy on exit so a WaitIdle caller is not left waiting.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_busy = false;
    m_idle.notify_all();
}

std::unique_ptr<LoudnessService> StartLoudness(const LoudnessSetting& setting,
                                               LoudnessService::FolderFn cacheFolder,
                                               MediaEngine& engine) {
    // With loudness off, the engine's gain source is cleared and nothing is started.
    if (!setting.open || !cacheFolder || cacheFolder().empty()) {
        LOG(INFO) << "Loudness off";
        engine.SetGainSource({});
        return nullptr;
    }
    LOG(INFO) << "Loudness on, target " << setting.targetLufs << " LUFS";
    // The decoder is owned by the decode function, which the service holds.
    auto decoder = std::make_shared<AudioDecoder>();
    auto service = std::make_unique<LoudnessService>(
        std::move(cacheFolder), setting.targetLufs,
        [decoder](const std::string& path, const std::function<void(const float*, size_t)>& sink,
                  const std::atomic<bool>& stop) { return decoder->Decode(path, sink, stop); },
        AudioDecoder::kRate, AudioDecoder::kChannels);
    LoudnessService* raw = service.get();
    // The engine keeps a raw pointer into the returned service, so the caller must keep the
    // service alive for as long as the engine may ask for gains.
    engine.SetGainSource([raw](const std::string& path) { return raw->GainFor(path); });
    service->Start();
    return service;
}

}  // namespace kova
