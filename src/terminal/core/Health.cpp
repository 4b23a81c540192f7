/*
 * Builds, saves and reads back a snapshot of the terminal's health, and judges it.
 * HealthPublisher::Run wakes every kSample and feeds the AudibleMeter. It calls Gather then
 * Publish at start, whenever the playing key changes, and otherwise every kPublishEvery. Publish
 * writes HealthJson to AppDir plus kHealthFile and, if the "metricsdir" config member names a
 * folder, a Prometheus text file there. RunStatusCommand reads that JSON back through
 * ParseHealthJson, checks the instance lock, lets JudgeHealth and DegradedWhy decide, and prints
 * HealthText or the raw JSON. The publisher keeps a cached cache-folder size and the last metrics
 * problem between calls.
 */
#include "terminal/core/Health.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/Json.h"
#include "base/Log.h"
#include "base/WorkerGroup.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "terminal/core/CKOVAData.h"

namespace kova {
namespace {

// Uptime counts from the program's load, before the window or the hub.
const std::chrono::steady_clock::time_point kProcessStart = std::chrono::steady_clock::now();

// Maps a PlayState to the text stored in the snapshot. Ended, and any value outside the listed
// cases, falls through to "ended".
const char* StateName(PlayState state) {
    switch (state) {
        case PlayState::Opening:
            return "opening";
        case PlayState::Playing:
            return "playing";
        case PlayState::Paused:
            return "paused";
        case PlayState::Ended:
            break;
    }
    return "ended";
}

// The sheet flag wins over the local flag for plan items, so a plan item with both set reads
// "sheet". These strings are the source labels PrometheusText lists.
std::string SourceName(ItemSource source, bool localPlan, bool sheetInsteadOfPlan) {
    switch (source) {
        case ItemSource::Plan:
            return sheetInsteadOfPlan ? "sheet" : localPlan ? "local" : "plan";
        case ItemSource::Ad:
            return "ad";
        case ItemSource::Pushed:
            return "push";
        case ItemSource::SongSheet:
            return "sheet";
        case ItemSource::None:
            break;
    }
    return "none";
}

// Only "playing" counts as heard. Paused and opening items do not, both for kova_playing and for
// DegradedWhy.
bool Heard(const std::string& state) {
    return state == "playing";
}

// Shows the two largest units, truncated, and clamps negatives to 0. Example: 90061 s gives
// 90061/86400 = 1 and 90061/3600 % 24 = 1, so "1d 1h". 3725 s gives "1h 2m".
std::string Duration(int64_t seconds) {
    seconds = std::max<int64_t>(seconds, 0);
    char buf[64];
    if (seconds >= 86400) {
        (void)std::snprintf(buf, sizeof buf, "%" PRId64 "d %" PRId64 "h", seconds / 86400,
                            seconds / 3600 % 24);
    } else if (seconds >= 3600) {
        (void)std::snprintf(buf, sizeof buf, "%" PRId64 "h %" PRId64 "m", seconds / 3600,
                            seconds / 60 % 60);
    } else if (seconds >= 60) {
        (void)std::snprintf(buf, sizeof buf, "%" PRId64 "m %" PRId64 "s", seconds / 60,
                            seconds % 60);
    } else {
        (void)std::snprintf(buf, sizeof buf, "%" PRId64 "s", seconds);
    }
    return buf;
}

std::string Bytes(int64_t bytes) {
    char buf[64];
    const double b = static_cast<double>(std::max<int64_t>(bytes, 0));
    if (b >= 1e9) {
        (void)std::snprintf(buf, sizeof buf, "%.1f GB", b / 1e9);
    } else {
        (void)std::snprintf(buf, sizeof buf, "%.1f MB", b / 1e6);
    }
    return buf;
}

// Turns a code from SilenceReason into words. "idle", an empty reason and any unknown code all
// read "nothing to play".
const char* ReasonWords(const std::string& reason) {
    if (reason == "device") {
        return "items fail one after another (sound output?)";
    }
    if (reason == "failed") {
        return "the last item failed";
    }
    if (reason == "noplan") {
        return "no plan slot now";
    }
    if (reason == "download") {
        return "waiting for a download";
    }
    return "nothing to play";
}

// Escapes backslash, double quote and newline as the Prometheus text format asks for label values.
// Example: a"b becomes a\"b. Other characters pass unchanged.
std::string LabelValue(const std::string& v) {
    std::string out;
    for (const char c : v) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Sums the sizes of regular files anywhere under the folder and skips folders it may not read. An
// iterator error, such as a missing folder, ends the walk and returns what was summed so far. A
// size error skips only that file.
int64_t FolderBytes(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int64_t total = 0;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError)) {
            const auto size = it->file_size(sizeError);
            if (!sizeError) {
                total += static_cast<int64_t>(size);
            }
        }
    }
    return total;
}

}  // namespace

// Checks causes in priority order. Example: with no failures, an open slot and 3 queued downloads
// it gives "download". With the slot closed and no song sheet it gives "noplan", because that
// check comes first.
std::string SilenceReason(int failuresInARow, bool slotOpen, bool songSheet, size_t queued) {
    if (failuresInARow >= 2) {
        return "device";
    }
    if (failuresInARow == 1) {
        return "failed";
    }
    if (!slotOpen && !songSheet) {
        return "noplan";
    }
    if (queued > 0) {
        return "download";
    }
    return "idle";
}

// --- the snapshot file ------------------------------------------------------------------

std::string HealthJson(const HealthFacts& f) {
    // Groups fields under playing, service, reports, downloads, disk, failures, itemsPlayed and
    // audible. ParseHealthJson reads the same keys, so a rename here must be made there too.
    // lastResult is derived from reachable and is never read back.
    Json::Value v(Json::objectValue);
    v["writtenAt"] = Json::Int64(f.writtenAt);
    v["pid"] = f.pid;
    v["version"] = f.version;
    v["terminalId"] = Json::Int64(f.terminalId);
    v["shopCode"] = f.shopCode;
    v["uptimeSeconds"] = Json::Int64(f.uptimeSeconds);
    Json::Value& p = v["playing"];
    p["state"] = f.state;
    p["source"] = f.source;
    p["itemId"] = Json::Int64(f.itemId);
    p["title"] = f.title;
    p["since"] = Json::Int64(f.since);
    p["reason"] = f.reason;
    p["slotOpen"] = f.slotOpen;
    Json::Value& s = v["service"];
    s["lastContact"] = Json::Int64(f.lastContact);
    s["lastResult"] = f.reachable ? "reached" : "failed";
    s["reachable"] = f.reachable;
    v["reports"]["queued"] = Json::Int64(f.reportsQueued);
    v["reports"]["oldest"] = Json::Int64(f.reportsOldest);
    Json::Value& d = v["downloads"];
    d["queued"] = Json::Int64(f.downloadsQueued);
    d["held"] = Json::Int64(f.downloadsHeld);
    d["bytesLeft"] = Json::Int64(f.downloadBytesLeft);
    Json::Value& k = v["disk"];
    k["cacheBytes"] = Json::Int64(f.cacheBytes);
    k["freeBytes"] = Json::Int64(f.diskFreeBytes);
    k["totalBytes"] = Json::Int64(f.diskTotalBytes);
    Json::Value& x = v["failures"];
    x["inARow"] = f.failuresInARow;
    x["waitSeconds"] = Json::Int64(f.waitSeconds);
    x["total"] = Json::Int64(f.itemFailures);
    Json::Value& n = v["itemsPlayed"];
    n["plan"] = Json::Int64(f.playedPlan);
    n["ad"] = Json::Int64(f.playedAd);
    n["push"] = Json::Int64(f.playedPush);
    n["sheet"] = Json::Int64(f.playedSheet);
    n["local"] = Json::Int64(f.playedLocal);
    v["loudnessPending"] = f.loudnessPending;
    v["watchdogRunning"] = f.watchdogRunning;
    v["audible"]["slotOpenSeconds"] = Json::Int64(f.slotOpenSeconds);
    v["audible"]["audibleSeconds"] = Json::Int64(f.audibleSeconds);
    return StyledJson(v);
}

// Rejects the text only when it is not a JSON object or writtenAt is not an integer. Otherwise a
// member of the wrong type reads as 0, an empty string or false, so a partial file still yields
// facts.
std::optional<HealthFacts> ParseHealthJson(const std::string& text) {
    Json::Value v;
    if (!ParseJson(text, v) || !v.isObject() || !v["writtenAt"].isIntegral()) {
        return std::nullopt;
    }
    HealthFacts f;
    const auto i64 = [](const Json::Value& o, const char* key) {
        const Json::Value& m = JsonMember(o, key);
        return m.isIntegral() ? m.asInt64() : int64_t{0};
    };
    const auto str = [](const Json::Value& o, const char* key) {
        const Json::Value& m = JsonMember(o, key);
        return m.isString() ? m.asString() : std::string();
    };
    const auto flag = [](const Json::Value& o, const char* key, bool otherwise) {
        const Json::Value& m = JsonMember(o, key);
        return m.isBool() ? m.asBool() : otherwise;
    };
    f.writtenAt = i64(v, "writtenAt");
    // pid and the other int fields are narrowed from the 64-bit value read.
    f.pid = static_cast<int>(i64(v, "pid"));
    f.version = str(v, "version");
    f.terminalId = i64(v, "terminalId");
    f.shopCode = str(v, "shopCode");
    f.uptimeSeconds = i64(v, "uptimeSeconds");
    const Json::Value& p = JsonMember(v, "playing");
    f.state = str(p, "state");
    f.source = str(p, "source");
    f.itemId = i64(p, "itemId");
    f.title = str(p, "title");
    f.since = i64(p, "since");
    f.reason = str(p, "reason");
    f.slotOpen = flag(p, "slotOpen", false);
    const Json::Value& s = JsonMember(v, "service");
    f.lastContact = i64(s, "lastContact");
    f.reachable = flag(s, "reachable", false);
    f.reportsQueued = i64(JsonMember(v, "reports"), "queued");
    f.reportsOldest = i64(JsonMember(v, "reports"), "oldest");
    const Json::Value& d = JsonMember(v, "downloads");
    f.downloadsQueued = i64(d, "queued");
    f.downloadsHeld = i64(d, "held");
    f.downloadBytesLeft = i64(d, "bytesLeft");
    const Json::Value& k = JsonMember(v, "disk");
    f.cacheBytes = i64(k, "cacheBytes");
    f.diskFreeBytes = i64(k, "freeBytes");
    f.diskTotalBytes = i64(k, "totalBytes");
    const Json::Value& x = JsonMember(v, "failures");
    f.failuresInARow = static_cast<int>(i64(x, "inARow"));
    f.waitSeconds = i64(x, "waitSeconds");
    f.itemFailures = i64(x, "total");
    const Json::Value& n = JsonMember(v, "itemsPlayed");
    f.playedPlan = i64(n, "plan");
    f.playedAd = i64(n, "ad");
    f.playedPush = i64(n, "push");
    f.playedSheet = i64(n, "sheet");
    f.playedLocal = i64(n, "local");
    // loudnessPending sits at the top level, not inside a group, as HealthJson writes it.
    f.loudnessPending = static_cast<int>(i64(v, "loudnessPending"));
    f.watchdogRunning = flag(v, "watchdogRunning", false);
    f.slotOpenSeconds = i64(JsonMember(v, "audible"), "slotOpenSeconds");
    f.audibleSeconds = i64(JsonMember(v, "audible"), "audibleSeconds");
    return f;
}

// --- for people ---------------------------------------------------------------------------

std::string HealthText(const HealthFacts& f, int64_t now) {
    // Elapsed times are measured against the caller's now, not writtenAt, so a stale snapshot
    // shows how long ago things began as of this moment.
    std::string t;
    t += "KOVAVIDEO " + (f.version.empty() ? std::string("?") : f.version) + ", terminal " +
         std::to_string(f.terminalId) + ", shop " +
         (f.shopCode.empty() ? "(not enrolled)" : f.shopCode) + ", pid " + std::to_string(f.pid) +
         ", up " + Duration(f.uptimeSeconds) + "\n";
    // Any other state, including "ended" and an empty state from a damaged file, prints as a
    // silent line with the reason words.
    if (f.state == "playing" || f.state == "paused" || f.state == "opening") {
        t += (f.state == "playing"  ? "Playing: "
              : f.state == "paused" ? "Paused: "
                                    : "Opening: ") +
             f.source + " item " + std::to_string(f.itemId) + " \"" + f.title + "\" for " +
             Duration(now - f.since) + "\n";
    } else {
        t += std::string("Silent: ") + ReasonWords(f.reason) + ", for " + Duration(now - f.since) +
             (f.slotOpen ? " (a plan slot is open)" : "") + "\n";
    }
    t += std::string("Service: ") + (f.reachable ? "reachable" : "NOT reachable") +
         ", last contact " +
         (f.lastContact > 0 ? Duration(now - f.lastContact) + " ago"
                            : std::string("none this run")) +
         "\n";
    t += "Play reports queued: " + std::to_string(f.reportsQueued) +
         (f.reportsOldest > 0 ? ", oldest " + Duration(now - f.reportsOldest) + " old" : "") +
         "; downloads: " + std::to_string(f.downloadsQueued) + " queued, " +
         std::to_string(f.downloadsHeld) + " held by the window, " + Bytes(f.downloadBytesLeft) +
         " left\n";
    // Stays "?" when the total size is 0, so there is no division by zero. Example: 20e9 free of
    // 80e9 prints "25%".
    char pct[32] = "?";
    if (f.diskTotalBytes > 0) {
        (void)std::snprintf(
            pct, sizeof pct, "%.0f%%",
            100.0 * static_cast<double>(f.diskFreeBytes) / static_cast<double>(f.diskTotalBytes));
    }
    t += "Disk: cache " + Bytes(f.cacheBytes) + ", free " + Bytes(f.diskFreeBytes) + " (" + pct +
         ")\n";
    t += "Failures in a row: " + std::to_string(f.failuresInARow) +
         (f.waitSeconds > 0 ? " (next try in " + Duration(f.waitSeconds) + ")" : "") +
         "; loudness measurements pending: " + std::to_string(f.loudnessPending) +
         "; watchdog: " + (f.watchdogRunning ? "running" : "not running") + "\n";
    // Stays "-" when no slot time has been counted. Example: 2700 audible of 3600 slot seconds
    // prints "75.0%".
    char share[32] = "-";
    if (f.slotOpenSeconds > 0) {
        (void)std::snprintf(
            share, sizeof share, "%.1f%%",
            100.0 * static_cast<double>(f.audibleSeconds) / static_cast<double>(f.slotOpenSeconds));
    }
    t += "Audible: " + Duration(f.audibleSeconds) + " of " + Duration(f.slotOpenSeconds) +
         " with a plan slot open (" + share + ")\n";
    return t;
}

// --- Prometheus -------------------------------------------------------------------------------

std::string PrometheusText(const HealthFacts& f, const std::string& user) {
    // Every sample carries the terminal and user labels. Extra labels are appended after these, so
    // each extra string must begin with a comma.
    const std::string base =
        "terminal=\"" + std::to_string(f.terminalId) + "\",user=\"" + LabelValue(user) + "\"";
    std::string out;
    // head writes HELP and TYPE once for a metric family. line writes one sample, so a family with
    // several label sets calls head once and line once per set.
    const auto head = [&](const char* name, const char* type, const char* help) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    };
    const auto line = [&](const char* name, const std::string& extra, int64_t value) {
        out += std::string(name) + "{" + base + extra + "} " + std::to_string(value) + "\n";
    };
    const auto gauge = [&](const char* name, const char* help, int64_t value) {
        head(name, "gauge", help);
        line(name, "", value);
    };
    // Always 1: the sample's presence shows the file was written.
    gauge("kova_up", "1 while the terminal publishes its health.", 1);
    head("kova_info", "gauge", "The terminal's version and shop code; always 1.");
    line("kova_info",
         ",version=\"" + LabelValue(f.version) + "\",shop=\"" + LabelValue(f.shopCode) + "\"", 1);
    gauge("kova_playing", "1 while an item plays (not paused, not opening).",
          Heard(f.state) ? 1 : 0);
    head("kova_playing_source", "gauge", "1 for the source of the item playing, none when silent.");
    // When nothing is heard the source is forced to "none", so one of the six samples is 1. A
    // source outside the list leaves all six at 0.
    const std::string playing = Heard(f.state) ? f.source : std::string("none");
    for (const char* s : {"plan", "ad", "push", "sheet", "local", "none"}) {
        line("kova_playing_source", std::string(",source=\"") + s + "\"", playing == s ? 1 : 0);
    }
    gauge("kova_service_reachable", "1 when the latest status call reached the service.",
          f.reachable ? 1 : 0);
    gauge("kova_last_contact_timestamp_seconds",
          "When the service last answered (seconds since 1970; 0: not this run).", f.lastContact);
    gauge("kova_play_reports_queued", "Play reports waiting for the service.", f.reportsQueued);
    gauge("kova_play_reports_oldest_timestamp_seconds",
          "When the oldest waiting play report was filed (0 when none).", f.reportsOldest);
    gauge("kova_downloads_queued", "Media downloads queued.", f.downloadsQueued);
    gauge("kova_downloads_held", "Queued downloads held back by the download window.",
          f.downloadsHeld);
    gauge("kova_cache_bytes", "Bytes in the media cache folder.", f.cacheBytes);
    gauge("kova_disk_free_bytes", "Bytes free for the terminal on the cache's file system.",
          f.diskFreeBytes);
    gauge("kova_disk_size_bytes", "Bytes of the whole file system holding the cache.",
          f.diskTotalBytes);
    gauge("kova_failures_in_a_row", "Items in a row that did not play.", f.failuresInARow);
    // One counter sample per source, in a fixed order. These come from the itemsPlayed counters,
    // not from the current state.
    head("kova_items_played_total", "counter", "Items that really played since start, by source.");
    const std::pair<const char*, int64_t> played[] = {{"plan", f.playedPlan},
                                                      {"ad", f.playedAd},
                                                      {"push", f.playedPush},
                                                      {"sheet", f.playedSheet},
                                                      {"local", f.playedLocal}};
    for (const auto& [s, n] : played) {
        line("kova_items_played_total", std::string(",source=\"") + s + "\"", n);
    }
    head("kova_item_failures_total", "counter", "Items that failed to play since start.");
    line("kova_item_failures_total", "", f.itemFailures);
    gauge("kova_loudness_pending", "Media files waiting for a loudness measurement.",
          f.loudnessPending);
    head("kova_slot_open_seconds_total", "counter",
         "Seconds a play plan slot was open since start.");
    line("kova_slot_open_seconds_total", "", f.slotOpenSeconds);
    head("kova_audible_seconds_total", "counter",
         "Seconds something played while a plan slot was open, since start.");
    line("kova_audible_seconds_total", "", f.audibleSeconds);
    return out;
}

// --- the verdict ---------------------------------------------------------------------------

std::string DegradedWhy(const HealthFacts& f) {
    // Collects each cause that applies. An empty result is what JudgeHealth treats as healthy.
    std::vector<std::string> why;
    if (!f.reachable) {
        why.emplace_back("the service is not reachable");
    }
    if (f.failuresInARow >= 2) {
        why.emplace_back(std::to_string(f.failuresInARow) + " items in a row failed");
    }
    // An opening item is allowed because playback is starting. A paused item with a slot open
    // counts as nothing playing.
    if (f.slotOpen && !Heard(f.state) && f.state != "opening") {
        why.emplace_back("nothing plays while a plan slot is open");
    }
    // Skipped when the disk size is unknown (0). Otherwise the free share is compared with the
    // kDiskNearlyFull fraction of the total.
    if (f.diskTotalBytes > 0 && static_cast<double>(f.diskFreeBytes) <
                                    kDiskNearlyFull * static_cast<double>(f.diskTotalBytes)) {
        why.emplace_back("the disk is nearly full");
    }
    std::string text;
    for (const std::string& w : why) {
        // Joins the causes with "; ", for example "the service is not reachable; 3 items in a row
        // failed".
        text += (text.empty() ? "" : "; ") + w;
    }
    return text;
}

// Not running wins over every other check. Otherwise the verdict is Healthy exactly when
// DegradedWhy finds nothing.
HealthVerdict JudgeHealth(const std::optional<HealthFacts>& snapshot, bool running, int64_t now) {
    // A snapshot from the future is as stale as an old one: the clock moved.
    if (!running || !snapshot || std::abs(now - snapshot->writtenAt) > kHealthStaleSeconds) {
        return HealthVerdict::NotRunning;
    }
    return DegradedWhy(*snapshot).empty() ? HealthVerdict::Healthy : HealthVerdict::Degraded;
}

// Returns the verdict's enum value, which the caller can use as an exit code in both output modes.
int RunStatusCommand(const std::string& appDir, bool json, std::ostream& out) {
    const std::optional<std::string> text = ReadWholeFile(appDir + kHealthFile);
    const std::optional<HealthFacts> snapshot =
        text ? ParseHealthJson(*text) : std::optional<HealthFacts>();
    // Without the kernel's lock table only the snapshot's age can tell.
    const std::optional<int> holder = LockHolder("KOVAVIDEOEXE");
    // A holder of 0 means no process holds the lock. Only that known case counts as not running,
    // and an unknown holder is left for JudgeHealth's staleness test.
    const bool running = !holder || *holder != 0;
    const int64_t now = SystemClock().NowSeconds();
    const HealthVerdict verdict = JudgeHealth(snapshot, running, now);
    if (json) {
        Json::Value v;
        // JSON mode parses the raw text again so that every member, including ones ParseHealthJson
        // ignores, is echoed with status added. An unreadable file yields an object holding only
        // status.
        if (!text || !ParseJson(*text, v) || !v.isObject()) {
            v = Json::Value(Json::objectValue);
        }
        v["status"] = verdict == HealthVerdict::Healthy    ? "healthy"
                      : verdict == HealthVerdict::Degraded ? "degraded"
                                                           : "not running";
        out << StyledJson(v);
        return static_cast<int>(verdict);
    }
    if (verdict == HealthVerdict::NotRunning) {
        out << "Status: NOT RUNNING (";
        // Names the first failing condition in the same order JudgeHealth tests them.
        if (!running) {
            out << "no terminal holds " << LockDir() << "/KOVAVIDEOEXE.lock";
        } else if (!snapshot) {
            out << "no readable " << appDir << kHealthFile;
        } else {
            out << "its snapshot is " << Duration(now - snapshot->writtenAt) << " old";
        }
        out << ")\n";
        // A stale snapshot is still shown so the operator sees the last known state.
        if (snapshot) {
            out << "Last snapshot:\n" << HealthText(*snapshot, now);
        }
        return static_cast<int>(verdict);
    }
    // The snapshot is present here, because a missing one already returned NotRunning.
    const std::string why = DegradedWhy(*snapshot);
    out << "Status: " << (why.empty() ? "healthy" : "DEGRADED: " + why) << "\n"
        << HealthText(*snapshot, now);
    return static_cast<int>(verdict);
}

// --- audible time -------------------------------------------------------------------------

void AudibleMeter::Sample(std::chrono::milliseconds elapsed, bool slotOpen, bool playing) {
    // Each step is clamped to between 0 and kLongestStep, so a suspend or clock jump adds at most
    // kLongestStep. Audible time is counted only inside slot time, so it never exceeds slot-open
    // time.
    const int64_t ms = std::clamp<int64_t>(elapsed.count(), 0, kLongestStep.count());
    if (slotOpen) {
        m_slotMs += ms;
        if (playing) {
            m_audibleMs += ms;
        }
    }
}

// --- the publisher ------------------------------------------------------------------------

HealthPublisher::HealthPublisher(CKOVAData& hub, IProcessControl& processes)
    : m_hub(hub), m_processes(processes), m_user(CurrentUserName()) {}

HealthFacts HealthPublisher::Gather() {
    HealthFacts f;
    // Wall-clock time comes from the hub's clock. Uptime uses the steady clock, so clock changes
    // do not distort it.
    const int64_t nowMs = m_hub.Clock().NowMs();
    f.writtenAt = nowMs / 1000;
    f.pid = static_cast<int>(CurrentPid());
    f.version = m_hub.SoftVersion();
    f.terminalId = m_hub.GetStatus().terminalId;
    f.shopCode = m_hub.GetSavedState().shopcode;
    f.uptimeSeconds = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now() - kProcessStart)
                          .count();

    const PlayingSongRecord song = m_hub.PlayingSong();
    const std::vector<DownloadEntry> queue = m_hub.QueueSnapshot();
    f.state = StateName(song.playState);
    f.slotOpen = m_hub.Plan().IsPlanTimeNow();
    // Paused and opening items still get a source, id and title. A reason is set only when
    // playback has ended.
    const bool heard = song.playState != PlayState::Ended;
    if (heard) {
        f.source =
            SourceName(song.source, m_hub.Settings()->planLocal, m_hub.Plan().ListsReplaced());
        f.itemId = song.itemId;
        f.title = song.title;
    } else {
        f.reason = SilenceReason(song.failuresInARow, f.slotOpen,
                                 song.source == ItemSource::SongSheet, queue.size());
    }
    // Without a start time on the song record, since falls back to process start in wall seconds.
    // Example: writtenAt 1000000 with uptime 300 gives 999700.
    f.since = song.sinceMs > 0 ? song.sinceMs / 1000 : f.writtenAt - f.uptimeSeconds;

    f.lastContact = m_hub.LastContactMs() / 1000;
    f.reachable = m_hub.ServiceReached();

    PlayOutbox& outbox = m_hub.Reports().Outbox();
    const size_t inMemory = m_hub.Reports().InMemory();
    // Counts reports on disk in the outbox plus those still held in memory.
    f.reportsQueued = outbox.Count() + static_cast<int64_t>(inMemory);
    if (const auto oldest = outbox.Oldest(1); !oldest.empty()) {
        f.reportsOldest = oldest.front().report.playTime;
    } else if (inMemory > 0) {
        // Only in-memory reports exist, so their age is taken as 0.
        f.reportsOldest = f.writtenAt;  // just filed, not on disk yet
    }

    f.downloadsQueued = static_cast<int64_t>(queue.size());
    f.downloadsHeld = m_hub.DownloadsHeld();
    // Sums the fileSize of every entry in the queue snapshot.
    for (const DownloadEntry& e : queue) {
        f.downloadBytesLeft += static_cast<int64_t>(e.fileSize);
    }

    const std::string cache = m_hub.GetSaveFolder();
    // The cache changes slowly and may hold thousands of files.
    const auto now = std::chrono::steady_clock::now();
    // The first call, while m_cacheAt is still the default time point, always measures. Later
    // calls reuse m_cacheBytes until kCacheEvery has passed.
    if (m_cacheAt == std::chrono::steady_clock::time_point{} || now - m_cacheAt >= kCacheEvery) {
        m_cacheBytes = FolderBytes(cache);
        m_cacheAt = now;
    }
    f.cacheBytes = m_cacheBytes;
    // Asks about the cache folder's file system, or AppDir when the cache path is empty. If the
    // query fails, both disk fields keep their defaults.
    if (const auto disk = DiskSpaceOf(cache.empty() ? m_hub.AppDir() : cache)) {
        f.diskFreeBytes = static_cast<int64_t>(disk->availableBytes);
        f.diskTotalBytes = static_cast<int64_t>(disk->totalBytes);
    }

    f.failuresInARow = song.failuresInARow;
    // Rounds the wait up to whole seconds: 2500 ms ahead gives (2500 + 999) / 1000 = 3. A time
    // already past gives 0.
    f.waitSeconds = song.waitUntilMs > nowMs ? (song.waitUntilMs - nowMs + 999) / 1000 : 0;
    f.itemFailures = song.itemFailures;
    // Indexed by ItemSource; 5 is a local plan's.
    f.playedPlan = song.itemsPlayed[1];
    f.playedAd = song.itemsPlayed[2];
    f.playedPush = song.itemsPlayed[3];
    f.playedSheet = song.itemsPlayed[4];
    f.playedLocal = song.itemsPlayed[5];
    f.loudnessPending = song.loudnessPending;
    // The watchdog counts as running when any process runs from AppDir plus "Wakewatch".
    f.watchdogRunning = !m_processes.FindByPath(m_hub.AppDir() + "Wakewatch").empty();
    f.slotOpenSeconds = m_meter.SlotOpenSeconds();
    f.audibleSeconds = m_meter.AudibleSeconds();
    return f;
}

// The health file is written on every call. A failed write is logged only once per 100 failures.
void HealthPublisher::Publish(const HealthFacts& facts) {
    if (!WriteFileAtomic(m_hub.AppDir() + kHealthFile, HealthJson(facts))) {
        LOG_EVERY_N(ERROR, 100) << "HealthPublisher::Publish write " << kHealthFile << " error";
    }
    const Json::Value dir = m_hub.ConfigMember("metricsdir");
    // Metrics are optional: nothing more happens unless "metricsdir" is a non-empty string.
    if (!dir.isString() || dir.asString().empty()) {
        return;
    }
    const std::string folder = dir.asString();
    std::string problem;
    if (!FolderWritable(folder)) {
        problem = "metrics folder " + folder + " is missing or not writable: skipped";
    } else if (!WriteFileAtomic(std::filesystem::path(folder) / ("kova-" + m_user + ".prom"),
                                PrometheusText(facts, m_user))) {
        problem = "cannot write kova-" + m_user + ".prom in " + folder + ": skipped";
    }
    // Logs only when the problem text changes. A new problem is a warning, a recovery after a
    // problem is info, and a repeated problem stays silent.
    if (problem != m_metricsProblem) {
        if (!problem.empty()) {
            LOG(WARNING) << "HealthPublisher::Publish " << problem;
        } else if (!m_metricsProblem.empty()) {
            LOG(INFO) << "HealthPublisher::Publish metrics written to " << folder << " again";
        }
        m_metricsProblem = problem;
    }
}

void HealthPublisher::Run(WorkerGroup& workers) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    auto published = last;
    // What plays: a change publishes at once.
    const auto key = [this] {
        const PlayingSongRecord s = m_hub.PlayingSong();
        return std::tuple(s.playState, s.source, s.itemId, s.failuresInARow);
    };
    // Captured before the first publish, so a change during the first sleep is caught.
    auto lastKey = key();
    // Publishes once before sleeping, so the file exists from the start.
    Publish(Gather());
    // The loop ends when SleepFor returns false, which is how the worker group stops it.
    while (workers.SleepFor(kSample)) {
        const auto now = Clock::now();
        const bool playing = m_hub.PlayingSong().playState == PlayState::Playing;
        // The step is the time actually elapsed since the last sample, not kSample, and only the
        // Playing state counts as audible.
        m_meter.Sample(std::chrono::duration_cast<std::chrono::milliseconds>(now - last),
                       m_hub.Plan().IsPlanTimeNow(), playing);
        last = now;
        const auto k = key();
        // Publishes at once on a change of state, source, item or failure count, and otherwise
        // after kPublishEvery. Either way the timer restarts.
        if (k != lastKey || now - published >= kPublishEvery) {
            lastKey = k;
            published = now;
            Publish(Gather());
        }
    }
}

}  // namespace kova
