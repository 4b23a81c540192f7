#pragma once
// The displays as Qt enumerates them: the enumerator of the terminal's
// screen locator.
#include <QRect>
#include <vector>

#include "terminal/model/ScreenSelection.h"

namespace kova {

// QGuiApplication::screens() in its order. GUI thread only.
std::vector<ScreenRect> QtScreenRects();

inline QRect ToQRect(const ScreenRect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

}  // namespace kova
