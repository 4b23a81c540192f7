#include "terminal/screens/CPicDlg.h"

#include <QGuiApplication>
#include <QScreen>

#include "base/Log.h"
#include "base/Text.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"
#include "terminal/screens/QtScreens.h"

namespace kova {

CPicDlg::CPicDlg(CKOVAData& hub, ScreenLocator& screens, IMessageTarget* notify)
    : CMyDialogBase(nullptr, kTemplate), m_hub(hub), m_screens(screens), m_defaultNotify(notify) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // No skin section: the base's opaque black background.
    SetBackgroundColour(0xFF000000U);
    m_endTimer.setSingleShot(true);
    connect(&m_endTimer, &QTimer::timeout, this, &CPicDlg::OnEndTimer);
}

void CPicDlg::OnInitDialog() {
    KOVA_SCOPE_LOG("CPicDlg::OnInitDialog");
    const QScreen* primary = QGuiApplication::primaryScreen();
    QRect rect(QPoint(0, 0), primary != nullptr ? primary->size() : QSize());
    // A selected display not yet present leaves the primary display's size;
    // ShowPicture moves the window once the display is found.
    if (m_screens.DrivesScreen()) {
        const ScreenRect r = m_screens.GetScreenRect();
        if (r.Width() > 0) {
            rect = ToQRect(r);
            m_placedOnScreen = true;
        }
    }
    m_picture.SetOwner(this);
    m_picture.SetImage(QString());
    m_picture.SetVisible(true);
    AddPicture(&m_picture);
    Place(rect);
}

void CPicDlg::Place(const QRect& rect) {
    m_picture.SetRect(QRect(0, 0, rect.width(), rect.height()));
    setGeometry(rect);
    update();
}

void CPicDlg::ShowPicture(const std::string& path, int64_t durationSeconds) {
    ShowPicture(path, durationSeconds, m_defaultNotify);
}

void CPicDlg::ShowPicture(const std::string& path, int64_t seconds, IMessageTarget* notify) {
    KOVA_SCOPE_LOG("CPicDlg::ShowPicture");
    m_notify = notify;
    const int interval = PictureIntervalMs(seconds);
    if (!m_screens.DrivesScreen()) {
        // Audio only: nothing to show, but the item still ends after its
        // time, or the player would wait on it until the plan moves on.
        LOG(INFO) << "CPicDlg::ShowPicture no screen, " << path << " not shown";
        m_endTimer.start(interval);
        return;
    }
    if (!m_placedOnScreen) {
        const ScreenRect r = m_screens.GetScreenRect();
        if (r.Width() > 0) {
            Place(ToQRect(r));
            m_placedOnScreen = true;
        }
    }
    const TerminalStatus status = m_hub.GetStatus();
    const int64_t whirl = LeadingInt64(status.videoWhirl);
    m_picture.SetRotation(whirl >= 0 && whirl <= 3 ? static_cast<int>(whirl) : 0);
    m_picture.SetStretch(LeadingInt64(status.videoDisplayType) != 0);
    m_picture.SetImage(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!isVisible()) {
        show();
    }
    m_endTimer.start(interval);
}

void CPicDlg::Hide() {
    m_endTimer.stop();
    hide();
}

void CPicDlg::OnEndTimer() {
    m_endTimer.stop();
    if (m_notify != nullptr) {
        m_notify->Send({msg::kPictureDone, 0, 0, {}});
    }
}

}  // namespace kova
