#include "terminal/playback/PlayFailures.h"

#include <algorithm>

#include "base/Log.h"

namespace kova {

PlayFailures::EndVerdict PlayFailures::Judge(const ItemEnd& end) {
    if (!end.decoded) {
        return EndVerdict::NothingDecoded;
    }
    if (!end.heard) {
        return EndVerdict::NotHeard;
    }
    if (end.lengthMs > 0 &&
        end.reachedMs + std::max(kEndSlackMs, end.lengthMs / 10) < end.lengthMs) {
        return EndVerdict::CutShort;
    }
    return EndVerdict::Played;
}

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

bool PlayFailures::Ended(bool failed) {
    if (!failed) {
        CountPlayed();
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

int64_t PlayFailures::WaitLeftMs(int64_t nowMs) const {
    if (m_inARow < kFreeFailures || !m_waitStarted || nowMs < m_waitFrom) {
        return 0;
    }
    return std::max<int64_t>(m_waitUntil - nowMs, 0);
}

void UnplayableFiles::Played(const std::string& path) {
    ++m_plays;
    m_failed.erase(path);
}

bool UnplayableFiles::Failed(const std::string& path, Fault fault) {
    if (fault == Fault::Output) {
        ++m_outputFaults;
    }
    if (path.empty()) {
        return false;
    }
    if (m_failed.size() >= kMaxKept && !m_failed.contains(path)) {
        m_failed.clear();
    }
    const Failure now{m_plays, m_outputFaults, fault};
    const auto [it, first] = m_failed.try_emplace(path, now);
    if (first) {
        return false;
    }
    const Failure before = it->second;
    it->second = now;
    if (fault == Fault::Output) {
        return false;
    }
    const bool playedBetween = now.plays > before.plays;
    const bool fileAtFault = fault == Fault::File && before.fault == Fault::File &&
                             now.outputFaults == before.outputFaults;
    if (!playedBetween && !fileAtFault) {
        return false;
    }
    // The evidence starts over: a fetched copy that fails again is judged
    // afresh (the service may have mended it, or not; the cache limits how
    // often it fetches).
    m_failed.erase(it);
    return true;
}

}  // namespace kova
