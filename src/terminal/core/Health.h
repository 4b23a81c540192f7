#pragma once
// The terminal's health for the shop's technicians: a snapshot written to
// "health.json" in the program folder, read back by "--status", and the same
// facts as a Prometheus textfile for node_exporter. Everything here but the
// publisher is pure: facts in, text out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>

#include "terminal/model/PlayTypes.h"

namespace kova {

class CKOVAData;
class IProcessControl;
class WorkerGroup;

inline constexpr const char* kHealthFile = "health.json";
// A snapshot older than this means the terminal no longer publishes.
inline constexpr int64_t kHealthStaleSeconds = 60;
// Free disk under this share of the whole counts as nearly full.
inline constexpr double kDiskNearlyFull = 0.05;

struct HealthFacts {
    int64_t writtenAt = 0;  // seconds since 1970
    int pid = 0;
    std::string version;
    int64_t terminalId = 0;
    std::string shopCode;
    int64_t uptimeSeconds = 0;

    // What plays, or why nothing does.
    std::string state = "ended";  // opening, playing, paused, ended
    std::string source = "none";  // plan, ad, push, sheet, local, none
    int64_t itemId = 0;
    std::string title;
    int64_t since = 0;   // seconds since 1970
    std::string reason;  // nothing plays: device, failed, noplan, download, idle
    bool slotOpen = false;

    int64_t lastContact = 0;  // seconds since 1970; 0: not this run
    bool reachable = true;    // the latest status call reached the service

    int64_t reportsQueued = 0;
    int64_t reportsOldest = 0;  // seconds since 1970; 0: none

    int64_t downloadsQueued = 0;
    int64_t downloadsHeld = 0;
    int64_t downloadBytesLeft = 0;  // of the entries whose size is known

    int64_t cacheBytes = 0;
    int64_t diskFreeBytes = 0;
    int64_t diskTotalBytes = 0;

    int failuresInARow = 0;
    int64_t waitSeconds = 0;  // left of the wait after failures
    int64_t itemFailures = 0;
    // Items really played since start, by source.
    int64_t playedPlan = 0, playedAd = 0, playedPush = 0, playedSheet = 0, playedLocal = 0;

    int loudnessPending = 0;
    bool watchdogRunning = false;

    int64_t slotOpenSeconds = 0;  // since start
    int64_t audibleSeconds = 0;   // of those, with something playing
};

// The play bar's reason for silence, by its own order, the gravest first.
std::string SilenceReason(int failuresInARow, bool slotOpen, bool songSheet, size_t queued);

std::string HealthJson(const HealthFacts& facts);
// nullopt for anything but a snapshot.
std::optional<HealthFacts> ParseHealthJson(const std::string& text);
// A few lines for a person at a shell.
std::string HealthText(const HealthFacts& facts, int64_t now);
// The textfile collector's format; user names the file and a label.
std::string PrometheusText(const HealthFacts& facts, const std::string& user);

enum class HealthVerdict { Healthy = 0, Degraded = 1, NotRunning = 2 };
// Why it is degraded, or empty.
std::string DegradedWhy(const HealthFacts& facts);
// snapshot: none when missing or unreadable; running: the instance lock is held.
HealthVerdict JudgeHealth(const std::optional<HealthFacts>& snapshot, bool running, int64_t now);

// "--status [--json]": reads the folder's snapshot, never writes, and gives
// the exit code (0 healthy, 1 degraded, 2 not running).
int RunStatusCommand(const std::string& appDir, bool json, std::ostream& out);

// Seconds a plan slot was open, and of those, seconds something played.
class AudibleMeter {
  public:
    // elapsed since the last sample; a long gap (a suspended machine) counts
    // no more than kLongestStep.
    void Sample(std::chrono::milliseconds elapsed, bool slotOpen, bool playing);
    int64_t SlotOpenSeconds() const { return m_slotMs.load() / 1000; }
    int64_t AudibleSeconds() const { return m_audibleMs.load() / 1000; }
    static constexpr std::chrono::milliseconds kLongestStep{5000};

  private:
    std::atomic<int64_t> m_slotMs{0};
    std::atomic<int64_t> m_audibleMs{0};
};

// Publishes the snapshot (and the textfile) from a worker: every
// kPublishEvery, and within a second of a change of what plays.
class HealthPublisher {
  public:
    HealthPublisher(CKOVAData& hub, IProcessControl& processes);
    // The worker's loop, until the group stops.
    void Run(WorkerGroup& workers);
    // Reads the services and publishes once (tests call it directly).
    HealthFacts Gather();
    void Publish(const HealthFacts& facts);
    const AudibleMeter& Meter() const { return m_meter; }

    static constexpr std::chrono::milliseconds kSample{1000};
    static constexpr std::chrono::seconds kPublishEvery{15};
    static constexpr std::chrono::seconds kCacheEvery{60};

  private:
    CKOVAData& m_hub;
    IProcessControl& m_processes;
    AudibleMeter m_meter;
    const std::string m_user;
    // The worker's own (Gather runs on it or in a test alone).
    int64_t m_cacheBytes = 0;
    std::chrono::steady_clock::time_point m_cacheAt{};
    std::string m_metricsProblem;  // logged once per folder and fault
};

}  // namespace kova
