#pragma once
// Even loudness: every media file is measured once (EBU R128 integrated
// loudness and true peak) off the play path, and played with the gain that
// brings it to one target level. The measurements live beside the media
// cache, one small file per measured file.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace kova {

class MediaEngine;
struct LoudnessSetting;

struct LoudnessMeasure {
    enum class State { Measured, Silent, Unmeasurable };
    State state = State::Unmeasurable;
    double lufs = 0.0;        // integrated loudness, when Measured
    double truePeakDb = 0.0;  // dBTP, when Measured
    bool operator==(const LoudnessMeasure&) const = default;
};

// The gain never goes beyond this either way.
inline constexpr double kLoudnessMaxGainDb = 12.0;
// A gain never lifts the true peak above this.
inline constexpr double kLoudnessPeakCeilingDb = -1.0;
// The package's target, and the target of a setting that gives none.
inline constexpr double kLoudnessDefaultTarget = -18.0;

// target - loudness, lowered so the true peak stays under the ceiling, within
// +-kLoudnessMaxGainDb. Not measured (nullopt), unmeasurable or silent: 0.
double LoudnessGainDb(const std::optional<LoudnessMeasure>& measure, double targetLufs);

// Feeds a file's decoded sound to sink as interleaved float frames at the
// rate and channel count given with it; false when nothing could be decoded
// or stop was set.
using LoudnessDecodeFn = std::function<bool(const std::string& path,
                                            const std::function<void(const float*, size_t)>& sink,
                                            const std::atomic<bool>& stop)>;

// Measures one file; nullopt when stop cut it short (nothing to keep).
std::optional<LoudnessMeasure> MeasureLoudness(const std::string& path,
                                               const LoudnessDecodeFn& decode, unsigned rate,
                                               unsigned channels, const std::atomic<bool>& stop);
// The same over samples in memory (interleaved float).
LoudnessMeasure MeasureSamples(const float* samples, size_t frames, unsigned rate,
                               unsigned channels);

// The folder of the measurements of a cache folder's files (and of the other
// files the terminal plays).
std::filesystem::path LoudnessFolder(const std::string& cacheFolder);

// One crash-safe file per measured file, keyed on the file's path, size and
// modification time: a file replaced under the same name is measured anew.
// A measurement file that is garbage or of another file counts as absent.
class LoudnessIndex {
  public:
    explicit LoudnessIndex(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    // The file's identity now; nullopt when it is not there.
    struct Key {
        std::string path;
        uint64_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> KeyOf(const std::string& path);

    std::optional<LoudnessMeasure> Find(const Key& key) const;
    bool Store(const Key& key, const LoudnessMeasure& measure) const;
    // Removes the measurement of path (the file is gone).
    void Drop(const std::string& path) const;
    std::filesystem::path SidecarOf(const std::string& path) const;
    const std::filesystem::path& Folder() const { return m_folder; }

  private:
    std::filesystem::path m_folder;
};

// The cache cleaner's call: the measurement goes with its file.
void DropLoudnessOf(const std::string& cacheFolder, const std::string& file);

// Files the measuring worker takes: local sound and video files that are
// complete (no partial download, no picture, no page, no stream).
bool IsMeasurable(const std::string& path);

// Owns the measuring worker. GainFor is the media engine's gain source (the
// GUI thread); the worker measures queued files and, once a minute, every
// media file of the cache folder without a measurement, at the lowest
// priority, one at a time.
class LoudnessService {
  public:
    LoudnessService(std::string cacheFolder, double targetLufs, LoudnessDecodeFn decode,
                    unsigned rate, unsigned channels);
    ~LoudnessService();  // Stop
    LoudnessService(const LoudnessService&) = delete;
    LoudnessService& operator=(const LoudnessService&) = delete;

    void Start();
    void Stop();

    // dB for the file; a file not measured yet plays at 0 and is queued.
    double GainFor(const std::string& path);
    void Queue(const std::string& path);
    // What is known of the file now (index or memory).
    std::optional<LoudnessMeasure> Known(const std::string& path);
    // Files measured (or found unmeasurable) by this worker so far.
    int Measured() const { return m_measured.load(); }
    // Files queued or being measured now.
    int Pending();
    // True once nothing is queued or being measured (for tests and the bench).
    bool WaitIdle(std::chrono::milliseconds timeout);

  private:
    void Run();
    void ScanCache();
    void MeasureOne(const std::string& path);

    const std::string m_cacheFolder;
    const double m_target;
    const LoudnessDecodeFn m_decode;
    const unsigned m_rate;
    const unsigned m_channels;
    const LoudnessIndex m_index;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    std::set<std::string> m_queued;
    bool m_busy = false;
    std::map<std::string, std::pair<LoudnessIndex::Key, LoudnessMeasure>> m_known;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_measured{0};
    std::thread m_worker;
};

// With the setting open: a started service over libvlc's decoder, made the
// engine's gain source. Closed: none, and the engine plays without gain.
std::unique_ptr<LoudnessService> StartLoudness(const LoudnessSetting& setting,
                                               const std::string& cacheFolder, MediaEngine& engine);

}  // namespace kova
