#pragma once
// Items that fail one after another: an unplayable file, a broken sound
// device, a folder where a file should be. Each failure would start the next
// item at once, thousands a minute with a log line each; after a few in a
// row the player waits, longer each time, until something new may play.
//
// GUI thread only.
#include <cstdint>

namespace kova {

class PlayFailures {
  public:
    // An item that ends this soon after it was opened did not really play.
    static constexpr int64_t kPlayedMs = 1000;
    // Failures in a row that start the next item at once: one bad file
    // among good ones costs no silence.
    static constexpr int kFreeFailures = 3;
    static constexpr int64_t kFirstWaitMs = 1000;
    static constexpr int64_t kLongestWaitMs = 30'000;

    // An item was opened at nowMs.
    void Opened(int64_t nowMs);
    // The item has been playing since Opened: it counts as played once it
    // has lasted kPlayedMs. True once per item, when it first counts.
    bool CheckPlayed(int64_t nowMs);
    // The item counts as played now, however short (the player ended it on
    // purpose).
    void CountPlayed();
    // The item ended or failed at nowMs. True when it counts as failed: it
    // failed, or ended before it counted as played.
    bool Ended(int64_t nowMs, bool failed);
    // The item was stopped on purpose (a cut, a new plan): neither.
    void Stopped() { m_openedAt = -1; }

    // Whether the next item must wait; newMedia is a count that changes when
    // something new may play (a plan, a pushed item, a finished download),
    // which ends the wait at once. Logs once per wait.
    bool Waiting(int64_t nowMs, uint64_t newMedia);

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

}  // namespace kova
