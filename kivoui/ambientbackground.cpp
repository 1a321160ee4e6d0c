#include "kivoui/ambientbackground.h"

#include "kivoui/bandrepaint.h"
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

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>

namespace kivo {

namespace {

struct Keyframe
{
    double phase, dx, dy, scale;
};

// One glow: bounding-square diameter, top-left corner, period, colour, peak
// alpha and keyframes. Its place depends on the widget's size.
struct Blob
{
    double diameter, x0, y0, period;
    QRgb colour;
    double peak;
    const Keyframe *keys;
    size_t keyCount;
};

struct Circle
{
    QPointF centre;
    double radius;
};

constexpr Keyframe Keys1[] = {{0, 0, 0, 1}, {0.33, -260, 160, 1.25}, {0.66, -80, 260, 0.95}, {1, 0, 0, 1}};
constexpr Keyframe Keys2[] = {{0, 0, 0, 1}, {0.5, 320, -180, 1.2}, {1, 0, 0, 1}};
constexpr Keyframe Keys3[] = {{0, 0, 0, 1}, {0.5, -220, -160, 1.3}, {1, 0, 0, 1}};
constexpr QRgb Blue = 0xFF4CC2FF;
constexpr QRgb Red = 0xFFFF2F2C;

// The three glows in paint order for a widget of W x H.
std::array<Blob, 3> blobs(double W, double H)
{
    return {{
        {620, W + 140 - 620, -180, 16, Blue, 0.48, Keys1, std::size(Keys1)},
        {520, 180, H + 220 - 520, 20, Blue, 0.32, Keys2, std::size(Keys2)},
        {380, W - 0.22 * W - 380, H - 0.08 * H - 380, 13, Red, 0.16, Keys3, std::size(Keys3)},
    }};
}

Circle blobAt(const Blob &b, double t)
{
    const double phase = std::fmod(t, b.period) / b.period;
    double dx = 0.0, dy = 0.0, scale = 1.0;
    const Keyframe *k = b.keys;
    for (size_t i = 0; i + 1 < b.keyCount; ++i) {
        const Keyframe &a = k[i];
        const Keyframe &c = k[i + 1];
        if (a.phase <= phase && phase <= c.phase) {
            static const QEasingCurve sine(QEasingCurve::InOutSine);
            const double e = sine.valueForProgress((phase - a.phase) / (c.phase - a.phase));
            dx = a.dx + (c.dx - a.dx) * e;
            dy = a.dy + (c.dy - a.dy) * e;
            scale = a.scale + (c.scale - a.scale) * e;
            break;
        }
    }
    const double r = b.diameter / 2.0;
    return {QPointF(b.x0 + r + dx, b.y0 + r + dy), r * scale};
}

// The glow's radial gradient: peak alpha at the centre, nothing at the rim.
QRadialGradient glowGradient(const Blob &b, const QPointF &centre, double radius)
{
    QRadialGradient gradient(centre, radius);
    QColor inner = QColor::fromRgb(b.colour);
    inner.setAlphaF(float(b.peak));
    QColor outer = QColor::fromRgb(b.colour);
    outer.setAlphaF(0.0f);
    gradient.setColorAt(0.0, inner);
    gradient.setColorAt(1.0, outer);
    return gradient;
}

// Where a glow paints, with a pixel to spare for its anti-aliased rim.
QRect blobBounds(const Circle &c)
{
    const double r = c.radius + 2.0;
    return QRectF(c.centre.x() - r, c.centre.y() - r, 2 * r, 2 * r).toAlignedRect();
}

struct Curve
{
    QPointF start, c1, c2, end1, c3, c4, end2;
    QColor colour;
    double width, dash, gap;
};

const Curve &curve(int i)
{
    static const Curve curves[2] = {
        {{-40, 760}, {300, 640}, {520, 900}, {820, 720}, {1120, 540}, {1300, 420}, {1660, 560},
         QColor(0x9F, 0xC4, 0xE3), 1.4, 30.0 / 7.0, 10.0},
        {{-40, 820}, {340, 700}, {560, 960}, {860, 780}, {1160, 600}, {1320, 500}, {1660, 640},
         QColor(0xBC, 0xD0, 0xE2), 1.2, 5.0 / 3.0, 15.0},
    };
    return curves[i];
}

double curveOffset(int i, double t)
{
    return i == 0 ? std::fmod(t, 40.0) / 40.0 * 2400.0 / 1.4 : -std::fmod(t, 60.0) / 60.0 * 2400.0 / 1.2;
}

// The curve in widget coordinates; the design space is 1600 x 1000.
QPainterPath curvePath(int i, const QTransform &toWidget)
{
    const Curve &c = curve(i);
    QPainterPath path(c.start);
    path.cubicTo(c.c1, c.c2, c.end1);
    path.cubicTo(c.c3, c.c4, c.end2);
    return toWidget.map(path);
}

void strokeCurve(QPainter &p, int i, const QPainterPath &path, double t)
{
    const Curve &c = curve(i);
    QPen pen(c.colour, c.width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setDashPattern({c.dash, c.gap});
    pen.setDashOffset(curveOffset(i, t));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A band a few pixels wide along both curves: where their dashes can move.
QRegion curveBand(const QTransform &toWidget)
{
    constexpr int Steps = 96;
    QRegion band;
    for (int i = 0; i < 2; ++i) {
        const QPainterPath path = curvePath(i, toWidget);
        const double margin = curve(i).width + 2.0;
        QPointF previous = path.pointAtPercent(0.0);
        for (int s = 1; s <= Steps; ++s) {
            const QPointF next = path.pointAtPercent(double(s) / Steps);
            band += QRectF(previous, next)
                        .normalized()
                        .adjusted(-margin, -margin, margin, margin)
                        .toAlignedRect();
            previous = next;
        }
    }
    return band;
}

// The backdrop of a widget of that size at time t within region. Touches
// nothing but its arguments: a frame is painted on another thread.
void paintBackdrop(QImage &image, const QSize &size, const QRegion &region, double t, const QColor &background,
                   const QRegion &curveRegion, const QRegion &curveBand)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(region);
    p.fillRect(QRect(QPoint(), size), background);

    const double W = size.width();
    const double H = size.height();
    const QRect exposed = region.boundingRect();
    p.setPen(Qt::NoPen);
    for (const Blob &b : blobs(W, H)) {
        const Circle c = blobAt(b, t);
        if (!blobBounds(c).intersects(exposed))
            continue;
        p.setBrush(glowGradient(b, c.centre, c.radius));
        p.drawEllipse(c.centre, c.radius, c.radius);
    }

    // The curves are drawn in a 1600 x 1000 design space, with unscaled pens
    // so their dashes stay in device pixels. Stroking the dashes costs the
    // same however little of them shows: not at all where none can.
    const QRegion curveClip = region & curveRegion;
    if (curveClip.isEmpty() || !curveClip.intersects(curveBand))
        return;
    p.setClipRegion(curveClip);
    p.setOpacity(0.9);
    const QTransform toWidget = QTransform::fromScale(W / 1600.0, H / 1000.0);
    for (int i = 0; i < 2; ++i)
        strokeCurve(p, i, curvePath(i, toWidget), t);
}

QImage newPicture(const QSize &size, qreal dpr)
{
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

// A frame being painted: what it paints, and into which image.
struct AmbientBackground::Frame
{
    QImage image;
    double from = 0.0;
    double t = 0.0;
    QRegion region;
    QColor background;
    QRegion curveRegion;
    QRegion curveBand;
};

AmbientBackground::AmbientBackground(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
    , m_startMs(QDateTime::currentMSecsSinceEpoch())
    , m_bands(new BandRepaint(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &AmbientBackground::tick);
    m_painter.setMaxThreadCount(1);
    connect(Motion::instance(), &Motion::reducedChanged, this, [this] {
        updateTimer();
        update();
    });
}

AmbientBackground::~AmbientBackground()
{
    // The frame being painted posts itself to this widget when done.
    m_painter.waitForDone();
}

bool AmbientBackground::isAnimating() const
{
    return m_timer->isActive();
}

double AmbientBackground::paintTime() const
{
    if (m_timeForTest)
        return *m_timeForTest;
    return m_timer->isActive() ? m_elapsed : 0.0;
}

void AmbientBackground::tick()
{
    if (window()->isMinimized())
        return;
    // The whole picture shows the last tick's time (a partial repaint in
    // between paints that time too). Only what moved is repainted: the
    // glows where they were and where they are, and the dashes. Repainting
    // more would repaint the widgets above it too, on the thread that also
    // runs the 7 ms transmit tick.
    // Still painting the last one: this tick's time comes with the next.
    if (m_framePainting)
        return;
    const double now = double(QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000.0;
    const bool pictureShown = !m_timeForTest && !m_picture.isNull() && m_pictureTime == paintTime()
                              && m_picture.size() == (QSizeF(size()) * devicePixelRatioF()).toSize()
                              && m_pictureBackground == theme::background.rgba();
    if (!pictureShown) {
        const double shown = paintTime();
        m_elapsed = now;
        m_bands->add(frameRegion(shown, paintTime()));
        return;
    }
    // The picture at the new time is painted away from the GUI thread;
    // until it is done the window goes on showing the last one.
    refreshRegions();
    auto frame = std::make_shared<Frame>();
    frame->from = m_pictureTime;
    frame->t = now;
    frame->region = QRegion(rect()) - (m_pictureValid - changedRegion(m_pictureTime, now));
    frame->background = QColor::fromRgba(m_pictureBackground);
    frame->curveRegion = m_curveRegion;
    frame->curveBand = m_curveBand;
    frame->image = m_spare.size() == m_picture.size() && m_spare.devicePixelRatio() == m_picture.devicePixelRatio()
                       ? std::move(m_spare)
                       : newPicture(size(), m_picture.devicePixelRatio());
    m_spare = QImage();
    m_framePainting = true;
    const QSize widgetSize = size();
    m_painter.start([this, frame, widgetSize] {
        paintBackdrop(frame->image, widgetSize, frame->region, frame->t, frame->background, frame->curveRegion,
                      frame->curveBand);
        QMetaObject::invokeMethod(this, [this, frame] { showFrame(frame); }, Qt::QueuedConnection);
    });
}

void AmbientBackground::showFrame(const std::shared_ptr<Frame> &frame)
{
    m_framePainting = false;
    // Whatever changed meanwhile (size, theme, a paint at another time)
    // leaves this frame behind; the next tick starts from there.
    if (frame->image.size() != m_picture.size() || frame->image.devicePixelRatio() != m_picture.devicePixelRatio()
        || frame->background.rgba() != m_pictureBackground || frame->from != m_pictureTime
        || paintTime() != frame->from) {
        return;
    }
    {
        QPainter p(&m_picture);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        copyPicture(p, frame->image, frame->region);
    }
    m_spare = std::move(frame->image);
    m_pictureValid += frame->region;
    m_pictureTime = frame->t;
    if (frame->curveRegion != m_curveRegion)
        m_pictureValid -= m_curveBand;
    m_pictureCurves = frame->curveRegion;
    m_elapsed = frame->t;
    m_bands->add(frameRegion(frame->from, frame->t));
}

void AmbientBackground::watch(QWidget *widget) const
{
    for (const QPointer<QWidget> &w : m_watched) {
        if (w == widget)
            return;
    }
    m_watched.emplace_back(widget);
    widget->installEventFilter(const_cast<AmbientBackground *>(this));
}

bool AmbientBackground::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        m_regionsStale = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void AmbientBackground::refreshRegions() const
{
    if (!m_regionsStale && m_cardGeneration == Card::layoutGeneration() && m_regionSize == size())
        return;
    // Cards tell of their own moves, resizes and visibility; the widgets
    // between them and the backdrop are watched for theirs (a scroll moves
    // the page under the cards, a fading page gets an effect as a child).
    for (const QPointer<QWidget> &w : m_watched) {
        if (w)
            w->removeEventFilter(const_cast<AmbientBackground *>(this));
    }
    m_watched.clear();
    watch(const_cast<AmbientBackground *>(this));
    const auto watchAncestors = [this](QWidget *panel) {
        for (QWidget *w = panel; w && w != this; w = w->parentWidget())
            watch(w);
    };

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

    // Inside its rounded corners and its border a card is solid surface.
    constexpr int Inset = 19;
    const QMargins gutter(kCurveGutter, kCurveGutter, kCurveGutter, kCurveGutter);
    QRegion animated(rect());
    QRegion curves(rect());
    QRegion glass;
    const QList<Card *> cards = findChildren<Card *>();
    for (Card *card : cards) {
        watchAncestors(card);
        if (shown(card))
            curves -= QRegion(panelRect(card).marginsAdded(gutter));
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
        animated -= solid & QRegion(r);
    }
    for (Sidebar *rail : findChildren<Sidebar *>()) {
        watchAncestors(rail);
        if (shown(rail)) {
            curves -= QRegion(panelRect(rail).marginsAdded(gutter));
            glass += QRegion(panelRect(rail));
        }
    }
    curves += glass;

    if (m_regionSize != size()) {
        const QTransform toWidget = QTransform::fromScale(width() / 1600.0, height() / 1000.0);
        m_curveBand = curveBand(toWidget);
    }
    m_animatedRegion = animated;
    m_curveRegion = curves;
    m_regionSize = size();
    m_cardGeneration = Card::layoutGeneration();
    m_regionsStale = false;
}

QRegion AmbientBackground::animatedRegion() const
{
    refreshRegions();
    return m_animatedRegion;
}

QRegion AmbientBackground::curveRegion() const
{
    // Cards hide the curves; in the narrow gaps between them, and between a
    // card or the rail and the window's edge, a curve would show as stray
    // dashes. So the curves keep clear of every panel by a gutter's width,
    // and show only in open space and through the glass of the rail.
    refreshRegions();
    return m_curveRegion;
}

QRegion AmbientBackground::frameRegion(double t0, double t1) const
{
    refreshRegions();
    QRegion moved = m_curveBand & m_curveRegion;
    for (const Blob &b : blobs(width(), height()))
        moved += QRegion(blobBounds(blobAt(b, t0))) + QRegion(blobBounds(blobAt(b, t1)));
    return moved & m_animatedRegion;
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

QRegion AmbientBackground::changedRegion(double t0, double t1) const
{
    // Where a glow was or is, and the dashes.
    QRegion changed = m_curveBand;
    for (const Blob &b : blobs(width(), height()))
        changed += QRegion(blobBounds(blobAt(b, t0))) + QRegion(blobBounds(blobAt(b, t1)));
    return changed;
}

void AmbientBackground::preparePicture(const QRegion &needed)
{
    const qreal dpr = devicePixelRatioF();
    const double t = paintTime();
    if (m_picture.size() != (QSizeF(size()) * dpr).toSize() || m_picture.devicePixelRatio() != dpr
        || m_pictureBackground != theme::background.rgba()) {
        m_picture = newPicture(size(), dpr);
        m_pictureValid = QRegion();
        m_pictureBackground = theme::background.rgba();
        m_pictureTime = t;
    }
    refreshRegions();
    if (t != m_pictureTime) {
        m_pictureValid -= changedRegion(m_pictureTime, t);
        m_pictureTime = t;
    }
    if (m_pictureCurves != m_curveRegion) {
        m_pictureValid -= m_curveBand;
        m_pictureCurves = m_curveRegion;
    }
    const QRegion stale = (needed & rect()) - m_pictureValid;
    if (stale.isEmpty())
        return;
    paintBackdrop(m_picture, size(), stale, t, theme::background, m_curveRegion, m_curveBand);
    m_pictureValid += stale;
}

void AmbientBackground::paintEvent(QPaintEvent *event)
{
    preparePicture(event->region());
    QPainter p(this);
    copyPicture(p, m_picture, event->region());
}

} // namespace kivo
