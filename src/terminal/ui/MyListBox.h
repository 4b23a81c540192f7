#pragma once
// Skinned single-column list with fixed-height owner-painted rows.
#include <QListWidget>
#include <map>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyScrollBar.h"

namespace kova {

// Paints one list row (shared by the list box and the combo box's list).
void PaintSkinRow(QPainter& painter, const QRect& rect, const QString& text, bool selected,
                  Argb back, Argb selBack, Argb textColour, Argb selTextColour, const QFont& font,
                  const QString& iconPath);

class CMyListBox : public QListWidget {
    Q_OBJECT

  public:
    explicit CMyListBox(QWidget* parent = nullptr);

    int itemHeight = 26;
    Argb back = 0xFFFFFFFFU;
    Argb selBack = 0xFF1C9BE0U;
    Argb textColour = 0xFF6E6E6EU;
    Argb selTextColour = 0xFFFFFFFFU;
    Argb border = 0xFF646464U;
    QString fontName = QStringLiteral("Arial");
    int fontSize = 16;
    QString imagePath;  // full path; empty: plain background

    void SetItemIcon(int index, const QString& path);
    QString ItemIcon(int index) const;
    CMyScrollBar* VerticalBar() const { return m_vbar; }
    void ApplyColours();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::map<int, QString> m_icons;
    CMyScrollBar* m_vbar;
};

}  // namespace kova
