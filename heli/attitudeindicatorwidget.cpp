/*
 * Draws an artificial horizon from smoothed pitch and roll and edits the three attitude inversion
 * flags. Samples only set target values; a timer moves the shown values towards them and asks for
 * a repaint, so drawing goes on at a steady rate however irregularly samples arrive. Painting
 * reads the shown values, never the targets. The same timer counts the ticks since the last
 * sample, which decides when the warning veil covers the picture.
 */
#include "heli/attitudeindicatorwidget.h"

#include "core/velarccontroller.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

const QColor Sky(QStringLiteral("#3d7fd1"));
const QColor Ground(QStringLiteral("#7a5128"));
const QColor HorizonLine(QStringLiteral("#ffffff"));
const QColor Scale(QStringLiteral("#ECECEC"));
const QColor Symbol(QStringLiteral("#ffcc00"));
const QColor TopIndex(QStringLiteral("#ffffff"));
const QColor Title(QStringLiteral("#ECECEC"));
const QColor Subtitle(QStringLiteral("#C2C2C2"));
const QColor Readout(QStringLiteral("#F5F5F5"));
// The alpha of 120 out of 255 dims the picture but leaves it visible under the message.
const QColor Veil(0, 0, 0, 120);
const QColor VeilText(QStringLiteral("#ffb020"));

// The ladder labels' boxes are 24 px high.
constexpr int LadderLabelMaxPx = 20;

// "Consolas" is not on every system: fall back to the bundled mono font.
QFont consoleFont(int px, bool bold)
{
    QFont f;
    f.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Geist Mono")});
    f.setStyleHint(QFont::Monospace);
    // Qt accepts only pixel sizes above zero.
    f.setPixelSize(std::max(1, px));
    f.setBold(bold);
    return f;
}

// A point at radius r from c in direction deg, counter-clockwise from the
// right with y growing upwards on screen.
QPointF polar(const QPointF &c, qreal r, qreal deg)
{
    const qreal a = qDegreesToRadians(deg);
    // The sine is subtracted because widget y grows downwards: from (100, 100), radius 10 at 90
    // degrees gives (100, 90).
    return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}

} // namespace

AttitudeIndicatorWidget::AttitudeIndicatorWidget(VelarcController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setWindowTitle(tr("Attitude Indicator"));
    setProperty("kivoKeepColors", true);
    // Makes it a window of its own even when it has a parent.
    setWindowFlag(Qt::Window);
    // Qt no longer clears the background before a paint, so drawHorizon has to cover the whole
    // widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(640, 360);

    m_close = new QPushButton(QStringLiteral("✕"), this);
    m_close->setObjectName(QStringLiteral("attitudeClose"));
    m_close->setFixedSize(36, 36);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(20,26,34,200); color: #D4D4D4; border: 1px solid #383838; "
        "border-radius: 18px; font-size: 16pt; padding: 0px; min-width: 0px; }QPushButton:hover { background: rgba(60,70,86,230); color: #fff; }"));
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);

    m_invertPitch = makeInvertBox(tr("Invert Pitch"));
    m_invertRoll = makeInvertBox(tr("Invert Roll"));
    m_invertYaw = makeInvertBox(tr("Invert Yaw"));

    // The boxes are loaded before toggled is connected; otherwise loading a set flag would run
    // onInvertToggled and write the configuration back.
    if (m_controller) {
        const HelicopterConfig::Attitude a = m_controller->helicopterConfig().attitude;
        m_invertPitch->setChecked(a.invertPitch);
        m_invertRoll->setChecked(a.invertRoll);
        m_invertYaw->setChecked(a.invertYaw);
    }
    for (QCheckBox *box : {m_invertPitch, m_invertRoll, m_invertYaw})
        connect(box, &QCheckBox::toggled, this, &AttitudeIndicatorWidget::onInvertToggled);

    if (m_controller) {
        connect(m_controller, &VelarcController::heliAttitudeReceived, this, &AttitudeIndicatorWidget::onAttitude);
        float pitch = 0, roll = 0, yaw = 0;
        // Starts at the last known attitude. Shown and target values are set alike, so the horizon
        // doesn't sweep in from level, and m_seen keeps the veil off from the first paint.
        if (m_controller->lastHeliAttitude(&pitch, &roll, &yaw)) {
            m_shownPitch = m_targetPitch = pitch;
            m_shownRoll = m_targetRoll = roll;
            m_shownYaw = m_targetYaw = yaw;
            m_seen = true;
        }
    }

    m_timer = new QTimer(this);
    m_timer->setInterval(TickMs);
    connect(m_timer, &QTimer::timeout, this, &AttitudeIndicatorWidget::onTick);
    m_timer->start();
}

QCheckBox *AttitudeIndicatorWidget::makeInvertBox(const QString &text)
{
    auto *box = new QCheckBox(text, this);
    box->setStyleSheet(QStringLiteral(
        "QCheckBox { color: #D4D4D4; background: rgba(20,26,34,170); border: 1px solid #383838; "
        "border-radius: 6px; padding: 4px 8px; font: bold 10pt 'Consolas', 'Geist Mono', monospace; }"
        "QCheckBox:hover { color: #ffffff; }QCheckBox::indicator { width: 14px; height: 14px; }"));
    box->setCursor(Qt::PointingHandCursor);
    // A box never takes the keyboard focus, so using it with the mouse doesn't draw key presses
    // away from the window.
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// Age is counted in timer ticks, not clock time: 30 ticks make 0.99 s and are still fresh, 31 make
// 1.023 s and are stale. Before the first sample it is stale whatever the count.
bool AttitudeIndicatorWidget::isStale() const
{
    return !m_seen || m_ticksSinceSample * (TickMs / 1000.0) > StaleSeconds;
}

// Takes the angles as they come, without applying the inversion flags, and leaves the repaint to
// the next tick.
void AttitudeIndicatorWidget::onAttitude(float pitchDeg, float rollDeg, float yawDeg)
{
    m_targetPitch = pitchDeg;
    m_targetRoll = rollDeg;
    m_targetYaw = yawDeg;
    m_ticksSinceSample = 0;
    m_seen = true;
}

void AttitudeIndicatorWidget::onTick()
{
    // Bounded, so a window left open for weeks cannot wrap back to fresh.
    if (m_ticksSinceSample < 1000000)
        ++m_ticksSinceSample;
    // Each tick covers 35 % of the remaining way. From 0 towards 10 the shown value goes 3.5,
    // 5.775, 7.25 and so on, quick at first and then settling without overshoot.
    m_shownPitch += (m_targetPitch - m_shownPitch) * Smoothing;
    m_shownRoll += (m_targetRoll - m_shownRoll) * Smoothing;
    m_shownYaw += (m_targetYaw - m_shownYaw) * Smoothing;
    update();
}

// Edits a fresh copy of the whole configuration and hands it back, so settings other than the
// three flags keep their current values. Without a controller the boxes still toggle but nothing
// is stored.
void AttitudeIndicatorWidget::onInvertToggled()
{
    if (!m_controller)
        return;
    HelicopterConfig cfg = m_controller->helicopterConfig();
    const bool pitch = m_invertPitch->isChecked();
    const bool roll = m_invertRoll->isChecked();
    const bool yaw = m_invertYaw->isChecked();
    // Jump to the inverted attitude rather than sweep across the horizon.
    if (pitch != cfg.attitude.invertPitch) {
        m_targetPitch = -m_targetPitch;
        m_shownPitch = -m_shownPitch;
    }
    if (roll != cfg.attitude.invertRoll) {
        m_targetRoll = -m_targetRoll;
        m_shownRoll = -m_shownRoll;
    }
    if (yaw != cfg.attitude.invertYaw) {
        m_targetYaw = -m_targetYaw;
        m_shownYaw = -m_shownYaw;
    }
    cfg.attitude.invertPitch = pitch;
    cfg.attitude.invertRoll = roll;
    cfg.attitude.invertYaw = yaw;
    m_controller->setHelicopterConfig(cfg);
    update();
}

void AttitudeIndicatorWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // Other keys keep the default handling and can travel on to a parent.
    QWidget::keyPressEvent(event);
}

void AttitudeIndicatorWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // 52 is the button's 36 px plus a 16 px margin. No layout manages these children, so they are
    // placed by hand on every resize.
    m_close->move(width() - 52, 16);
    int y = height() - 16;
    // Stacked from the bottom edge upwards, which is why yaw comes first here and pitch ends up on
    // top.
    for (QCheckBox *box : {m_invertYaw, m_invertRoll, m_invertPitch}) {
        box->resize(box->sizeHint());
        box->move(16, y - box->height());
        y -= box->height() + 6;
    }
}

// Sizes follow the shorter side, so the instrument fits any window shape. With 1000 px that is 14
// px per degree and a scale radius of 400 px. The order matters: the horizon paints over
// everything, and the overlay comes last so its veil dims all the rest.
void AttitudeIndicatorWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal m = std::min(width(), height());
    const bool stale = isStale();
    drawHorizon(p, m * 0.014);
    drawRollScale(p, m * 0.4);
    drawAircraftSymbol(p, m * 0.4);
    drawOverlay(p, stale);
}

void AttitudeIndicatorWidget::drawHorizon(QPainter &p, qreal px)
{
    p.save();
    p.translate(rect().center());
    // The rotation comes before the pitch shift, so pitch moves the horizon along the tilted
    // vertical, not the screen's. Positive roll turns the picture counter-clockwise, and positive
    // pitch pushes the horizon down and shows more sky.
    p.rotate(-m_shownRoll);
    p.translate(0, px * m_shownPitch);
    // Large enough to leave no bare corner up to 90 degrees of pitch. In a 1000 px square the
    // reach is 2121 px; the shift of 1260 px plus the 707 px to a corner needs 1967.
    const qreal l = 1.5 * std::hypot(qreal(width()), qreal(height()));
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(-l, -l, 2 * l, l), Sky);
    p.fillRect(QRectF(-l, 0, 2 * l, l), Ground);
    p.setPen(QPen(HorizonLine, 3, Qt::SolidLine));
    p.drawLine(QPointF(-l, 0), QPointF(l, 0));
    drawPitchLadder(p, px);
    p.restore();
}

// Works in the shifted and rotated coordinates drawHorizon has set up, with the horizon at y = 0,
// so it must be called before that state is restored.
void AttitudeIndicatorWidget::drawPitchLadder(QPainter &p, qreal px)
{
    // Eight times the pixels per degree would draw 80 px digits into the
    // 24 px label boxes; the labels keep to their boxes.
    p.setFont(consoleFont(int(std::clamp(px, 10.0, double(LadderLabelMaxPx))), true));
    for (int v = -80; v <= 80; v += 5) {
        if (v == 0)
            continue;
        const bool major = v % 10 == 0;
        p.setPen(QPen(Scale, major ? 2.5 : 1.5, Qt::SolidLine));
        const qreal h = width() * (major ? 0.08 : 0.04);
        // Positive pitch lies above the horizon: at 14 px per degree, the 10 degree rung is at y =
        // -140.
        const qreal y = -v * px;
        p.drawLine(QPointF(-h, y), QPointF(h, y));
        if (major) {
            // Labels carry no sign; the side of the horizon tells climb from dive.
            const QString text = QString::number(std::abs(v));
            p.drawText(QRectF(-h - 60, y - 12, 50, 24), Qt::AlignRight | Qt::AlignVCenter, text);
            p.drawText(QRectF(h + 10, y - 12, 50, 24), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
    }
}

void AttitudeIndicatorWidget::drawRollScale(QPainter &p, qreal r)
{
    p.save();
    const QPointF c = QRectF(rect()).center();
    p.setPen(QPen(Scale, 2));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from the right: from 30
    // over 120 degrees, which is 60 to either side of the top.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    for (int a : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        const bool major = a == 0 || std::abs(a) == 30 || std::abs(a) == 60;
        p.setPen(QPen(Scale, major ? 2.5 : 1.5));
        const qreal len = (major ? 0.06 : 0.035) * r;
        // Ticks count clockwise from the top, while polar counts counter-clockwise from the right;
        // hence 90 - a. Tick 30 lands at 60 degrees, right of the top.
        p.drawLine(polar(c, r, 90 - a), polar(c, r - len, 90 - a));
    }
    QPainterPath pointer;
    // The scale stands still and the pointer moves, to the right for positive roll, with its tip
    // aimed at the matching tick. Past 60 degrees it runs on beyond the end of the arc.
    pointer.moveTo(polar(c, r - 0.07 * r, 90 - m_shownRoll));
    pointer.lineTo(polar(c, r - 0.16 * r, 90 - (m_shownRoll - 2.5)));
    pointer.lineTo(polar(c, r - 0.16 * r, 90 - (m_shownRoll + 2.5)));
    pointer.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Symbol);
    p.drawPath(pointer);
    p.restore();
}

// Drawn in plain widget coordinates, so the symbol stays fixed while the horizon moves behind it.
void AttitudeIndicatorWidget::drawAircraftSymbol(QPainter &p, qreal r)
{
    p.save();
    const QPointF c = QRectF(rect()).center();
    QPen pen(Symbol, 4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (int side : {-1, 1}) {
        const QPointF outer(c.x() + side * 0.45 * r, c.y());
        const QPointF inner(c.x() + side * 0.1 * r, c.y());
        p.drawPolyline(QList<QPointF>{outer, inner, QPointF(inner.x(), c.y() + 0.06 * r)});
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Symbol);
    p.drawEllipse(c, 0.018 * r, 0.018 * r);
    QPainterPath index;
    // The index touches the arc at the top and its base lies 0.93 r from the centre, where the
    // roll pointer's tip sits at zero roll, so the two meet in level flight.
    index.moveTo(c.x(), c.y() - r);
    index.lineTo(c.x() - 0.04 * r, c.y() - r + 0.07 * r);
    index.lineTo(c.x() + 0.04 * r, c.y() - r + 0.07 * r);
    index.closeSubpath();
    p.setBrush(TopIndex);
    p.drawPath(index);
    p.restore();
}

void AttitudeIndicatorWidget::drawOverlay(QPainter &p, bool stale)
{
    p.setFont(consoleFont(16, true));
    p.setPen(Title);
    p.drawText(QRectF(16, 14, 400, 22), Qt::AlignLeft | Qt::AlignVCenter, tr("ATTITUDE INDICATOR"));
    p.setFont(consoleFont(11, false));
    p.setPen(Subtitle);
    p.drawText(QRectF(16, 36, 400, 18), Qt::AlignLeft | Qt::AlignVCenter, tr("Artificial Horizon for RC Aircraft"));
    p.setFont(consoleFont(18, true));
    p.setPen(Readout);
    // Prints the smoothed values, so the numbers agree with the drawn horizon.
    p.drawText(QRectF(0, height() - 44, width(), 30), Qt::AlignCenter,
               tr("PITCH %1°    ROLL %2°").arg(m_shownPitch, 0, 'f', 1).arg(m_shownRoll, 0, 'f', 1));
    if (stale) {
        // Covers the title and readout as well. The close button and the boxes are child widgets,
        // painted after their parent, so they stay clear of the veil.
        p.fillRect(rect(), Veil);
        p.setFont(consoleFont(22, true));
        p.setPen(VeilText);
        p.drawText(rect(), Qt::AlignCenter,
                   tr("NO ATTITUDE TELEMETRY\n\nWaiting for CRSF ATTITUDE (0x1E) from the flight controller…"));
    }
}

} // namespace velarc
