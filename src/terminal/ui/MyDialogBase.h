#pragma once
// The skinned window base and its windowless elements: image buttons, texts
// and pictures that the window paints and hit-tests itself.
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

class QPainter;

namespace kova {

class CMyEdit;
class CMyListBox;

// Result codes of a modal skinned window.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Font for skinned texts: face, pixel height, style bits (1 bold, 2 italic,
// 4 underline, 8 strikeout).
QFont SkinFont(const QString& face, int pixelSize, int style);
// Draws text in rect; align and lineAlign 0 near, 1 centre, 2 far (others near).
void DrawSkinText(QPainter& painter, const QRect& rect, const QString& text, const QFont& font,
                  const QColor& colour, int align, int lineAlign);

// The two handler forms of a clickable element: one that receives the
// argument given with it (a command number), and one without. Both run, in
// that order, when both are set.
class ClickHandlers {
  public:
    void SetCommandHandler(std::function<void(int)> handler, int argument) {
        m_command = std::move(handler);
        m_argument = argument;
    }
    void SetClickHandler(std::function<void()> handler) { m_click = std::move(handler); }
    bool HasHandler() const { return m_command || m_click; }
    void Run() const {
        if (m_command) {
            m_command(m_argument);
        }
        if (m_click) {
            m_click();
        }
    }

  private:
    std::function<void(int)> m_command;
    int m_argument = 0;
    std::function<void()> m_click;
};

class CMyImageButton : public ClickHandlers {
  public:
    // State: 0 normal, 1 pressed, 2 pointer over it, 3 disabled, 4 checked.
    enum State { kNormal = 0, kDown = 1, kHover = 2, kDisabled = 3, kChecked = 4 };
    static constexpr int kStateCount = 5;

    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect);
    QRect Rect() const { return m_rect; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }
    void SetState(int state);
    int GetState() const { return m_state; }
    void SetFrozen(bool frozen) { m_frozen = frozen; }
    bool IsFrozen() const { return m_frozen; }
    void SetCaption(const QString& caption, bool invalidate = true);
    QString Caption() const { return m_caption; }
    // All "content" strings; element 0 is the caption, element 1 the message
    // box's Yes/No caption.
    void SetCaptionStrings(const QStringList& strings) { m_captionStrings = strings; }
    QStringList CaptionStrings() const { return m_captionStrings; }
    // Image path (full) per state; an empty path means none.
    void SetImage(int state, const QString& path, bool invalidate = true);
    QString Image(int state) const;
    void SetColour(int state, Argb colour);
    Argb Colour(int state) const;
    void SetFontName(const QString& face) { m_fontName = face; }
    void SetCaptionColour(Argb colour) { m_captionColour = colour; }
    void SetCheckedCaptionColour(Argb colour) { m_checkedCaptionColour = colour; }
    void SetCaptionSize(int pixels) { m_captionSize = pixels; }
    int CaptionSize() const { return m_captionSize; }
    void SetCaptionAlign(int align, int lineAlign) {
        m_align = align;
        m_lineAlign = lineAlign;
    }
    void SetFontStyle(int style) { m_style = style; }
    void SetInsets(int top, int left) {
        m_topInset = top;
        m_leftInset = left;
    }
    // Fill with the state colour and then draw the state image over it.
    void SetColourAndImage(bool on) { m_colourAndImage = on; }

    void Paint(QPainter& painter) const;
    void Invalidate() const;

  private:
    QPointer<QWidget> m_owner;
    QRect m_rect;
    QString m_images[kStateCount];
    Argb m_colours[kStateCount] = {};
    int m_state = kNormal;
    bool m_visible = false;
    bool m_frozen = false;
    QString m_caption;
    QStringList m_captionStrings;
    QString m_fontName;
    Argb m_captionColour = 0xFF000000U;
    Argb m_checkedCaptionColour = 0;
    int m_captionSize = 0;
    int m_align = 1;
    int m_lineAlign = 1;
    int m_style = 0;
    int m_topInset = 0;
    int m_leftInset = 0;
    bool m_colourAndImage = false;
};

class CMyTextItem : public ClickHandlers {
  public:
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect) { m_rect = rect; }
    QRect Rect() const { return m_rect; }
    void SetText(const QString& text, bool invalidate = true);
    QString Text() const { return m_text; }
    void SetFontName(const QString& face) { m_fontName = face; }
    QString FontName() const { return m_fontName; }
    void SetColour(Argb colour) { m_colour = colour; }
    Argb Colour() const { return m_colour; }
    void SetBackColour(Argb colour) { m_back = colour; }
    void SetSize(int pixels) { m_size = pixels; }
    int Size() const { return m_size; }
    void SetAlign(int align, int lineAlign) {
        m_align = align;
        m_lineAlign = lineAlign;
    }
    void SetFontStyle(int style) { m_style = style; }
    int FontStyle() const { return m_style; }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }

    void Paint(QPainter& painter) const;
    void Invalidate() const;

  private:
    QPointer<QWidget> m_owner;
    QRect m_rect;
    QString m_text;
    Argb m_colour = 0xFF000000U;
    Argb m_back = 0;
    QString m_fontName;
    int m_size = 0;
    int m_align = 0;
    int m_lineAlign = 1;
    int m_style = 0;
    bool m_visible = false;
};

class CMyPictureItem {
  public:
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void SetRect(const QRect& rect) { m_rect = rect; }
    QRect Rect() const { return m_rect; }
    // Full path.
    void SetImage(const QString& path);
    QString Image() const { return m_path; }
    // 0 none, 1 a quarter turn clockwise, 2 a half turn, 3 three quarters.
    void SetRotation(int rotation) {
        m_rotation = rotation;
        Invalidate();
    }
    void SetStretch(bool stretch) {
        m_stretch = stretch;
        Invalidate();
    }
    void SetVisible(bool visible);
    bool IsVisible() const { return m_visible; }

    void Paint(QPainter& painter) const;
    void Invalidate() const;

  private:
    QPointer<QWidget> m_owner;
    QString m_path;
    QRect m_rect;
    bool m_visible = true;
    int m_rotation = 0;
    bool m_stretch = true;
};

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
    void AddTextItem(CMyTextItem* item);
    void AddPicture(CMyPictureItem* picture);
    void RegisterEdit(CMyEdit* edit);
    void RegisterListBox(CMyListBox* list);
    const std::vector<CMyImageButton*>& ImageButtons() const { return m_buttons; }
    const std::vector<CMyTextItem*>& TextItems() const { return m_texts; }

    // The whole client area as painted.
    void PaintWindow(QPainter& painter) const;
    QImage RenderToImage() const;

    // Shows the window modally until EndDialog; returns its result.
    int RunModal();
    void EndDialog(int result);
    bool IsDragging() const { return m_dragging; }

  protected:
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
    QPoint m_dragPressGlobal;
    QPoint m_dragStartPos;
};

}  // namespace kova
