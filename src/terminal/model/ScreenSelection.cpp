/*
 * Maps a display selection number to its rectangle and converts a picture's seconds to a timer
 * period. ScreenLocator caches the chosen rectangle under a mutex.
 */
#include "terminal/model/ScreenSelection.h"

#include <limits>

namespace kova {

std::optional<ScreenRect> PickScreen(int selectedScreen, const std::vector<ScreenRect>& screens) {
    if (selectedScreen == kNoScreen || selectedScreen < kFirstScreen) {
        return std::nullopt;
    }
    // 116 maps to index 0; 118 with two displays gives index 2, which is past the end, so nothing
    // is picked.
    const auto index = static_cast<size_t>(selectedScreen - kFirstScreen);
    if (index >= screens.size()) {
        return std::nullopt;
    }
    return screens[index];
}

int PictureIntervalMs(int64_t seconds) {
    constexpr int64_t kDefaultSeconds = 5;
    constexpr int64_t kMaxMs = std::numeric_limits<int>::max();
    if (seconds <= 0) {
        seconds = kDefaultSeconds;
    }
    // A wrapped product would end a long picture at once; a capped one still
    // shows it for weeks.
    if (seconds > kMaxMs / 1000) {
        // Above 2147483 seconds the product would exceed int, so the period is capped at INT_MAX
        // milliseconds, about 24.8 days.
        return static_cast<int>(kMaxMs);
    }
    return static_cast<int>(seconds * 1000);
}

ScreenLocator::ScreenLocator(Selection selected, Enumerator enumerate)
    : m_selected(std::move(selected)), m_enumerate(std::move(enumerate)) {}

ScreenRect ScreenLocator::GetScreenRect() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const int selected = m_selected();
    // A zero width marks the rectangle as not yet found, so enumeration repeats on every call
    // until a display is picked.
    if (m_rect.Width() == 0 && selected != kNoScreen && m_enumerate) {
        if (const auto found = PickScreen(selected, m_enumerate())) {
            m_rect = *found;
        }
    }
    return m_rect;
}

}  // namespace kova
