#include "kivoui/shadowlayer.h"

#include "kivoui/card.h"
#include "kivoui/softshadow.h"
#include "kivoui/theme.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace kivo {

namespace {

// The farthest a card's shadow reaches beyond the card: the hover shadow's
// blur margin (41) plus its offset (22), rounded up.
constexpr int ShadowReach = 64;

QColor shadowAlpha(double alpha)
{
    QColor c = theme::shadow;
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

ShadowLayer::ShadowLayer(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("kivoShadowLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    lower();
    parent->installEventFilter(this);
}

bool ShadowLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parent())
        return false;
    switch (event->type()) {
    case QEvent::Resize:
        setGeometry(parentWidget()->rect());
        lower();
        break;
    case QEvent::ChildAdded:
        lower();
        update();
        break;
    case QEvent::LayoutRequest:
        // Cards repaint their shadows when they move, resize, show or hide;
        // a layout pass that moves none (a label's new text) repaints nothing.
        lower();
        break;
    default:
        break;
    }
    return false;
}

void ShadowLayer::paintEvent(QPaintEvent *event)
{
    QWidget *owner = parentWidget();
    if (!owner)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Most repaints here are a few small pieces (a label's new text, a
    // frame of the backdrop): shadows wholly outside them cost nothing.
    const QRect exposed = event->rect();
    for (QObject *child : owner->children()) {
        auto *card = qobject_cast<Card *>(child);
        if (!card || !card->isVisible() || card->isDimmed() || card->elevation() == 0)
            continue;
        if (!card->geometry().marginsAdded(QMargins(ShadowReach, ShadowReach, ShadowReach, ShadowReach)).intersects(exposed))
            continue;
        const QRectF r = card->geometry();
        drawSoftShadow(p, r, 18, 1, 2, 0, shadowAlpha(0.04));
        if (card->isClickable() && card->isHovered())
            drawSoftShadow(p, r, 18, 22, 40, -20, shadowAlpha(0.28));
        else if (card->elevation() == 2)
            drawSoftShadow(p, r, 18, 12, 32, -18, shadowAlpha(0.18));
        else
            drawSoftShadow(p, r, 18, 8, 22, -16, shadowAlpha(0.10));
    }
}

ShadowLayer *shadowLayerFor(QWidget *parent)
{
    if (!parent)
        return nullptr;
    for (QObject *child : parent->children()) {
        if (auto *layer = dynamic_cast<ShadowLayer *>(child))
            return layer;
    }
    auto *layer = new ShadowLayer(parent);
    layer->show();
    return layer;
}

} // namespace kivo
