/*
 * Draws a rounded card, tracks hover and press on it, and keeps its shadow in step. Moving,
 * resizing, showing, hiding and dimming go through updateShadow(), which raises a process-wide
 * counter and asks the parent's shadow layer to repaint. Hovering does the same on a clickable
 * card, whose border changes with it. A click is a left press followed by a left release inside
 * the card.
 */
#include "kivoui/card.h"

#include "kivoui/shadowlayer.h"
#include "kivoui/theme.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace kivo {

Card::Card(QWidget *parent, int elevation)
    : QFrame(parent)
    , m_elevation(elevation)
{
    setAttribute(Qt::WA_Hover);
    setContentsMargins(0, 0, 0, 0);
}

QBoxLayout *Card::bodyLayout()
{
    if (!m_body) {
        m_body = new QVBoxLayout(this);
        m_body->setContentsMargins(22, 22, 22, 22);
        m_body->setSpacing(16);
    }
    return m_body;
}

void Card::setClickable(bool clickable)
{
    m_clickable = clickable;
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Card::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    if (dimmed) {
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.6);
        // The widget owns its effect and deletes the previous one when another, or null, is set.
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
    updateShadow();
}

void Card::updateShadow()
{
    // Raised before the parent and layer are looked up, so the counter moves even for a card
    // without a shadow layer.
    ++s_layoutGeneration;
    if (QWidget *p = parentWidget()) {
        if (ShadowLayer *layer = shadowLayerFor(p))
            layer->update();
    }
}

void Card::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    if (m_clickable) {
        update();
        updateShadow();
    }
    QFrame::enterEvent(event);
}

void Card::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_pressed = false;
    if (m_clickable) {
        update();
        updateShadow();
    }
    QFrame::leaveEvent(event);
}

void Card::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton)
        m_pressed = true;
    QFrame::mousePressEvent(event);
}

void Card::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_clickable && m_pressed && event->button() == Qt::LeftButton
        && rect().contains(event->position().toPoint())) {
        // Cleared before the signal: a slot that runs its own event loop finds the press over, and
        // no member is touched after the emit.
        m_pressed = false;
        emit clicked();
        event->accept();
        return;
    }
    m_pressed = false;
    QFrame::mouseReleaseEvent(event);
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side: the pen, 1 wide and centred on the outline, then covers whole
    // pixels within the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_clickable && m_hovered ? theme::borderHover : theme::border, 1));
    p.setBrush(theme::surface);
    p.drawRoundedRect(r, 18, 18);
}

void Card::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    updateShadow();
}

void Card::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    updateShadow();
}

void Card::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    updateShadow();
}

void Card::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    updateShadow();
}

} // namespace kivo
