#pragma once
// The video window: a borderless tool window over the selected display that
// the media engine renders into.
#include <QTimer>

#include "terminal/model/ScreenSelection.h"
#include "terminal/playback/MediaEngine.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CMonitorsDlg : public CMyDialogBase, public IVideoWindow {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 145;
    static constexpr int kPlacementRetryMs = 2000;

    // Call OnInitDialog once after construction: it places and shows the window.
    explicit CMonitorsDlg(ScreenLocator& screens);

    void OnInitDialog();

    // The X11 window under the xcb platform; 0 elsewhere (offscreen), where
    // libvlc has nothing to draw into.
    uint32_t NativeId() const override;
    void Show() override;
    bool PixelSize(int& width, int& height) const override;

    // Waiting for the selected display to appear.
    bool PlacementPending() const { return m_placement.isActive(); }
    bool IsTopmost() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

  private:
    void OnPlacementTimer();
    void MakeTopmost();

    ScreenLocator& m_screens;
    // The placement retry runs on the GUI thread: Qt's screen list and the
    // window may only be touched there.
    QTimer m_placement;
};

}  // namespace kova
