#include "kivoui/ambientbackground.h"

#include "kivoui/card.h"
#include "kivoui/motion.h"
#include "kivoui/shellmotion.h"
#include "kivoui/sidebar.h"
#include "kivoui/theme.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegion>
#include <QTimer>

#include <cmath>
#include <initializer_list>

namespace kivo {

namespace {

struct Keyframe
{
    double phase, dx, dy, scale;
};

// One glow: bounding-square diameter, period, colour, peak alpha, keyframes.
void drawBlob(QPainter &p, double t, double diameter, double x0, double y0, double period, const QColor &colour,
              double peak, std::initializer_list<Keyframe> keys)
{
    const double phase = std::fmod(t, period) / period;
    double dx = 0.0, dy = 0.0, scale = 1.0;
    const Keyframe *k = keys.begin();
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const Keyframe &a = k[i];
        const Keyframe &b = k[i + 1];
        if (a.phase <= phase && phase <= b.phase) {
            static const QEasingCurve sine(QEasingCurve::InOutSine);
            const double e = sine.valueForProgress((phase - a.phase) / (b.phase - a.phase));
            dx = a.dx + (b.dx - a.dx) * e;
            dy = a.dy + (b.dy - a.dy) * e;
            scale = a.scale + (b.scale - a.scale) * e;
            break;
        }
    }
    const double r = diameter / 2.0;
    const QPointF centre(x0 + r + dx, y0 + r + dy);
    const double radius = r * scale;
    QRadialGradient gradient(centre, radius);
    QColor inner = colour;
    inner.setAlphaF(float(peak));
    QColor outer = colour;
    outer.setAlphaF(0.0f);
    gradient.setColorAt(0.0, inner);
    gradient.setColorAt(1.0, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(centre, radius, radius);
}

void strokeCurve(QPainter &p, const QTransform &toWidget, QPointF start, QPointF c1, QPointF c2, QPointF end1,
                 QPointF c3, QPointF c4, QPointF end2, const QColor &colour, double width, double dash, double gap,
                 double offset)
{
    QPainterPath path(start);
    path.cubicTo(c1, c2, end1);
    path.cubicTo(c3, c4, end2);
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setDashPattern({dash, gap});
    pen.setDashOffset(offset);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(toWidget.map(path));
}

} // namespace

AmbientBackground::AmbientBackground(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_startMs(QDateTime::currentMSecsSinceEpoch())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &AmbientBackground::tick);
    connect(Motion::instance(), &Motion::reducedChanged, this, [this] {
        updateTimer();
        update();
    });
}

bool AmbientBackground::isAnimating() const
{
    return m_timer->isActive();
}

void AmbientBackground::tick()
{
    if (window()->isMinimized())
        return;
    m_elapsed = double(QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000.0;
    // Repainting the whole window would repaint every card above it too, at
    // the frame rate, on the thread that also runs the 7 ms transmit tick.
    update(animatedRegion());
}

QRegion AmbientBackground::animatedRegion() const
{
    // Inside its rounded corners and its border a card is solid surface.
    constexpr int Inset = 19;
    QRegion region(rect());
    for (const Card *card : findChildren<Card *>()) {
        if (!card->isVisible() || card->window() != window() || card->isDimmed())
            continue;
        // A card under an opacity effect (a page fading in) lets the glows through.
        bool seeThrough = false;
        QRect r = card->rect();
        for (const QWidget *w = card; w != this && w->parentWidget(); w = w->parentWidget()) {
            seeThrough = seeThrough || w->graphicsEffect();
            r = r.translated(w->pos()) & w->parentWidget()->rect();
        }
        if (seeThrough || r.isEmpty())
            continue;
        const QRect full = card->rect().translated(card->mapTo(this, QPoint(0, 0)));
        // The part that shows, without the rounded corners of the whole card.
        const QRegion solid = QRegion(full.adjusted(Inset, 1, -Inset, -1)) + QRegion(full.adjusted(1, Inset, -1, -Inset));
        region -= solid & QRegion(r);
    }
    return region;
}

void AmbientBackground::updateTimer()
{
    if (isVisible() && shellAnimationsEnabled()) {
        if (!m_timer->isActive())
            m_timer->start();
    } else if (m_timer->isActive()) {
        m_timer->stop();
    }
}

void AmbientBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void AmbientBackground::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void AmbientBackground::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
}

QRegion AmbientBackground::curveRegion() const
{
    // Cards hide the curves; in the narrow gaps between them, and between a
    // card or the rail and the window's edge, a curve would show as stray
    // dashes. So the curves keep clear of every panel by a gutter's width,
    // and show only in open space and through the glass of the rail.
    // A panel as far as it shows: a card scrolled partly out of its view
    // hides the curves only where it is seen.
    const auto panelRect = [this](const QWidget *panel) {
        QRect r = panel->rect();
        for (const QWidget *w = panel; w != this && w->parentWidget(); w = w->parentWidget())
            r = r.translated(w->pos()) & w->parentWidget()->rect();
        return r;
    };
    const auto shown = [this, &panelRect](const QWidget *panel) {
        return panel->isVisible() && panel->window() == window() && !panelRect(panel).isEmpty();
    };
    const QMargins gutter(kCurveGutter, kCurveGutter, kCurveGutter, kCurveGutter);
    QRegion region(rect());
    QRegion glass;
    for (const Card *card : findChildren<Card *>()) {
        if (shown(card))
            region -= QRegion(panelRect(card).marginsAdded(gutter));
    }
    for (const Sidebar *rail : findChildren<Sidebar *>()) {
        if (shown(rail)) {
            region -= QRegion(panelRect(rail).marginsAdded(gutter));
            glass += QRegion(panelRect(rail));
        }
    }
    region += glass;
    return region;
}

void AmbientBackground::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(event->region());
    p.fillRect(rect(), theme::background);

    const double t = m_timer->isActive() ? m_elapsed : 0.0;
    const double W = width();
    const double H = height();
    const QColor blue(0x4C, 0xC2, 0xFF);
    const QColor red(0xFF, 0x2F, 0x2C);
    drawBlob(p, t, 620, W + 140 - 620, -180, 16, blue, 0.48,
             {{0, 0, 0, 1}, {0.33, -260, 160, 1.25}, {0.66, -80, 260, 0.95}, {1, 0, 0, 1}});
    drawBlob(p, t, 520, 180, H + 220 - 520, 20, blue, 0.32, {{0, 0, 0, 1}, {0.5, 320, -180, 1.2}, {1, 0, 0, 1}});
    drawBlob(p, t, 380, W - 0.22 * W - 380, H - 0.08 * H - 380, 13, red, 0.16,
             {{0, 0, 0, 1}, {0.5, -220, -160, 1.3}, {1, 0, 0, 1}});

    // The curves are drawn in a 1600 x 1000 design space, with unscaled pens
    // so their dashes stay in device pixels.
    p.setClipRegion(event->region() & curveRegion());
    p.setOpacity(0.9);
    const QTransform toWidget = QTransform::fromScale(W / 1600.0, H / 1000.0);
    strokeCurve(p, toWidget, {-40, 760}, {300, 640}, {520, 900}, {820, 720}, {1120, 540}, {1300, 420}, {1660, 560},
                QColor(0x9F, 0xC4, 0xE3), 1.4, 30.0 / 7.0, 10.0, std::fmod(t, 40.0) / 40.0 * 2400.0 / 1.4);
    strokeCurve(p, toWidget, {-40, 820}, {340, 700}, {560, 960}, {860, 780}, {1160, 600}, {1320, 500}, {1660, 640},
                QColor(0xBC, 0xD0, 0xE2), 1.2, 5.0 / 3.0, 15.0, -std::fmod(t, 60.0) / 60.0 * 2400.0 / 1.2);
}

} // namespace kivo
