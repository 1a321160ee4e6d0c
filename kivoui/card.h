#pragma once

#include <QFrame>

class QBoxLayout;
class QVBoxLayout;

namespace kivo {

// A rounded content card; its drop shadow is painted by the parent's ShadowLayer.
class Card : public QFrame
{
    Q_OBJECT
public:
    Card(QWidget *parent, int elevation);

    // Created on first use, margins 22, spacing 16.
    QBoxLayout *bodyLayout();

    int elevation() const { return m_elevation; }
    bool isClickable() const { return m_clickable; }
    bool isHovered() const { return m_hovered; }
    bool isDimmed() const { return m_dimmed; }

    void setClickable(bool clickable);
    void setDimmed(bool dimmed);

    // Counts every move, resize, show, hide and dimming of any card in the
    // process, so a view that depends on where cards are can tell when to
    // look again instead of walking the widget tree each frame.
    static quint64 layoutGeneration() { return s_layoutGeneration; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateShadow();

    static inline quint64 s_layoutGeneration = 0;
    int m_elevation;
    bool m_clickable = false;
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_dimmed = false;
    QVBoxLayout *m_body = nullptr;
};

} // namespace kivo
