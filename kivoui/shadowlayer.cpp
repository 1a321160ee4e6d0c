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
    if (!parentWidget())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr
        || m_cardGeneration != Card::layoutGeneration() || m_shadowColour != theme::shadow.rgba()) {
        if (m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr) {
            m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_picture.setDevicePixelRatio(dpr);
        }
        m_valid = QRegion();
        m_cardGeneration = Card::layoutGeneration();
        m_shadowColour = theme::shadow.rgba();
    }
    const QRegion stale = event->region() - m_valid;
    if (!stale.isEmpty()) {
        QPainter picture(&m_picture);
        picture.setClipRegion(stale);
        picture.setCompositionMode(QPainter::CompositionMode_Source);
        picture.fillRect(rect(), Qt::transparent);
        picture.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintShadows(picture, stale.boundingRect());
        m_valid += stale;
    }
    // A rectangle at a time: within a plain rectangular clip the painter
    // blends the whole rows at once, not span by span.
    QPainter p(this);
    for (const QRect &r : event->region()) {
        p.setClipRect(r);
        p.drawImage(QRectF(r), m_picture, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
}

void ShadowLayer::hideEvent(QHideEvent *event)
{
    // A page out of sight keeps no picture of its shadows.
    QWidget::hideEvent(event);
    m_picture = QImage();
    m_valid = QRegion();
}

void ShadowLayer::paintShadows(QPainter &p, const QRect &exposed) const
{
    p.setRenderHint(QPainter::Antialiasing);
    // Most repaints here are a few small pieces (a label's new text, a
    // frame of the backdrop): shadows wholly outside them cost nothing.
    for (QObject *child : parentWidget()->children()) {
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
