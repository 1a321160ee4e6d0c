#pragma once

#include <QImage>
#include <QRegion>
#include <QWidget>

class QPainter;

namespace kivo {

// Paints the shadows of all Card children of its parent, once per parent,
// beneath every sibling.
class ShadowLayer : public QWidget
{
public:
    explicit ShadowLayer(QWidget *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void paintShadows(QPainter &p, const QRect &exposed) const;

    // The shadows as last painted, right where m_valid says, until a card
    // moves, resizes, shows, hides or is hovered: a repaint under a label or
    // a frame of the backdrop copies them.
    QImage m_picture;
    QRegion m_valid;
    quint64 m_cardGeneration = 0;
    QRgb m_shadowColour = 0;
};

// The parent's shadow layer, created and shown on first use; null for a null parent.
ShadowLayer *shadowLayerFor(QWidget *parent);

} // namespace kivo
