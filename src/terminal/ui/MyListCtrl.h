#pragma once
// Skinned report list: fixed-height owner-painted rows, per-cell colour rules,
// an owner-painted header and skinned scroll bars. The table keeps the data
// and the input; rows are filled with the usual QTableWidget calls.
#include <QHeaderView>
#include <QString>
#include <QTableWidget>
#include <vector>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyScrollBar.h"

namespace kova {

// (row, column, colour); -1 in row or column matches any.
struct CellColourRule {
    int row = -1;
    int column = -1;
    Argb colour = 0;
};

// Text colour of a cell: the selected or normal colour, replaced by the first
// matching rule in the order the rules were added.
Argb CellTextColour(const std::vector<CellColourRule>& rules, int row, int column, bool selected,
                    Argb normal, Argb selectedColour);

class CMyHeaderCtrl : public QHeaderView {
    Q_OBJECT

  public:
    explicit CMyHeaderCtrl(QWidget* parent = nullptr);

    Argb gradientTop = 0xFFFFFFFFU;
    Argb gradientBottom = 0xFFFFFFFFU;
    Argb border = 0xFF000000U;
    Argb textColour = 0xFF000000U;
    int textSize = 16;
    double heightFactor = 1.0;
    int align = 0;
    int lineAlign = 1;
    QString imagePath;  // full path; drawn instead of the gradient
    QString fontName = QStringLiteral("Arial");
    bool noSeparators = false;

    // Platform default height, or the titles' font when it is taller (it
    // grows with the window), times the factor.
    int HeaderHeight() const;
    void ApplyHeight();
    // The header's background and frame (without titles) over rect.
    void PaintBackground(QPainter& painter, const QRect& rect) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
};

class CMyListCtrl : public QTableWidget {
    Q_OBJECT

  public:
    explicit CMyListCtrl(QWidget* parent = nullptr);

    int rowHeight = 44;
    Argb back = 0xFFFFFFFFU;
    Argb selBack = 0xFF1C9BE0U;
    Argb textColour = 0xFF6E6E6EU;
    Argb selTextColour = 0xFFFFFFFFU;
    Argb gridColour = 0xFF000000U;
    QString fontName = QStringLiteral("Arial");
    int fontSize = 16;
    int align = 0;
    int lineAlign = 1;
    QString imagePath;  // full path of the background image

    CMyHeaderCtrl* Header() const { return m_header; }
    CMyScrollBar* VerticalBar() const { return m_vbar; }
    CMyScrollBar* HorizontalBar() const { return m_hbar; }
    void SetScrollPalette(const ScrollPalette& palette);

    // Grid lines between rows and columns (off by default).
    void SetGridLines(bool on);
    bool HasGridLines() const { return m_grid; }
    // Frame of three pixels in the grid colour.
    void SetBorder(bool on);

    void AddColourRule(int row, int column, Argb colour);
    // Replaces every rule for that column by (any row, column, colour).
    void SetColumnTextColour(int column, Argb colour);
    // One cell's colour, before any column or row rule.
    void SetCellTextColour(int row, int column, Argb colour);
    void ClearCellTextColour(int row, int column);
    // Drops every one-cell rule (the rows are about to be rebuilt).
    void ClearCellColours();
    void ClearColourRules() { m_rules.clear(); }
    const std::vector<CellColourRule>& ColourRules() const { return m_rules; }
    Argb CellColour(int row, int column) const;

    // The row of the item playing now carries a play mark at the left of
    // column (a mark, not the selection a click moves); row -1: none.
    void SetPlayingRow(int row, int column);
    int PlayingRow() const { return m_playingRow; }
    int PlayingColumn() const { return m_playingColumn; }
    Argb playingColour = 0xFF1C9BE0U;

    // Columns: left-aligned titles with widths in pixels; replaces existing ones.
    void SetColumns(const QStringList& titles, const std::vector<int>& widths);
    // Applies row height, fonts and header height after the fields changed.
    void ApplySkin();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    CMyHeaderCtrl* m_header;
    CMyScrollBar* m_vbar;
    CMyScrollBar* m_hbar;
    std::vector<CellColourRule> m_rules;
    bool m_grid = false;
    bool m_border = false;
    int m_playingRow = -1;
    int m_playingColumn = 0;
};

}  // namespace kova
