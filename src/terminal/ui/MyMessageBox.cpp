/*
 * Builds and places a skinned modal message box. The constructor makes it a frameless top-level
 * dialog that belongs to the owner's window, then Init applies the "MessageBox" skin, picks the
 * icon, lays out icon and text, and sets up the buttons. ShowSkinnedMessage runs the box modally.
 * The OK and Cancel handlers end the dialog with kIdOk or kIdCancel.
 */
#include "terminal/ui/MyMessageBox.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

#include "base/Log.h"
#include "terminal/ui/Skin.h"

namespace kova {

CMyMessageBox::CMyMessageBox(QWidget* owner, const QString& text, const QString& title, int type)
    : CMyDialogBase(nullptr), m_text(text), m_title(title), m_type(type) {
    // A top-level window even with an owner, so it can be centred over it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (owner != nullptr) {
        // The box is reparented to the owner's top-level window, and the current flags are passed
        // again so it stays a frameless dialog instead of becoming a child widget.
        setParent(owner->window(), windowFlags());
    }
    Init();
}

void CMyMessageBox::Init() {
    KOVA_SCOPE_LOG("CMyMessageBox::Init");
    QWidget* owner = parentWidget();
    QRect reference;
    if (owner != nullptr) {
        reference = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    } else if (QGuiApplication::primaryScreen() != nullptr) {
        // No owner yet (start-up): size the box as if the main window owned it.
        LoadSkinForWindow(this);
        const auto doc = SkinDocument();
        const auto number = [&doc](const char* key) {
            return (*doc)[key].isNumeric() ? (*doc)[key].asInt() : 0;
        };
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // The design size is fitted into the area up to the work area's right and bottom edges.
        // Keys that are missing or not numeric count as 0.
        const SkinSize fit = FitPlacementSize(number("DesignW"), number("DesignH"),
                                              work.x() + work.width(), work.y() + work.height());
        reference = QRect(work.topLeft(), QSize(fit.width, fit.height));
    }
    SkinWindow("MessageBox", this, kPlaceDesign, reference);
    CaptionText()->SetText(m_title, false);
    SkinText("MessageBox", "promptstatic", this, &m_prompt);
    m_prompt.SetText(m_text, false);
    SkinImageButton("MessageBox", "okbt", this, &m_ok);
    SkinImageButton("MessageBox", "cancelbt", this, &m_cancel);
    m_ok.SetClickHandler([this] { EndDialog(kIdOk); });
    m_cancel.SetClickHandler([this] { EndDialog(kIdCancel); });

    // The high nibble of type selects the icon and the low nibble selects the buttons. Any unknown
    // icon value shows the info image.
    const int icon = m_type & 0xF0;
    const char* file = icon == kMbIconWarning ? "res/MessageBox/warning.png"
                       : icon == kMbIconError ? "res/MessageBox/error.png"
                                              : "res/MessageBox/info.png";
    AddPicture(&m_icon);
    m_icon.SetImage(SkinImageFile(file));

    // Layout in client coordinates: icon and text centred as one block
    // between the caption and the buttons.
    const SkinScaler& sc = Scaler();
    const SkinRect& ref = sc.Reference();
    // These are the scale factors from design size to reference size, with 1.0 used when a design
    // dimension is zero.
    const double rx = sc.DesignW() > 0 ? ref.Width() / sc.DesignW() : 1.0;
    const double ry = sc.DesignH() > 0 ? ref.Height() / sc.DesignH() : 1.0;
    const int gap = sc.H(10);
    const int width = WindowRect().width();
    const QImage image = SkinImage(m_icon.Image());
    const int iconW = image.width();
    const QFontMetrics metrics(SkinFont(FontName(), m_prompt.Size(), m_prompt.FontStyle()));
    const int textW = metrics.horizontalAdvance(m_text);
    // The icon and text are centred as one block. For example, a width of 400, a gap of 10, a
    // 32-pixel icon and 200 pixels of text give (400 − 20 − 32 − 200) / 2 = 74. When the block is
    // too wide, it starts at the gap.
    int iconX = (width - 2 * gap - iconW - textW) / 2;
    if (iconW + textW > width - 2 * gap) {
        iconX = gap;
    }
    const int top = CaptionRect().bottom() + 1;
    const int bottom = m_ok.Rect().top();
    const int shownW = static_cast<int>(iconW * rx);
    const int shownH = static_cast<int>(image.height() * ry);
    // The icon is centred vertically between the caption's bottom and the top of the OK button.
    m_icon.SetRect(QRect(iconX, top + (bottom - top - shownH) / 2, shownW, shownH));
    // The prompt fills the space from the icon's right edge plus the gap to the gap before the
    // right edge.
    m_prompt.SetRect(QRect(QPoint(iconX + shownW + gap, top), QPoint(width - gap, bottom - 1)));

    const int buttons = m_type & 0x0F;
    if (buttons == kMbOk) {
        QRect ok = m_ok.Rect();
        // With a single OK button, that button is centred horizontally and Cancel is hidden.
        ok.moveLeft((width - ok.width()) / 2);
        m_ok.SetRect(ok);
        m_cancel.SetVisible(false);
    } else if (buttons == kMbYesNo) {
        // In Yes/No mode, element 1 of each button's caption strings replaces its caption. Buttons
        // with fewer strings keep their caption.
        const QStringList okStrings = m_ok.CaptionStrings();
        const QStringList cancelStrings = m_cancel.CaptionStrings();
        if (okStrings.size() > 1) {
            m_ok.SetCaption(okStrings[1], false);
        }
        if (cancelStrings.size() > 1) {
            m_cancel.SetCaption(cancelStrings[1], false);
        }
    }

    // Centre on the owner (or the primary screen).
    QRect around;
    if (owner != nullptr) {
        around = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    } else if (QGuiApplication::primaryScreen() != nullptr) {
        around = QGuiApplication::primaryScreen()->availableGeometry();
    }
    const QSize size = WindowRect().size();
    // The final size comes from the skin, and the box is centred on the owner's rectangle or the
    // primary screen's work area.
    const QPoint at(around.center().x() - size.width() / 2,
                    around.center().y() - size.height() / 2);
    setGeometry(QRect(at, size));
}

int ShowSkinnedMessage(const QString& text, const QString& title, int type, QWidget* owner) {
    // The box lives on the stack, so it is destroyed once the modal run returns its result.
    CMyMessageBox box(owner, text, title, type);
    return box.RunModal();
}

}  // namespace kova
