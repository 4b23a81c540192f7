/*
 * Implements the skinned window base. It paints the background, caption icon, frame and the
 * registered pictures, buttons and texts in that order, and turns mouse moves, presses and
 * releases into button states and runs of those windowless elements. An application-wide key
 * filter, installed by the first window constructed, sends Escape, Enter and Space to the buttons
 * each window names with SetKeyButton. RunModal spins a nested event loop that EndDialog,
 * closeEvent or the destructor ends. The element lists hold pointers borrowed from the derived
 * window, which owns the elements.
 */
#include "terminal/ui/MyDialogBase.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolTip>
#include <QTransform>
#include <QWindow>
#include <algorithm>

#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyListBox.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// These are the widgets where Space is typed as text; there the key is left to the widget.
bool TakesText(const QObject* o) {
    return qobject_cast<const QLineEdit*>(o) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(o) != nullptr ||
           qobject_cast<const QTextEdit*>(o) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(o) != nullptr;
}

// No button, a hidden one or a disabled one does not run, and the caller is told so.
bool RunIfLive(CMyImageButton* button) {
    if (button == nullptr || !button->IsVisible() ||
        button->GetState() == CMyImageButton::kDisabled) {
        return false;
    }
    button->Run();
    return true;
}

// Offers the skinned windows from watched outwards to take(dialog) until one
// takes the key; another window on the way (an open combo list, a file
// dialog) keeps its keys.
template <typename Take>
bool OfferToDialogs(QObject* watched, Take take) {
    // The walk goes up the parent chain, so a key pressed in a child widget is offered to the
    // innermost skinned window first, then to the ones around it.
    for (QObject* o = watched; o != nullptr; o = o->parent()) {
        if (auto* dialog = qobject_cast<CMyDialogBase*>(o); dialog != nullptr && take(*dialog)) {
            return true;
        }
        auto* w = qobject_cast<QWidget*>(o);
        // A top-level widget ends the walk, so a key pressed in a separate window never reaches
        // the skinned windows behind it.
        if (w != nullptr && w->isWindow()) {
            return false;
        }
    }
    return false;
}

// Escape and Enter never reach a skinned window's widgets, so no key closes
// one or triggers a default action behind the operator's back: they run the
// window's own buttons for them (OK, Back or Cancel), as a click would.
// Space runs the button the nearest skinned window gives it (the main
// window's: play/pause), except where it is typed as text.
class SkinKeyFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shortcut overrides are handled as well as presses, so an application shortcut cannot
        // claim Escape or Enter before the filter sees the key.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
            return false;
        }
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Space) {
            // Space acts only on a first, unmodified key press outside text fields; auto-repeat
            // and shortcut overrides pass through.
            if (event->type() != QEvent::KeyPress || keyEvent->modifiers() != Qt::NoModifier ||
                keyEvent->isAutoRepeat() || TakesText(watched)) {
                return false;
            }
            // A window with no live Space button lets Space pass on to the windows further out,
            // and if none runs a button the key is not consumed.
            return OfferToDialogs(watched, [&](CMyDialogBase& dialog) {
                const bool ran = RunIfLive(dialog.KeyButton(key));
                if (ran) {
                    event->accept();
                }
                return ran;
            });
        }
        if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) {
            return false;
        }
        // The first skinned window on the way swallows Escape and Enter even when it has no live
        // button for them. The button runs only on the KeyPress, not on the override, so one press
        // runs it once.
        return OfferToDialogs(watched, [&](CMyDialogBase& dialog) {
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                RunIfLive(dialog.KeyButton(key));
            }
            return true;
        });
    }
};

// The skinned window around a widget repaints its focus ring when the
// keyboard's focus comes or goes.
void RepaintRingOf(QWidget* w) {
    if (w != nullptr) {
        // Only a widget whose direct parent is a skinned window has a ring, the same test
        // PaintWindow makes. The 4-pixel margin covers the ring, which is drawn 2 pixels outside
        // the widget with a 2-pixel pen.
        if (auto* dialog = qobject_cast<CMyDialogBase*>(w->parentWidget()); dialog != nullptr) {
            dialog->update(w->geometry().adjusted(-4, -4, 4, 4));
        }
    }
}

void InstallKeyFilter() {
    // The static flag installs the filter and the focus hook once per process, however many
    // windows are made; a window built before the QApplication exists leaves the install to a
    // later one.
    static bool installed = false;
    if (!installed && qApp != nullptr) {
        qApp->installEventFilter(new SkinKeyFilter(qApp));
        QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
            RepaintRingOf(old);
            RepaintRingOf(now);
        });
        installed = true;
    }
}

}  // namespace

// ---- CMyDialogBase ----

void CMyDialogBase::SetKeyButton(int key, CMyImageButton* button) {
    // Any key other than Escape and Space sets the Enter slot, so Key_Return and Key_Enter share
    // one button.
    if (key == Qt::Key_Escape) {
        m_escapeButton = button;
    } else if (key == Qt::Key_Space) {
        m_spaceButton = button;
    } else {
        m_enterButton = button;
    }
}

CMyImageButton* CMyDialogBase::KeyButton(int key) {
    if (key == Qt::Key_Space) {
        return m_spaceButton;
    }
    // In the same way, any key other than Space and Escape reads the Enter slot.
    return key == Qt::Key_Escape ? m_escapeButton : m_enterButton;
}

CMyDialogBase::CMyDialogBase(QWidget* parent, int templateId)
    : QWidget(parent), m_templateId(templateId) {
    InstallKeyFilter();
    // Mouse tracking delivers moves with no button held, which the hover states need.
    setMouseTracking(true);
    // PaintWindow covers every pixel, so Qt need not clear the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Only a top-level window loses the system frame; a child window is embedded as it is.
    if (parent == nullptr) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    }
}

CMyDialogBase::~CMyDialogBase() {
    // A window destroyed while RunModal's loop runs ends that loop with Cancel, and RunModal then
    // sees through its QPointer that the window is gone.
    if (m_modalLoop != nullptr) {
        m_modalLoop->exit(kIdCancel);
    }
}

QRect CMyDialogBase::ScaleRect(const Json::Value& rt, bool button) const {
    int v[4];
    if (!ReadRtArray(rt, v)) {
        return {};
    }
    return ToQRect(button ? m_scaler.ButtonRect(v[0], v[1], v[2], v[3])
                          : m_scaler.Rect(v[0], v[1], v[2], v[3]));
}

void CMyDialogBase::SetBackgroundImage(const QString& path) {
    m_backImage = path;
}

void CMyDialogBase::SetCaptionIcon(const QString& path) {
    m_captionIcon = path;
}

CMyTextItem* CMyDialogBase::CaptionText() {
    // Created on first use and put at the front of m_texts, the caption text paints under the
    // other texts and is hit-tested last on release.
    if (!m_captionText) {
        m_captionText = std::make_unique<CMyTextItem>();
        m_captionText->SetOwner(this);
        m_texts.insert(m_texts.begin(), m_captionText.get());
    }
    return m_captionText.get();
}

void CMyDialogBase::SetFrame(int width, Argb colour) {
    m_hasFrame = true;
    m_frameWidth = width;
    m_frameColour = colour;
}

void CMyDialogBase::AddImageButton(CMyImageButton* button) {
    // The owner is set even on a repeated call; the duplicate check keeps a single entry, so the
    // button paints and runs once.
    button->SetOwner(this);
    if (std::find(m_buttons.begin(), m_buttons.end(), button) == m_buttons.end()) {
        m_buttons.push_back(button);
    }
}

void CMyDialogBase::RemoveImageButton(CMyImageButton* button) {
    const auto it = std::find(m_buttons.begin(), m_buttons.end(), button);
    if (it != m_buttons.end()) {
        (*it)->Invalidate();
        m_buttons.erase(it);
    }
}

void CMyDialogBase::AddTextItem(CMyTextItem* item) {
    item->SetOwner(this);
    if (std::find(m_texts.begin(), m_texts.end(), item) == m_texts.end()) {
        m_texts.push_back(item);
    }
}

void CMyDialogBase::AddPicture(CMyPictureItem* picture) {
    picture->SetOwner(this);
    if (std::find(m_pictures.begin(), m_pictures.end(), picture) == m_pictures.end()) {
        m_pictures.push_back(picture);
    }
}

void CMyDialogBase::RegisterEdit(CMyEdit* edit) {
    if (std::find(m_edits.begin(), m_edits.end(), edit) == m_edits.end()) {
        m_edits.push_back(edit);
    }
    // Colours are applied on every registration, a repeated one included.
    edit->ApplyColours();
}

void CMyDialogBase::RegisterListBox(CMyListBox* list) {
    if (std::find(m_lists.begin(), m_lists.end(), list) == m_lists.end()) {
        m_lists.push_back(list);
    }
    list->ApplyColours();
}

void CMyDialogBase::PaintWindow(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect client = rect();
    // A background image is stretched over the client area grown by one pixel on each side;
    // without one, that area is filled with the solid colour.
    const QImage back = m_backImage.isEmpty() ? QImage() : SkinImage(m_backImage);
    if (!back.isNull()) {
        painter.drawImage(client.adjusted(-1, -1, 1, 1), back);
    } else {
        painter.fillRect(client.adjusted(-1, -1, 1, 1), ToQColor(m_backColour));
    }
    if (!m_captionIcon.isEmpty()) {
        const QImage icon = SkinImage(m_captionIcon);
        if (!icon.isNull()) {
            const SkinRect& ref = m_scaler.Reference();
            // The caption icon is scaled by reference size over design size: a 1600-wide reference
            // on an 800-wide design draws a 32-pixel icon 64 pixels wide. A design size of zero
            // leaves it unscaled.
            const double sx = m_scaler.DesignW() > 0 ? ref.Width() / m_scaler.DesignW() : 1.0;
            const double sy = m_scaler.DesignH() > 0 ? ref.Height() / m_scaler.DesignH() : 1.0;
            painter.drawImage(QRect(0, 0, static_cast<int>(icon.width() * sx),
                                    static_cast<int>(icon.height() * sy)),
                              icon);
        }
    }
    if (m_hasFrame) {
        const int w = m_frameWidth;
        // For a 3-pixel frame, half is 1, so the rectangle starts at 1,1 and is 3 pixels narrower
        // and shorter than the client area.
        const int half = w / 2;  // whole pixels, as the frame has always been placed
        painter.setPen(QPen(ToQColor(m_frameColour), w));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(half, half, client.width() - w, client.height() - w));
    }
    // Pictures, then buttons, then texts: later ones paint on top, and the hit tests walk the
    // lists backwards so the topmost element wins.
    for (const CMyPictureItem* p : m_pictures) {
        p->Paint(painter);
    }
    for (const CMyImageButton* b : m_buttons) {
        b->Paint(painter);
    }
    for (const CMyTextItem* t : m_texts) {
        t->Paint(painter);
    }
    // The widget that has the keyboard (an edit, a list, a drop-down, a
    // slider) is ringed, so typing and arrows visibly go somewhere.
    if (const QWidget* f = QApplication::focusWidget();
        f != nullptr && f->parentWidget() == this && f->isVisible()) {
        painter.setPen(QPen(ToQColor(kFocusRingColour), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(f->geometry()).adjusted(-2, -2, 2, 2));
    }
}

QImage CMyDialogBase::RenderToImage() const {
    // The image is transparent, premultiplied and the window's size, painted by the same
    // PaintWindow as the screen.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    PaintWindow(painter);
    return image;
}

void CMyDialogBase::paintEvent(QPaintEvent* /*event*/) {
    // The widget's backing store is the off-screen buffer: one copy per paint.
    QPainter painter(this);
    PaintWindow(painter);
}

void CMyDialogBase::mouseMoveEvent(QMouseEvent* event) {
    // In the manual drag, a move with the left button no longer held ends the drag, since the
    // release may have happened outside the window.
    if (m_dragging) {
        if ((event->buttons() & Qt::LeftButton) != 0) {
            move(m_dragStartPos + (event->globalPosition().toPoint() - m_dragPressGlobal));
        } else {
            m_dragging = false;
        }
    }
    const QPoint pos = event->position().toPoint();
    // A normal button under the pointer turns hover; any other state except disabled and checked
    // turns normal once the pointer is outside. Hidden and frozen buttons keep their state.
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        CMyImageButton* b = *it;
        const bool inside = b->HitRect().contains(pos);
        if (inside && b->IsVisible() && !b->IsFrozen() &&
            b->GetState() == CMyImageButton::kNormal) {
            b->SetState(CMyImageButton::kHover);
        } else if (b->IsVisible() && !b->IsFrozen() && b->GetState() != CMyImageButton::kDisabled &&
                   b->GetState() != CMyImageButton::kChecked && !inside &&
                   b->GetState() != CMyImageButton::kNormal) {
            b->SetState(CMyImageButton::kNormal);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CMyDialogBase::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        CMyImageButton* hit = nullptr;
        // The topmost button under the point takes the press even when it is hidden, frozen or not
        // normal, so the caption behind it does not start a drag.
        for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
            if ((*it)->HitRect().contains(pos)) {
                hit = *it;
                break;
            }
        }
        if (hit != nullptr) {
            const int state = hit->GetState();
            if (hit->IsVisible() && !hit->IsFrozen() &&
                (state == CMyImageButton::kNormal || state == CMyImageButton::kHover)) {
                hit->SetState(CMyImageButton::kDown);
            }
        } else if (m_captionRect.contains(pos)) {
            StartDrag(event->globalPosition().toPoint());
        }
    }
    QWidget::mousePressEvent(event);
}

void CMyDialogBase::StartDrag(const QPoint& globalPos) {
    // A top-level window asks the window manager to move it; success leaves the drag to the
    // system.
    if (isWindow() && windowHandle() != nullptr && windowHandle()->startSystemMove()) {
        return;
    }
    // No window manager move available (offscreen, some X11 set-ups): follow
    // the pointer ourselves.
    m_dragging = true;
    m_dragPressGlobal = globalPos;
    m_dragStartPos = pos();
}

void CMyDialogBase::mouseReleaseEvent(QMouseEvent* event) {
    // Any release, of any button, ends a manual drag.
    m_dragging = false;
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Copies: a handler may add or remove elements, or close the window.
    const std::vector<CMyImageButton*> buttons = m_buttons;
    // From the topmost down, each visible, enabled button above the hit one is reset from down or
    // hover to normal. A release inside one runs it, wherever the press began, and buttons below
    // it keep their state.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        CMyImageButton* b = *it;
        if (!b->IsVisible() || b->GetState() == CMyImageButton::kDisabled) {
            continue;
        }
        if (!b->IsFrozen() &&
            (b->GetState() == CMyImageButton::kDown || b->GetState() == CMyImageButton::kHover)) {
            b->SetState(CMyImageButton::kNormal);
        }
        if (b->HitRect().contains(pos)) {
            b->Run();
            return;
        }
    }
    // Text items get the click only when no visible, enabled button lies under it, and a hidden
    // text is skipped.
    const std::vector<CMyTextItem*> texts = m_texts;
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        if ((*it)->IsVisible() && (*it)->Rect().contains(pos)) {
            (*it)->Run();
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

bool CMyDialogBase::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
            const CMyImageButton* b = *it;
            // The tip comes from the topmost visible button under the pointer that has one; its
            // Rect is passed so the tip goes away once the pointer leaves that area.
            if (b->IsVisible() && b->HitRect().contains(help->pos()) && !b->ToolTip().isEmpty()) {
                QToolTip::showText(help->globalPos(), b->ToolTip(), this, b->Rect());
                return true;
            }
        }
        // With no such button the tip is hidden and the event is marked ignored but still treated
        // as handled, so QWidget's own tooltip handling does not run.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void CMyDialogBase::leaveEvent(QEvent* event) {
    // The pointer left the window: no button stays lit.
    for (CMyImageButton* b : m_buttons) {
        // Checked, disabled and down buttons keep their state; only hover is cleared.
        if (!b->IsFrozen() && b->GetState() == CMyImageButton::kHover) {
            b->SetState(CMyImageButton::kNormal);
        }
    }
    QWidget::leaveEvent(event);
}

void CMyDialogBase::closeEvent(QCloseEvent* event) {
    if (m_modalLoop != nullptr) {
        // Closing a modal window, by any means, counts as Cancel.
        m_result = kIdCancel;
        m_modalLoop->exit(kIdCancel);
    }
    QWidget::closeEvent(event);
}

int CMyDialogBase::RunModal() {
    m_result = kIdCancel;
    // Application modality blocks input to every other window while the nested loop runs.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    const QPointer<CMyDialogBase> alive(this);
    loop.exec(QEventLoop::DialogExec);
    // When the destructor ended the loop, the members are gone and Cancel is returned without
    // touching them.
    if (!alive) {
        return kIdCancel;
    }
    m_modalLoop = nullptr;
    hide();
    return m_result;
}

void CMyDialogBase::EndDialog(int result) {
    m_result = result;
    // Without a running modal loop, EndDialog stores the result and hides the window.
    if (m_modalLoop != nullptr) {
        m_modalLoop->exit(result);
    } else {
        hide();
    }
}

}  // namespace kova
