#pragma once
// The displays as Qt enumerates them, and the process's one screen locator.
#include <QRect>
#include <vector>

#include "terminal/model/ScreenSelection.h"

namespace kova {

// QGuiApplication::screens() in its order. GUI thread only.
std::vector<ScreenRect> QtScreenRects();

// The locator of the running terminal: the data hub's selectedScreen over
// Qt's displays. GUI thread only (the enumeration reads Qt's screen list).
ScreenLocator& AppScreens();

inline QRect ToQRect(const ScreenRect& r) {
    return {r.left, r.top, r.Width(), r.Height()};
}

}  // namespace kova
