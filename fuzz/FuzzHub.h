#pragma once
// A data hub in a scratch program folder, with no server addresses, a clock
// that stands still and ad pauses that do not sleep. One per process: its
// construction reads every file, which is far too slow for each input.
#include <memory>

#include "FuzzSupport.h"
#include "terminal/core/CKOVAData.h"

namespace kova::fuzz {

class FuzzHub {
  public:
    // 2024-06-05 (a Wednesday) around noon, whatever the time zone.
    static constexpr int64_t kNowMs = int64_t{1717581600} * 1000;

    explicit FuzzHub(const char* tag);
    CKOVAData& Hub() { return *m_hub; }
    const ScratchDir& Dir() const { return m_dir; }
    // No server address: whatever a reply did, nothing that follows reaches a
    // network (PostForm answers 404 before any connection).
    void ForgetServers();
    // Empties the download queue, checking what the schedules queued: the
    // next input starts from the same hub.
    void DrainDownloads();

  private:
    ScratchDir m_dir;
    FixedClock m_clock{kNowMs};
    std::unique_ptr<CKOVAData> m_hub;
};

}  // namespace kova::fuzz
