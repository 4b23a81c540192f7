#pragma once
#include <atomic>

namespace kova {

// The pushed on-demand list.
class CPush {
  public:
    // Wait for the current song to end before a pushed item plays.
    std::atomic<bool> curSongPlayEndPush{true};
};

}  // namespace kova
