#pragma once

#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace kivo {

// A segmented control with a sliding selection plate. An item is a title, or
// a title and a subtitle separated by a newline.
class Segmented : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSlideMs = 380;
    // Opacity of the plate under a hovered, unselected segment.
    static constexpr double kHoverPlateAlpha = 0.6;

    explicit Segmented(const QStringList &items, QWidget *parent = nullptr);

    void setItems(const QStringList &items);
    void setCurrentIndex(int index, bool animate = true);
    void setItemEnabled(int index, bool enabled);

    QStringList items() const { return m_items; }
    int currentIndex() const { return m_current; }
    bool isItemEnabled(int index) const;
    int count() const { return int(m_items.size()); }
    QRectF segmentRect(int index) const;
    int segmentAt(const QPointF &point) const;
    double selectionX() const { return m_selectionX; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double segmentWidth() const;

    QStringList m_items;
    QList<bool> m_enabled;
    int m_current = 0;
    int m_hover = -1;
    double m_selectionX = 4.0;
    QVariantAnimation *m_animation;
};

} // namespace kivo
