#pragma once
// Which display the terminal drives: selection numbers, the rectangle they
// pick, and the display time of a picture. No Qt here: the enumeration of the
// displays is handed in.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kova {

// 116 + n is the n-th display of the enumeration (from 0); 125 drives none.
inline constexpr int kFirstScreen = 116;
inline constexpr int kNoScreen = 125;

// Virtual-screen pixels; right and bottom are exclusive.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// The display a selection picks from the displays in enumeration order;
// none for 125, a value below 116 or one beyond the displays present.
std::optional<ScreenRect> PickScreen(int selectedScreen, const std::vector<ScreenRect>& screens);

// Timer period of a picture shown for `seconds`: 0 (or a negative value from
// a broken plan) shows it 5 s; periods beyond what a timer takes are capped.
int PictureIntervalMs(int64_t seconds);

// The selected display's rectangle, looked up until it is found once and then
// kept for the run (a changed arrangement is not followed). Both windows of
// the screen share one, so they agree on the display.
class ScreenLocator {
  public:
    using Enumerator = std::function<std::vector<ScreenRect>()>;
    using Selection = std::function<int()>;
    // selected is asked at every call; enumerate runs on the caller's
    // thread and only while nothing was found.
    ScreenLocator(Selection selected, Enumerator enumerate);

    int Selected() const { return m_selected(); }
    bool DrivesScreen() const { return Selected() != kNoScreen; }
    // The display's rectangle; all zero while it has not been found or when
    // no display is selected.
    ScreenRect GetScreenRect();

  private:
    Selection m_selected;
    Enumerator m_enumerate;
    std::mutex m_mutex;
    ScreenRect m_rect;
};

}  // namespace kova
