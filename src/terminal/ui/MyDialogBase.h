#pragma once
// The skinned window base; it paints and hit-tests its windowless elements
// (image buttons, texts, pictures).
#include <QColor>
#include <QEventLoop>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyImageButton.h"
#include "terminal/ui/MyPictureItem.h"
#include "terminal/ui/MyTextItem.h"
#include "terminal/ui/SkinPaint.h"

class QPainter;

namespace kova {

class CMyEdit;
class CMyListBox;

// Result codes of a modal skinned window.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Base of every window of the terminal: a frameless widget painted from its
// skin section. The elements are members of the derived window; the lists
// here only point at them.
class CMyDialogBase : public QWidget {
    Q_OBJECT

  public:
    explicit CMyDialogBase(QWidget* parent = nullptr, int templateId = 0);
    ~CMyDialogBase() override;
    CMyDialogBase(const CMyDialogBase&) = delete;
    CMyDialogBase& operator=(const CMyDialogBase&) = delete;

    int TemplateId() const { return m_templateId; }

    // Skin state, set by SkinWindow.
    void SetScaler(const SkinScaler& scaler) { m_scaler = scaler; }
    const SkinScaler& Scaler() const { return m_scaler; }
    // "rt" converted for this window (buttons keep design squares square);
    // an empty rectangle when rt is not four numbers.
    QRect ScaleRect(const Json::Value& rt, bool button = false) const;
    void SetWindowRect(const QRect& rect) { m_windowRect = rect; }
    QRect WindowRect() const { return m_windowRect; }
    void SetFontName(const QString& face) { m_fontName = face; }
    QString FontName() const { return m_fontName; }
    void SetBackgroundImage(const QString& path);
    void SetBackgroundColour(Argb colour) { m_backColour = colour; }
    Argb BackgroundColour() const { return m_backColour; }
    void SetCaptionIcon(const QString& path);
    void SetCaptionRect(const QRect& rect) { m_captionRect = rect; }
    QRect CaptionRect() const { return m_captionRect; }
    // The caption text element, created on first use and listed first.
    CMyTextItem* CaptionText();
    bool HasCaptionText() const { return m_captionText != nullptr; }
    void SetFrame(int width, Argb colour);

    // Registration (no duplicates), in reading order.
    void AddImageButton(CMyImageButton* button);
    // For buttons a window makes and drops at run time; unknown ones are ignored.
    void RemoveImageButton(CMyImageButton* button);
    void AddTextItem(CMyTextItem* item);
    void AddPicture(CMyPictureItem* picture);
    void RegisterEdit(CMyEdit* edit);
    void RegisterListBox(CMyListBox* list);
    const std::vector<CMyImageButton*>& ImageButtons() const { return m_buttons; }
    const std::vector<CMyTextItem*>& TextItems() const { return m_texts; }

    static constexpr Argb kFocusRingColour = 0xFF3AB0F0U;
    // The whole client area as painted.
    void PaintWindow(QPainter& painter) const;
    QImage RenderToImage() const;

    // The button Enter (Qt::Key_Return or Key_Enter), Escape or Space runs;
    // the skin's "okbt" and "returnbt"/"cancelbt" take the first two when
    // laid out. Space is not taken from a field that is being typed in.
    void SetKeyButton(int key, CMyImageButton* button);
    // The button a key runs in this window now; null: the key does nothing.
    virtual CMyImageButton* KeyButton(int key);

    // Shows the window modally until EndDialog; returns its result.
    int RunModal();
    void EndDialog(int result);
    bool IsDragging() const { return m_dragging; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartDrag(const QPoint& globalPos);

    int m_templateId;
    SkinScaler m_scaler;
    QRect m_windowRect;
    QString m_fontName;
    QString m_backImage;
    Argb m_backColour = 0xFF000000U;
    QString m_captionIcon;
    QRect m_captionRect;
    std::unique_ptr<CMyTextItem> m_captionText;
    int m_frameWidth = 1;
    Argb m_frameColour = 0;
    bool m_hasFrame = false;
    std::vector<CMyImageButton*> m_buttons;
    std::vector<CMyTextItem*> m_texts;
    std::vector<CMyPictureItem*> m_pictures;
    std::vector<CMyEdit*> m_edits;
    std::vector<CMyListBox*> m_lists;
    QEventLoop* m_modalLoop = nullptr;
    int m_result = kIdCancel;
    bool m_dragging = false;
    CMyImageButton* m_enterButton = nullptr;
    CMyImageButton* m_escapeButton = nullptr;
    CMyImageButton* m_spaceButton = nullptr;
    QPoint m_dragPressGlobal;
    QPoint m_dragStartPos;
};

}  // namespace kova
