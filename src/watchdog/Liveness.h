#pragma once
// The terminal's sign of life for its watchdog: the file "PlayBeat" in the
// program folder holds "PID COUNT", rewritten by the terminal's play step
// (terminal/core/LivenessBeat.h). A process that runs but no longer plays (a
// GUI thread stopped or stuck) looks alive to a process list; a count that
// stops moving does not. The watchdog goes by its own steady clock, never by
// file times: the terminal sets the machine's clock.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kova {

inline constexpr const char* kBeatFile = "PlayBeat";

struct BeatLimits {
    // A count that stays put this long is a frozen terminal. Long enough for
    // any wait of the play step itself (a stalled stream, a slow disk), short
    // enough that a shop is not silent for long.
    std::chrono::milliseconds stalled{60000};
    // Before its first play step (count 0) the terminal loads its plans and
    // builds its windows; on a slow PC with a large plan that takes a while.
    std::chrono::milliseconds starting{180000};
    // How often the watchdog looks at the file.
    std::chrono::milliseconds CheckEvery() const;
};

// Limits for tests, from KOVA_BEAT_TIMEOUT (seconds, 1..3600; both limits)
// when it is set and valid; else the defaults.
BeatLimits BeatLimitsFrom(const char* timeoutSeconds);

struct BeatRecord {
    pid_t pid = 0;
    long long count = 0;
};

// "PID COUNT" with nothing else but a final newline; nullopt for anything
// else (a torn write, a note of the watchdog, garbage).
std::optional<BeatRecord> ParseBeat(const std::string& text);
std::string FormatBeat(const BeatRecord& beat);

// What the watchdog leaves in the file when it ended a frozen terminal, for
// the next terminal to log: "frozen PID SECONDS".
std::string FormatFrozenNote(pid_t pid, long long seconds);
// The pid and seconds of such a note.
std::optional<std::pair<pid_t, long long>> ParseFrozenNote(const std::string& text);

// Watches one terminal's beat. Only a terminal that wrote its own pid into
// the file is judged: a terminal that does not beat (an older version the
// updater installed) is never taken for a frozen one.
class BeatWatch {
  public:
    // True when the running process pids has stopped beating: its pid is in
    // the file and the text has not changed for longer than its limit.
    // text: the file's content, nullopt when it cannot be read.
    bool Frozen(const std::vector<pid_t>& pids, const std::optional<std::string>& text,
                std::chrono::steady_clock::time_point now, const BeatLimits& limits);
    // Seconds since the last change the last Frozen call saw.
    long long SilentSeconds(std::chrono::steady_clock::time_point now) const;

  private:
    bool m_tracked = false;
    std::string m_seen;
    std::chrono::steady_clock::time_point m_changed;
};

}  // namespace kova
