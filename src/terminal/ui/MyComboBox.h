#pragma once
// Skinned combo box: drop-button image, painted closed face and an
// owner-painted drop-down list with optional item icons.
#include <QComboBox>
#include <map>

#include "terminal/model/SkinDocument.h"

namespace kova {

class CMyComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit CMyComboBox(QWidget* parent = nullptr);

    QString buttonImage;  // full path of the drop-button image
    int itemHeight = 0;   // 0: the platform's
    Argb listBorder = 0xFF000000U;
    Argb listBack = 0xFF000000U;
    Argb listSelBack = 0xFF000000U;
    Argb listText = 0xFF000000U;
    Argb listSelText = 0xFF000000U;
    int listTextSize = 0;
    Argb editBorder = 0xFF000000U;
    Argb editBack = 0xFF000000U;
    Argb editText = 0xFF000000U;
    int editTextSize = 0;  // pixels on the closed face, points in the editable part
    QString fontName;

    void SetItemIcon(int index, const QString& path);
    QString ItemIcon(int index) const;
    void ApplySkin();
    // The drop button's rectangle on the closed face.
    QRect ButtonRect() const;
    void PaintFace(QPainter& painter) const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::map<int, QString> m_icons;
};

}  // namespace kova
