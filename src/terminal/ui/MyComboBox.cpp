/*
 * Paints a skinned combo box from colour, font and image fields that the owner sets before calling
 * ApplySkin. The closed face is drawn wholly by PaintFace rather than by the style, and each row
 * of the open list is drawn by a private delegate that reads the same combo's list colours, font
 * size and per-row icon. Icons live in a map keyed by row number, so a row with no entry is drawn
 * without one.
 */
#include "terminal/ui/MyComboBox.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyListBox.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

// The delegate keeps a plain pointer to its combo, which is also its Qt parent, so the combo
// outlives it.
class ComboDelegate : public QStyledItemDelegate {
  public:
    explicit ComboDelegate(CMyComboBox* combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A row under the pointer counts as selected, so hover and selection look the same in the
        // open list.
        const bool selected =
            (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) != 0;
        PaintSkinRow(*painter, option.rect, index.data(Qt::DisplayRole).toString(), selected,
                     m_combo->listBack, m_combo->listSelBack, m_combo->listText,
                     m_combo->listSelText, SkinFont(m_combo->fontName, m_combo->listTextSize, 0),
                     m_combo->ItemIcon(index.row()));
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // An itemHeight of 0 or less keeps the style's height; 28, for instance, makes every row
        // 28 pixels tall whatever the font.
        if (m_combo->itemHeight > 0) {
            size.setHeight(m_combo->itemHeight);
        }
        return size;
    }

  private:
    CMyComboBox* m_combo;
};

}  // namespace

CMyComboBox::CMyComboBox(QWidget* parent) : QComboBox(parent) {
    // A plain QListView replaces the default view, so the palette and style sheet that ApplySkin
    // sets apply to a simple list.
    setView(new QListView(this));
    setItemDelegate(new ComboDelegate(this));
}

void CMyComboBox::SetItemIcon(int index, const QString& path) {
    // Icons are keyed by row number, not by item, so inserting or removing rows leaves each icon
    // on its old number.
    m_icons[index] = path;
    update();
}

QString CMyComboBox::ItemIcon(int index) const {
    const auto it = m_icons.find(index);
    return it == m_icons.end() ? QString() : it->second;
}

void CMyComboBox::ApplySkin() {
    QPalette listPal = view()->palette();
    listPal.setColor(QPalette::Base, ToQColor(listBack));
    listPal.setColor(QPalette::Window, ToQColor(listBack));
    view()->setPalette(listPal);
    view()->setStyleSheet(
        QStringLiteral("QListView { border: 1px solid %1; }").arg(ToQColor(listBorder).name()));
    // Only an editable combo has a line edit; its base is made transparent so the face PaintFace
    // draws shows through beneath its text.
    if (isEditable() && lineEdit() != nullptr) {
        QPalette pal = lineEdit()->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, ToQColor(editText));
        lineEdit()->setPalette(pal);
        lineEdit()->setFrame(false);
        QFont font(fontName);
        // Here editTextSize is taken as a point size; 0 or less keeps the font's own size.
        if (editTextSize > 0) {
            font.setPointSize(editTextSize);
        }
        lineEdit()->setFont(font);
    }
    update();
}

QRect CMyComboBox::ButtonRect() const {
    // The drop button is a square as wide as the combo is tall, flush right: a 200 by 24 combo
    // gets the rectangle at x 176, y 0, 24 by 24.
    const int side = height();
    return QRect(width() - side, 0, side, side);
}

void CMyComboBox::PaintFace(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), ToQColor(editBack));
    const QImage button = SkinImage(buttonImage);
    if (!button.isNull()) {
        painter.drawImage(ButtonRect(), button);
    }
    // An editable combo's line edit draws its own text, so the current text is drawn here only for
    // a non-editable one.
    if (!isEditable()) {
        // Text starts 6 pixels in from the left and stops where the drop button begins.
        const QRect textRect = rect().adjusted(6, 0, -ButtonRect().width(), 0);
        const int row = currentIndex();
        QRect drawRect = textRect;
        const QImage icon = SkinImage(ItemIcon(row));
        if (!icon.isNull()) {
            // The icon is a square with 4 pixels above and below: a 24-pixel face gets a 16-pixel
            // icon at y 4, and the text starts 6 pixels after it.
            const int side = height() - 8;
            painter.drawImage(QRect(textRect.left(), 4, side, side), icon);
            drawRect.setLeft(textRect.left() + side + 6);
        }
        DrawSkinText(painter, drawRect, currentText(), SkinFont(fontName, editTextSize, 0),
                     ToQColor(editText), 0, 1);
    }
    painter.setPen(ToQColor(editBorder));
    painter.setBrush(Qt::NoBrush);
    // Antialiasing is turned off for the border so the one-pixel rectangle lands on whole pixels;
    // shrinking by one keeps the right and bottom edges inside the widget.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The whole face is repainted whatever the dirty region; PaintFace is public, so the same face can
// also be drawn with another painter.
void CMyComboBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    PaintFace(painter);
}

}  // namespace kova
