/*
 * Keeps the video window over the display that the screen locator selects. OnInitDialog skins the
 * window full screen and moves it onto that display if it is present. If the display is missing, a
 * repeating timer polls the locator until it reports a rectangle. The timer then places the window
 * and gives it the stays-on-top flag. NativeId, Show and PixelSize serve the media engine through
 * IVideoWindow.
 */
#include "terminal/screens/CMonitorsDlg.h"

#include <QGuiApplication>
#include <QWindow>

#include "base/Log.h"
#include "terminal/screens/QtScreens.h"
#include "terminal/ui/Skin.h"

namespace kova {

CMonitorsDlg::CMonitorsDlg(ScreenLocator& screens)
    : CMyDialogBase(nullptr, kTemplate), m_screens(screens) {
    // A tool window has no task-bar button; set before the native window exists.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // QTimer repeats by default, so the poll runs every kPlacementRetryMs until OnPlacementTimer
    // stops it.
    m_placement.setInterval(kPlacementRetryMs);
    connect(&m_placement, &QTimer::timeout, this, &CMonitorsDlg::OnPlacementTimer);
}

void CMonitorsDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CMonitorsDlg::OnInitDialog");
    SkinWindow("Monitorslg", this, kPlaceFullScreen);
    // Without a driven screen the window keeps the skin's full-screen placement.
    if (m_screens.DrivesScreen()) {
        const ScreenRect r = m_screens.GetScreenRect();
        // A width of 0 means the selected display is not among Qt's screens yet.
        if (r.Width() > 0) {
            setGeometry(ToQRect(r));
        } else {
            LOG(INFO) << "CMonitorsDlg::OnInitDialog screen " << m_screens.Selected()
                      << " not present, waiting for it";
            m_placement.start();
        }
    }
    show();
}

void CMonitorsDlg::OnPlacementTimer() {
    const ScreenRect r = m_screens.GetScreenRect();
    // Still absent: the timer stays active and tries again at the next interval.
    if (r.Width() <= 0) {
        return;
    }
    m_placement.stop();
    LOG(INFO) << "CMonitorsDlg::OnPlacementTimer screen found at " << r.left << "," << r.top << " "
              << r.Width() << "x" << r.Height();
    setGeometry(ToQRect(r));
    // The stays-on-top flag is set in this delayed path.
    MakeTopmost();
}

void CMonitorsDlg::MakeTopmost() {
    // QWidget::setWindowFlags could recreate the native window, and libvlc
    // holds its id: change the flag on the existing window instead.
    const Qt::WindowFlags flags = windowFlags() | Qt::WindowStaysOnTopHint;
    // This records the flag in the widget only; the native window gets it through its QWindow
    // below.
    overrideWindowFlags(flags);
    // There is no QWindow before the native window exists; then only the widget's recorded flags
    // change.
    if (QWindow* window = windowHandle()) {
        window->setFlags(flags);
    }
}

uint32_t CMonitorsDlg::NativeId() const {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return 0;
    }
    // winId() creates the native window if it does not exist yet.
    return static_cast<uint32_t>(winId());
}

void CMonitorsDlg::Show() {
    show();
}

bool CMonitorsDlg::PixelSize(int& width, int& height) const {
    // Physical pixels from logical size. For example, 1920x1080 at ratio 1.5 gives 2880x1620, with
    // fractions truncated.
    const qreal ratio = devicePixelRatioF();
    width = static_cast<int>(this->width() * ratio);
    height = static_cast<int>(this->height() * ratio);
    return width > 0 && height > 0;
}

}  // namespace kova
