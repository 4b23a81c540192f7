#include "terminal/playback/PlayFailures.h"

#include <algorithm>

#include "base/Log.h"

namespace kova {

void PlayFailures::Opened(int64_t nowMs) {
    m_openedAt = nowMs;
}

bool PlayFailures::CheckPlayed(int64_t nowMs) {
    // A clock set back meanwhile gives no answer; the next check does.
    if (m_openedAt < 0 || nowMs - m_openedAt < kPlayedMs) {
        if (m_openedAt >= 0 && nowMs < m_openedAt) {
            m_openedAt = nowMs;
        }
        return false;
    }
    CountPlayed();
    return true;
}

void PlayFailures::CountPlayed() {
    m_openedAt = -1;
    m_inARow = 0;
    m_waitStarted = false;
}

bool PlayFailures::Ended(int64_t nowMs, bool failed) {
    const bool early = m_openedAt >= 0 && nowMs - m_openedAt < kPlayedMs;
    if (!failed && !early) {
        CheckPlayed(nowMs);
        m_openedAt = -1;
        return false;
    }
    m_openedAt = -1;
    ++m_inARow;
    m_waitStarted = false;
    return true;
}

bool PlayFailures::Waiting(int64_t nowMs, uint64_t newMedia) {
    if (m_inARow < kFreeFailures) {
        return false;
    }
    if (!m_waitStarted) {
        const int doublings = std::min(m_inARow - kFreeFailures, 5);
        const int64_t wait = std::min(kFirstWaitMs << doublings, kLongestWaitMs);
        m_waitStarted = true;
        m_waitFrom = nowMs;
        m_waitUntil = nowMs + wait;
        m_newMediaAtWait = newMedia;
        LOG(ERROR) << "PlayerController: " << m_inARow
                   << " items in a row did not play, next try in " << wait / 1000 << " s";
        return true;
    }
    // Over when its time is up, when the clock was set back past its start,
    // or when something new may play.
    if (nowMs >= m_waitUntil || nowMs < m_waitFrom || newMedia != m_newMediaAtWait) {
        return false;
    }
    return true;
}

}  // namespace kova
