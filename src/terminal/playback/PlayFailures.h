#pragma once
// Items that fail one after another: an unplayable file, a broken sound
// device, a folder where a file should be. Each failure would start the next
// item at once, thousands a minute with a log line each; after a few in a
// row the player waits, longer each time, until something new may play.
//
// GUI thread only.
#include <cstdint>
#include <map>
#include <string>

#include "terminal/playback/PlayerInterfaces.h"

namespace kova {

class PlayFailures {
  public:
    // An item that plays on this long is reported before its end.
    static constexpr int64_t kPlayedMs = 1000;
    // Failures in a row that start the next item at once: one bad file
    // among good ones costs no silence.
    static constexpr int kFreeFailures = 3;
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kLongestWaitMs = 30'000;
    // An end this far before the known length is no end: a file cut short.
    // Outputs that run ahead of real time end items about a second before
    // their position gets there, hence the slack.
    static constexpr int64_t kEndSlackMs = 2000;

    // How an item that came to its end fared.
    enum class EndVerdict { Played, NothingDecoded, NotHeard, CutShort };
    // Whatever its length, an item that got to its end played.
    static EndVerdict Judge(const ItemEnd& end);

    // An item was opened at nowMs.
    void Opened(int64_t nowMs);
    // The item has been playing since Opened: it is reported once it has
    // lasted kPlayedMs. True once per item, when it first counts.
    bool CheckPlayed(int64_t nowMs);
    // The item counts as played now, however short.
    void CountPlayed();
    // The item ended (failed: it could not play). True when it counts as
    // failed.
    bool Ended(bool failed);
    // The item was stopped on purpose (a cut, a new plan): neither.
    void Stopped() { m_openedAt = -1; }

    // Whether the next item must wait; newMedia is a count that changes when
    // something new may play (a plan, a pushed item, a finished download),
    // which ends the wait at once. Logs once per wait.
    bool Waiting(int64_t nowMs, uint64_t newMedia);
    // Milliseconds left of the wait under way; 0 when none.
    int64_t WaitLeftMs(int64_t nowMs) const;

    int InARow() const { return m_inARow; }
    // When the wait of the failures so far ends (ms); 0: no wait started.
    int64_t WaitUntilMs() const { return m_waitStarted ? m_waitUntil : 0; }
    bool Open() const { return m_openedAt >= 0; }

  private:
    int64_t m_openedAt = -1;  // -1: no item open, or it counted already
    int m_inARow = 0;
    bool m_waitStarted = false;
    int64_t m_waitFrom = 0;
    int64_t m_waitUntil = 0;
    uint64_t m_newMediaAtWait = 0;
};

// Which cached files to drop so that they are fetched again. A broken sound
// device fails good files too, so one failure says little: a file is
// unplayable when it failed, something else then played, and it failed
// again. When nothing plays at all (a plan of nothing but broken copies)
// there is no such play; then two failures that both show the file itself
// at fault (nothing in it decoded) with no output fault seen between them
// are evidence enough, or the shop would stay silent for ever. A failure of
// the output never drops a file. A fetched copy is judged afresh; how often
// a file is fetched again is the media cache's limit.
class UnplayableFiles {
  public:
    enum class Fault {
        Unclear,  // an open or engine error, a stall: the file or the output
        File,     // the input held nothing to decode, or was cut short
        Output,   // sound was decoded but none reached the output
    };
    // An item played: the output works, and a file that played is good.
    void Played(const std::string& path);
    // path failed; true when it is to be dropped now.
    bool Failed(const std::string& path, Fault fault);

  private:
    // Plenty for a plan; beyond it the oldest judgements start over.
    static constexpr size_t kMaxKept = 10'000;
    struct Failure {
        uint64_t plays = 0;         // m_plays when it failed
        uint64_t outputFaults = 0;  // m_outputFaults when it failed
        Fault fault = Fault::Unclear;
    };
    std::map<std::string, Failure> m_failed;
    uint64_t m_plays = 0;
    uint64_t m_outputFaults = 0;
};

}  // namespace kova
