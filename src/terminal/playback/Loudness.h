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

// How much one measurement may take. A file that decodes on and on (a few
// bytes libvlc takes for an endless tune) would hold a core for ever and
// keep every later file from being measured.
struct LoudnessCaps {
    double maxAudioSeconds = 3 * 3600.0;
    double maxCpuSeconds = 240.0;  // of the whole process, while it measures
};

// Measures one file; nullopt when stop cut it short (nothing to keep). A file
// over a cap is unmeasurable. stop is the decoder's: the caps set it too.
std::optional<LoudnessMeasure> MeasureLoudness(const std::string& path,
                                               const LoudnessDecodeFn& decode, unsigned rate,
                                               unsigned channels, std::atomic<bool>& stop,
                                               const LoudnessCaps& caps = {});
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
    // A measurement file is a few hundred bytes; anything far larger is not one.
    static constexpr size_t kMaxSidecarBytes = size_t{64} * 1024;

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
    // The cache folder as it is now; it may change while the program runs.
    using FolderFn = std::function<std::string()>;
    LoudnessService(FolderFn cacheFolder, double targetLufs, LoudnessDecodeFn decode, unsigned rate,
                    unsigned channels);
    ~LoudnessService();  // Stop
    LoudnessService(const LoudnessService&) = delete;
    LoudnessService& operator=(const LoudnessService&) = delete;

    // Caps of each measurement; before Start.
    void SetCaps(const LoudnessCaps& caps) { m_caps = caps; }
    void Start();
    void Stop();

    // dB for the file; a file not measured yet plays at 0 and is queued.
    double GainFor(const std::string& path);
    void Queue(const std::string& path);
    // A file that will play soon (a finished download, the likely next
    // item): measured ahead of the scan unless it is known. Any thread.
    void MeasureSoon(const std::string& path);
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
    LoudnessIndex Index() const { return LoudnessIndex(LoudnessFolder(m_cacheFolder())); }

    const FolderFn m_cacheFolder;
    const double m_target;
    const LoudnessDecodeFn m_decode;
    const unsigned m_rate;
    const unsigned m_channels;
    LoudnessCaps m_caps;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::string> m_queue;
    std::set<std::string> m_queued;
    bool m_busy = false;
    std::map<std::string, std::pair<LoudnessIndex::Key, LoudnessMeasure>> m_known;
    std::atomic<bool> m_stop{false};
    // The decoder's stop: set by Stop and by the caps of one measurement.
    std::atomic<bool> m_cut{false};
    std::atomic<int> m_measured{0};
    std::thread m_worker;
};

// With the setting open: a started service over libvlc's decoder, made the
// engine's gain source. Closed: none, and the engine plays without gain.
std::unique_ptr<LoudnessService> StartLoudness(const LoudnessSetting& setting,
                                               LoudnessService::FolderFn cacheFolder,
                                               MediaEngine& engine);

}  // namespace kova
