/*
 * Parses and writes the beat text "PID COUNT" and the watchdog's note "frozen PID SECONDS",
 * derives the check interval and the test time-outs, and judges whether a terminal stopped
 * beating. ParseFrozenNote runs ParseBeat on the text after its prefix, so both formats share the
 * strictness of TwoNumbers. BeatWatch keeps the last text it saw and the steady-clock time it
 * changed. Frozen must be called again and again on the same watch.
 */
#include "watchdog/Liveness.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace kova {
namespace {

// Both numbers of "A B", optionally with a final newline; the second not negative.
std::optional<std::pair<long long, long long>> TwoNumbers(std::string_view text) {
    // Only one final newline is dropped: "1 2\n\n" fails, because the second number then stops at
    // a newline.
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    const size_t space = text.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    long long a = 0;
    long long b = 0;
    const char* end = text.data() + space;
    // The first field must be wholly numeric: "12x 3" or " 3" fails.
    if (std::from_chars(text.data(), end, a).ptr != end) {
        return std::nullopt;
    }
    const char* second = end + 1;
    const char* last = text.data() + text.size();
    // A second space, as in "1 2 3", leaves the parse short of the end and fails.
    if (second == last || *second == '-' || std::from_chars(second, last, b).ptr != last) {
        return std::nullopt;
    }
    return std::make_pair(a, b);
}

}  // namespace

std::chrono::milliseconds BeatLimits::CheckEvery() const {
    using std::chrono::milliseconds;
    // With the defaults, 60000 ms / 4 = 15000 ms, clamped to 5000 ms. With a 1 s test limit, 250
    // ms.
    return std::clamp(std::min(stalled, starting) / 4, milliseconds(250), milliseconds(5000));
}

BeatLimits BeatLimitsFrom(const char* timeoutSeconds) {
    BeatLimits limits;
    if (timeoutSeconds == nullptr) {
        return limits;
    }
    const std::string_view text(timeoutSeconds);
    int seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // Text such as "30s" or "0" keeps both defaults.
    if (ec == std::errc() && end == text.data() + text.size() && seconds >= 1 && seconds <= 3600) {
        limits.stalled = std::chrono::seconds(seconds);
        limits.starting = std::chrono::seconds(seconds);
    }
    return limits;
}

std::optional<BeatRecord> ParseBeat(const std::string& text) {
    const auto numbers = TwoNumbers(text);
    if (!numbers || numbers->first <= 0 || numbers->first > std::numeric_limits<pid_t>::max()) {
        return std::nullopt;
    }
    return BeatRecord{static_cast<pid_t>(numbers->first), numbers->second};
}

std::string FormatBeat(const BeatRecord& beat) {
    return std::to_string(beat.pid) + " " + std::to_string(beat.count) + "\n";
}

std::string FormatFrozenNote(pid_t pid, long long seconds) {
    return "frozen " + std::to_string(pid) + " " + std::to_string(seconds) + "\n";
}

std::optional<std::pair<pid_t, long long>> ParseFrozenNote(const std::string& text) {
    constexpr std::string_view kPrefix = "frozen ";
    if (!text.starts_with(kPrefix)) {
        return std::nullopt;
    }
    const auto beat = ParseBeat(text.substr(kPrefix.size()));
    if (!beat) {
        return std::nullopt;
    }
    return std::make_pair(beat->pid, beat->count);
}

bool BeatWatch::Frozen(const std::vector<pid_t>& pids, const std::optional<std::string>& text,
                       std::chrono::steady_clock::time_point now, const BeatLimits& limits) {
    const std::optional<BeatRecord> beat = text ? ParseBeat(*text) : std::nullopt;
    if (!beat || std::find(pids.begin(), pids.end(), beat->pid) == pids.end()) {
        // A beat that comes back later starts a fresh timer instead of counting its old silence.
        m_tracked = false;  // not a running terminal's own beat
        return false;
    }
    // A first sighting and any change of text both restart the timer, so neither is ever judged
    // frozen.
    if (!m_tracked || *text != m_seen) {
        m_tracked = true;
        m_seen = *text;
        m_changed = now;
        return false;
    }
    const auto limit = beat->count == 0 ? limits.starting : limits.stalled;
    return now - m_changed >= limit;
}

long long BeatWatch::SilentSeconds(std::chrono::steady_clock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::seconds>(now - m_changed).count();
}

}  // namespace kova
