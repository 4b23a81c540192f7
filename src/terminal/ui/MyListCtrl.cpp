/*
 * Skins a QTableWidget as a report list. A delegate paints each cell's background, grid, play mark
 * and text. Text colour comes from CellColour, which checks the ordered rule list through
 * CellTextColour and falls back to the normal or selected colour. CMyHeaderCtrl replaces the
 * standard header painting with a skin image or gradient and its own section titles. Changes to
 * the public fields take effect only through ApplySkin, or ApplyHeight for the header.
 */
#include "terminal/ui/MyListCtrl.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/Skin.h"
#include "terminal/ui/SkinPaint.h"

namespace kova {
namespace {

// Paints whole rows: background (selected or not), grid and the cell text in
// the colour the rules give.
class ListCtrlDelegate : public QStyledItemDelegate {
  public:
    explicit ListCtrlDelegate(CMyListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QRect cell = option.rect;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The row is filled inset by one pixel top and bottom; cells meet.
        painter->fillRect(cell.adjusted(0, 1, 0, -1),
                          ToQColor(selected ? m_list->selBack : m_list->back));
        // The bottom line runs 4 pixels past each side of the cell, so the horizontal rule looks
        // continuous across column edges.
        if (m_list->HasGridLines()) {
            painter->setPen(ToQColor(m_list->gridColour));
            const int y = cell.bottom();
            painter->drawLine(cell.left() - 4, y, cell.right() + 4, y);
            // The last column gets no right-hand line, leaving the list's outer edge clear.
            if (index.column() < m_list->columnCount() - 1) {
                painter->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            }
        }
        if (index.row() == m_list->PlayingRow() && index.column() == m_list->PlayingColumn()) {
            PaintPlayMark(*painter, cell, selected);
        }
        const QString text = index.data(Qt::DisplayRole).toString();
        // The rules are checked for each cell. A matching rule overrides even the selected-text
        // colour.
        const Argb colour = m_list->CellColour(index.row(), index.column());
        DrawSkinText(*painter, cell.adjusted(4, 0, -4, 0), text,
                     SkinFont(m_list->fontName, m_list->fontSize, 0), ToQColor(colour),
                     m_list->align, m_list->lineAlign);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Only the width comes from the style; every row is rowHeight pixels tall.
        size.setHeight(m_list->rowHeight);
        return size;
    }

  private:
    // A small "play" triangle at the cell's left, as tall as a third of the
    // row; on the selection's colour in the selected text's.
    void PaintPlayMark(QPainter& painter, const QRect& cell, bool selected) const {
        // In a 44-pixel row h is 14, and the triangle is about 12 pixels wide (14 × 0.87), which
        // makes it close to equilateral. Rows under 18 pixels keep the 6-pixel minimum.
        const int h = std::max(6, cell.height() / 3);
        const int left = cell.left() + 4;
        const int top = cell.center().y() - h / 2;
        const QPointF points[] = {QPointF(left, top), QPointF(left, top + h),
                                  QPointF(left + h * 0.87, top + h / 2.0)};
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(selected ? m_list->selTextColour : m_list->playingColour));
        painter.drawPolygon(points, 3);
    }

    CMyListCtrl* m_list;
};

}  // namespace

Argb CellTextColour(const std::vector<CellColourRule>& rules, int row, int column, bool selected,
                    Argb normal, Argb selectedColour) {
    // The first rule that matches wins. With rules (2,1,red) then (-1,1,blue), cell (2,1) is red,
    // cell (3,1) is blue and cell (3,0) falls back to the normal or selected colour.
    for (const CellColourRule& r : rules) {
        if ((r.row == -1 && r.column == column) || (r.column == -1 && r.row == row) ||
            (r.row == row && r.column == column)) {
            return r.colour;
        }
    }
    return selected ? selectedColour : normal;
}

// ---- CMyHeaderCtrl ----

CMyHeaderCtrl::CMyHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSectionsClickable(false);
    setHighlightSections(false);
}

int CMyHeaderCtrl::HeaderHeight() const {
    // The titles' font is measured, and 4 pixels of padding are added to its height.
    const QFontMetrics titles(SkinFont(fontName, textSize, 0));
    const int base = std::max(QHeaderView::sizeHint().height(), titles.height() + 4);
    // The result is truncated. A 25-pixel default with a 19-pixel font gives base 25, and a factor
    // of 1.5 then gives 37.
    return static_cast<int>(base * heightFactor);
}

void CMyHeaderCtrl::ApplyHeight() {
    setFixedHeight(HeaderHeight());
    updateGeometry();
}

QSize CMyHeaderCtrl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(HeaderHeight());
    return size;
}

void CMyHeaderCtrl::PaintBackground(QPainter& painter, const QRect& rect) const {
    const QImage image = SkinImage(imagePath);
    if (!image.isNull()) {
        painter.drawImage(rect, image);
    } else {
        QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
        gradient.setColorAt(0, ToQColor(gradientTop));
        gradient.setColorAt(1, ToQColor(gradientBottom));
        painter.fillRect(rect, gradient);
    }
    painter.setPen(ToQColor(border));
    painter.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    painter.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (!noSeparators) {
        painter.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
        painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    }
}

void CMyHeaderCtrl::paintEvent(QPaintEvent* /*event*/) {
    // All ours: the base class would paint the area right of the last column
    // in the platform's colours.
    QPainter painter(viewport());
    // The whole viewport is filled first, so the area right of the last column matches the
    // sections.
    PaintBackground(painter, viewport()->rect());
    for (int visual = 0; visual < count(); ++visual) {
        const int logical = logicalIndex(visual);
        const int width = sectionSize(logical);
        // Hidden or zero-width sections are skipped. Sections are walked in visual order, so moved
        // columns paint where they are shown.
        if (isSectionHidden(logical) || width <= 0) {
            continue;
        }
        paintSection(&painter,
                     QRect(sectionViewportPosition(logical), 0, width, viewport()->height()),
                     logical);
    }
}

void CMyHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(ToQColor(border));
    if (!noSeparators) {
        // The separator sits one pixel inside the section's right edge.
        painter->drawLine(rect.right() - 1, rect.top(), rect.right() - 1, rect.bottom() + 1);
    }
    // With no model the title is empty, but the separator is still drawn.
    const QString title = model() != nullptr
                              ? model()->headerData(logicalIndex, orientation()).toString()
                              : QString();
    DrawSkinText(*painter, rect.adjusted(4, 0, -4, 0), title, SkinFont(fontName, textSize, 0),
                 ToQColor(textColour), align, lineAlign);
    painter->restore();
}

// ---- CMyListCtrl ----

CMyListCtrl::CMyListCtrl(QWidget* parent)
    : QTableWidget(parent), m_header(new CMyHeaderCtrl(this)) {
    // The custom header replaces the default one and is parented to the list, so it is deleted
    // with it.
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setItemDelegate(new ListCtrlDelegate(this));
    // Both overlay bars are kept, so SetScrollPalette can restyle them together.
    m_vbar = AttachScrollOverlay(this, Qt::Vertical);
    m_hbar = AttachScrollOverlay(this, Qt::Horizontal);
    // The square where the two bars meet takes the list's background.
    auto* corner = new QWidget(this);
    corner->setAutoFillBackground(true);
    setCornerWidget(corner);
    // The constructor runs ApplySkin so the default field values take effect without another call.
    ApplySkin();
}

void CMyListCtrl::SetScrollPalette(const ScrollPalette& palette) {
    m_vbar->SetPalette(palette);
    m_hbar->SetPalette(palette);
}

void CMyListCtrl::SetGridLines(bool on) {
    m_grid = on;
    viewport()->update();
}

void CMyListCtrl::SetBorder(bool on) {
    m_border = on;
    setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    setLineWidth(3);
    update();
}

void CMyListCtrl::AddColourRule(int row, int column, Argb colour) {
    // Rules added here go at the end, so any earlier matching rule still takes priority over them.
    m_rules.push_back({row, column, colour});
    viewport()->update();
}

void CMyListCtrl::SetColumnTextColour(int column, Argb colour) {
    // This removes every rule naming this column, including one-cell rules in it, before adding
    // the any-row rule.
    std::erase_if(m_rules, [column](const CellColourRule& r) { return r.column == column; });
    AddColourRule(-1, column, colour);
}

void CMyListCtrl::SetCellTextColour(int row, int column, Argb colour) {
    ClearCellTextColour(row, column);
    // Putting the rule at the front makes the cell rule win over every column or row rule.
    m_rules.insert(m_rules.begin(), {row, column, colour});
    viewport()->update();
}

void CMyListCtrl::ClearCellTextColour(int row, int column) {
    std::erase_if(m_rules, [row, column](const CellColourRule& r) {
        return r.row == row && r.column == column;
    });
    viewport()->update();
}

void CMyListCtrl::ClearCellColours() {
    // Only rules with both a row and a column are dropped; column-wide and row-wide rules stay.
    std::erase_if(m_rules, [](const CellColourRule& r) { return r.row >= 0 && r.column >= 0; });
    viewport()->update();
}

Argb CMyListCtrl::CellColour(int row, int column) const {
    // Selection is checked per row, matching the whole-row selection set in the constructor.
    const bool selected =
        selectionModel() != nullptr && selectionModel()->isRowSelected(row, rootIndex());
    return CellTextColour(m_rules, row, column, selected, textColour, selTextColour);
}

void CMyListCtrl::SetPlayingRow(int row, int column) {
    // Repeating the same row and column skips a needless repaint.
    if (row == m_playingRow && column == m_playingColumn) {
        return;
    }
    m_playingRow = row;
    m_playingColumn = column;
    viewport()->update();
}

void CMyListCtrl::SetColumns(const QStringList& titles, const std::vector<int>& widths) {
    setColumnCount(static_cast<int>(titles.size()));
    setHorizontalHeaderLabels(titles);
    for (int i = 0; i < titles.size(); ++i) {
        // Extra widths are ignored, and columns without a width keep the table's default width.
        if (static_cast<size_t>(i) < widths.size()) {
            setColumnWidth(i, widths[static_cast<size_t>(i)]);
        }
    }
}

void CMyListCtrl::ApplySkin() {
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum of 1 lets rowHeight go below the style's minimum section size.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    m_header->ApplyHeight();
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ToQColor(back));
    pal.setColor(QPalette::WindowText, ToQColor(gridColour));  // the frame
    setPalette(pal);
    // The corner square gets the back colour as well, so it blends with the list's background.
    QPalette cornerPal = cornerWidget()->palette();
    cornerPal.setColor(QPalette::Window, ToQColor(back));
    cornerWidget()->setPalette(cornerPal);
    viewport()->update();
}

void CMyListCtrl::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        const QImage image = SkinImage(imagePath);
        if (!image.isNull()) {
            // The image is stretched one pixel past each edge of the viewport.
            painter.drawImage(viewport()->rect().adjusted(-1, -1, 1, 1), image);
        } else {
            painter.fillRect(viewport()->rect(), ToQColor(back));
        }
    }
    QTableWidget::paintEvent(event);
}

}  // namespace kova
