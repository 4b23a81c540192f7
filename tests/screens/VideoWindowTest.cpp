/*
 * Tests the video window. It covers the selected display and falls back to the primary display
 * while that display is absent. Once the display appears, it moves there without changing its
 * native window, which libvlc draws into.
 */
#include <QGuiApplication>
#include <QScreen>

#include "ScreensTestSupport.h"
#include "terminal/screens/CMonitorsDlg.h"
#include "terminal/screens/QtScreens.h"

namespace kova {
namespace {

class VideoWindowTest : public test::ScreenFixture {
  protected:
    static QRect Primary() { return {QPoint(0, 0), QGuiApplication::primaryScreen()->size()}; }
};

TEST_F(VideoWindowTest, CoversTheSelectedDisplayOrThePrimaryOne) {
    struct Case {
        int selected;
        QRect want;
    };
    const Case cases[] = {
        {116, ToQRect(test::kDisplay0)},
        {117, ToQRect(test::kDisplay1)},
        {kNoScreen, Primary()},  // audio only: still created and shown with its skin placement
    };
    for (const Case& c : cases) {
        CMonitorsDlg dlg(Locator(c.selected));
        dlg.OnInitDialog();
        EXPECT_TRUE(dlg.isVisible()) << c.selected;
        EXPECT_EQ(dlg.geometry(), c.want) << c.selected;
        EXPECT_FALSE(dlg.PlacementPending()) << c.selected;
        EXPECT_FALSE(dlg.IsTopmost()) << c.selected;
        EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::Tool)) << c.selected;  // no task-bar button
        int w = 0;
        int h = 0;
        // PixelSize gives the size in device pixels: the logical geometry scaled by the device
        // pixel ratio.
        EXPECT_TRUE(dlg.PixelSize(w, h));
        EXPECT_EQ(QSize(w, h), c.want.size() * dlg.devicePixelRatioF());
    }
}

TEST_F(VideoWindowTest, MovesOntoADisplaySwitchedOnLaterAndStaysOnTop) {
    displays = {test::kDisplay0};
    CMonitorsDlg dlg(Locator(117));
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.geometry(), QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->size()));
    // Placement stays pending while display 1 is missing, and the window then retries on its own,
    // since WaitUntil below only runs the event loop.
    ASSERT_TRUE(dlg.PlacementPending());
    const WId before = dlg.winId();

    displays = {test::kDisplay0, test::kDisplay1};
    ASSERT_TRUE(WaitUntil([&] { return !dlg.PlacementPending(); }, 20000));
    EXPECT_EQ(dlg.geometry(), ToQRect(test::kDisplay1));
    EXPECT_TRUE(dlg.IsTopmost());
    EXPECT_TRUE(dlg.isVisible());
    // libvlc keeps drawing into the window it was given.
    EXPECT_EQ(dlg.winId(), before);
}

TEST_F(VideoWindowTest, NativeIdOnlyForARealDisplay) {
    CMonitorsDlg dlg(Locator(116));
    dlg.OnInitDialog();
    // NativeId reports a window id only on the xcb platform, where it is the winId taken as 32
    // bits; elsewhere it is 0.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        EXPECT_NE(dlg.NativeId(), 0U);
        EXPECT_EQ(dlg.NativeId(), static_cast<uint32_t>(dlg.winId()));
    } else {
        EXPECT_EQ(dlg.NativeId(), 0U);
    }
}

}  // namespace
}  // namespace kova
