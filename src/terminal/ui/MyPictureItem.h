#pragma once
// A windowless picture that its window paints: stretched or centred, turned
// in quarter turns.
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QPainter;

namespace kova {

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

}  // namespace kova
