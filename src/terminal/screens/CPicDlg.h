#pragma once
// The picture window: shows a plan's picture over the selected display for
// its display time, then tells the main window the item is over (1044).
#include <QTimer>
#include <cstdint>
#include <string>

#include "platform/MessageTarget.h"
#include "terminal/model/ScreenSelection.h"
#include "terminal/playback/PlayerInterfaces.h"
#include "terminal/ui/MyDialogBase.h"

namespace kova {

class CKOVAData;

class CPicDlg : public CMyDialogBase, public IPictureWindow {
    Q_OBJECT
  public:
    static constexpr int kTemplate = 150;

    // notify receives 1044 from the two-argument ShowPicture. Call
    // OnInitDialog once after construction; the window stays hidden.
    CPicDlg(CKOVAData& hub, ScreenLocator& screens, IMessageTarget* notify = nullptr);

    void OnInitDialog();

    // Shows the picture (UTF-8 path) and sends 1044 to notify when its time
    // is over. A later call replaces the picture and restarts the time.
    void ShowPicture(const std::string& path, int64_t seconds, IMessageTarget* notify);
    void ShowPicture(const std::string& path, int64_t durationSeconds) override;
    // Hidden for another item: this picture's time no longer counts, or its
    // end message would end the item that replaced it.
    void Hide() override;

    const CMyPictureItem& PictureItem() const { return m_picture; }
    bool EndTimerActive() const { return m_endTimer.isActive(); }
    int EndTimerIntervalMs() const { return m_endTimer.interval(); }

  private:
    void OnEndTimer();
    void Place(const QRect& rect);

    CKOVAData& m_hub;
    ScreenLocator& m_screens;
    IMessageTarget* m_defaultNotify;
    IMessageTarget* m_notify = nullptr;
    CMyPictureItem m_picture;
    QTimer m_endTimer;
    bool m_placedOnScreen = false;
};

}  // namespace kova
