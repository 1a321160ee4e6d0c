#pragma once

#include <QWidget>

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
};

// The parent's shadow layer, created and shown on first use; null for a null parent.
ShadowLayer *shadowLayerFor(QWidget *parent);

} // namespace kivo
