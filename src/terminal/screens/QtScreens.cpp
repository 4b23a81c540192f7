/*
 * Converts each Qt screen's geometry to a ScreenRect with exclusive right and bottom edges,
 * keeping Qt's screen order.
 */
#include "terminal/screens/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>

namespace kova {

std::vector<ScreenRect> QtScreenRects() {
    std::vector<ScreenRect> out;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        out.push_back({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()});
    }
    return out;
}

}  // namespace kova
