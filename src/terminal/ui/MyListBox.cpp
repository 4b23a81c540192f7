/*
 * Owner-paints a QListWidget. The delegate draws every row through PaintSkinRow, using the list's
 * public colour, font and height fields and per-row icon paths kept in a map. paintEvent lays the
 * skin image or the back colour under the rows. After changing back or border, ApplyColours has to
 * be called so the palette and frame pick up the new values.
 */
#include "terminal/ui/MyListBox.h"

#include <QPainter>
#include <QStyledItemDelegate>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

class ListBoxDelegate : public QStyledItemDelegate {
  public:
    // The list is the delegate's Qt parent, so the delegate is deleted with the list.
    explicit ListBoxDelegate(CMyListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        PaintSkinRow(*painter, option.rect, index.data(Qt::DisplayRole).toString(),
                     (option.state & QStyle::State_Selected) != 0, m_list->back, m_list->selBack,
                     m_list->textColour, m_list->selTextColour,
                     SkinFont(m_list->fontName, m_list->fontSize, 0),
                     m_list->ItemIcon(index.row()));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Only the width comes from the style; every row is itemHeight pixels tall.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(m_list->itemHeight);
        return size;
    }

  private:
    CMyListBox* m_list;
};

}  // namespace

void PaintSkinRow(QPainter& painter, const QRect& rect, const QString& text, bool selected,
                  Argb back, Argb selBack, Argb textColour, Argb selTextColour, const QFont& font,
                  const QString& iconPath) {
    // Saving and restoring the painter keeps these render hints from leaking into the rows painted
    // after this one.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect, ToQColor(selected ? selBack : back));
    QRect textRect = rect.adjusted(6, 0, -4, 0);
    const QImage icon = SkinImage(iconPath);
    if (!icon.isNull()) {
        // The icon is a square inset 4 pixels top and bottom. In a 26-pixel row the side is 18,
        // drawn at left+6, and the text then starts at left+30 instead of left+6.
        const int side = rect.height() - 8;
        painter.drawImage(QRect(rect.left() + 6, rect.top() + 4, side, side), icon);
        textRect.setLeft(rect.left() + 6 + side + 6);
    }
    DrawSkinText(painter, textRect, text, font, ToQColor(selected ? selTextColour : textColour), 0,
                 1);
    painter.restore();
}

CMyListBox::CMyListBox(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListBoxDelegate(this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_vbar = AttachScrollOverlay(this, Qt::Vertical);
    ApplyColours();
}

void CMyListBox::SetItemIcon(int index, const QString& path) {
    // Icons are keyed by row number rather than by item, so an icon belongs to a position in the
    // list.
    m_icons[index] = path;
    viewport()->update();
}

QString CMyListBox::ItemIcon(int index) const {
    const auto it = m_icons.find(index);
    return it == m_icons.end() ? QString() : it->second;
}

void CMyListBox::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(back));
    // WindowText is the colour used for the plain one-pixel box frame.
    pal.setColor(QPalette::WindowText, ToQColor(border));
    setPalette(pal);
    viewport()->update();
}

void CMyListBox::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        const QImage image = SkinImage(imagePath);
        if (!image.isNull()) {
            painter.drawImage(viewport()->rect(), image);
        } else {
            painter.fillRect(viewport()->rect(), ToQColor(back));
        }
    }
    QListWidget::paintEvent(event);
}

}  // namespace kova
