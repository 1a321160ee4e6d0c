#include "app/dashboardwidget.h"

#include "app/dashboardsettingsdialog.h"
#include "core/velarccontroller.h"
#include "kivoui/theme.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// The kit's stylesheet pads every push button by 14 px a side, which leaves a
// 36 px round button no room for its glyph: no padding here.
constexpr const char *ButtonStyle =
    "QPushButton { background: rgba(30,36,46,180); color: #D4D4D4; border: 1px solid #383838; "
    "border-radius: 18px; font-size: 16pt; padding: 0px; }"
    "QPushButton:hover { background: rgba(60,70,86,220); color: #fff; }";

// Gauge angles in degrees, 0 at three o'clock, counter-clockwise; a
// fraction f of the scale sits at 225 - 270 f.
constexpr double StartDeg = 225.0;
constexpr double SweepDeg = 270.0;
constexpr int TrackStart16 = 3600;
constexpr int TrackSpan16 = -4320;
constexpr int RedZoneStart16 = -72; // 85 % of the scale
constexpr int RedZoneSpan16 = -647;
constexpr double ValueArcThreshold = 0.001;

// The kit's monospaced family stands in for Consolas, so the digits keep a
// fixed width as the speed changes. Pixel sizes are whole pixels.
QFont dashFont(double px, bool bold, bool italic)
{
    QFont f = kivo::monoFont(px, bold ? 700 : 400);
    f.setPixelSize(std::max(1, int(px)));
    f.setItalic(italic);
    return f;
}

QPointF polar(const QPointF &centre, double radius, double degrees)
{
    const double a = qDegreesToRadians(degrees);
    return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

void drawPedalBar(QPainter &p, const QRectF &bar, float value, const QColor &colour, const QString &label)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x16, 0x1b, 0x23));
    p.drawRoundedRect(bar, 6, 6);

    const double fillWidth = bar.width() * std::clamp(double(value), 0.0, 1.0);
    if (fillWidth > 1.0) {
        const QRectF fill(bar.left(), bar.top(), fillWidth, bar.height());
        p.setBrush(colour);
        p.drawRoundedRect(fill, 6, 6);
        QLinearGradient gloss(fill.topLeft(), fill.bottomLeft());
        gloss.setColorAt(0.0, QColor(255, 255, 255, 70));
        gloss.setColorAt(0.5, QColor(255, 255, 255, 10));
        gloss.setColorAt(1.0, QColor(0, 0, 0, 30));
        p.setBrush(gloss);
        p.drawRoundedRect(fill, 6, 6);
    }

    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    for (int i = 1; i <= 9; ++i) {
        const double x = bar.left() + bar.width() * i / 10.0;
        p.drawLine(QPointF(x, bar.top() + 2), QPointF(x, bar.bottom() - 2));
    }

    p.setFont(dashFont(0.7 * bar.height(), true, true));
    p.setPen(QColor(0xcd, 0xd5, 0xe1));
    p.drawText(bar.adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
}

} // namespace

DashboardWidget::DashboardWidget(VelarcController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setWindowTitle(tr("Dashboard"));
    setProperty("kivoKeepColors", true);
    setWindowFlag(Qt::Window);
    // Every pixel is painted at each tick: nothing to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(MinimumWidth, MinimumHeight);

    m_settings.load();

    auto makeButton = [this](char16_t glyph, const char *name) {
        auto *b = new QPushButton(QString(QChar(glyph)), this);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(ButtonSide, ButtonSide);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QLatin1String(ButtonStyle));
        return b;
    };
    m_settingsButton = makeButton(u'\u2699', "dashboardSettingsBtn");
    m_closeButton = makeButton(u'\u2715', "dashboardCloseBtn");
    connect(m_settingsButton, &QPushButton::clicked, this, &DashboardWidget::openSettings);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(TickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &DashboardWidget::tick);
    m_tickTimer->start();
}

void DashboardWidget::tick()
{
    if (m_controller) {
        const AxisSettings axes = m_controller->axisSettings();
        m_throttle = std::clamp(axes.axes[AxisSettings::Throttle].apply(m_controller->throttle(), false), 0.0f, 1.0f);
        m_brake = std::clamp(axes.axes[AxisSettings::Brake].apply(m_controller->brake(), false), 0.0f, 1.0f);
        m_gear = m_controller->gear();
        m_pitLimiter = m_controller->isPitLimiterActive();
    }
    m_sim.step(m_throttle, m_brake, m_settings);
    update();
}

void DashboardWidget::setInputs(float throttle, float brake, int gear, bool pitLimiter)
{
    m_throttle = std::clamp(throttle, 0.0f, 1.0f);
    m_brake = std::clamp(brake, 0.0f, 1.0f);
    m_gear = gear;
    m_pitLimiter = pitLimiter;
    update();
}

void DashboardWidget::openSettings()
{
    DashboardSettingsDialog dialog(m_settings, this);
    if (dialog.exec() == QDialog::Accepted)
        m_settings = dialog.settings();
    setFocus(Qt::OtherFocusReason);
}

int DashboardWidget::shownSpeed() const
{
    const double v = m_settings.useMph ? m_sim.speed() * DashboardSettings::MphPerKmh : m_sim.speed();
    return int(std::lround(v));
}

double DashboardWidget::scaleEnd() const
{
    return m_settings.useMph ? m_settings.topSpeedKmh * DashboardSettings::MphPerKmh : double(m_settings.topSpeedKmh);
}

QString DashboardWidget::unitText() const
{
    return m_settings.useMph ? tr("MPH") : tr("KM/H");
}

QString DashboardWidget::gearText(int gear)
{
    if (gear < 0)
        return tr("R");
    if (gear == 0)
        return tr("N");
    return QString::number(gear);
}

double DashboardWidget::pitLampAlpha(float clock, bool active)
{
    if (!active)
        return 0.5;
    return std::clamp(std::sin(double(clock) * 6.0) * 0.45 + 0.55, 0.0, 1.0);
}

double DashboardWidget::speedometerRadius(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    const double lightsBottom = 0.05 * h + 0.05 * h;
    const double pedalsTop = h - 0.23 * h;
    const double gap = 0.03 * h;
    return std::min(std::max(pedalsTop - gap - (lightsBottom + gap), 20.0) * 0.5, 0.24 * w);
}

void DashboardWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DashboardWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_closeButton->move(width() - 52, 16);
    m_settingsButton->move(width() - 96, 16);
}

void DashboardWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double W = width();
    const double H = height();
    const double f = fraction();

    // Background.
    QLinearGradient background(0, 0, 0, H);
    background.setColorAt(0.0, QColor(0x0d, 0x11, 0x17));
    background.setColorAt(1.0, QColor(0x05, 0x07, 0x0a));
    p.fillRect(rect(), background);

    // Shift lights.
    const QRectF lights(0.29 * W, 0.05 * H, 0.42 * W, 0.05 * H);
    {
        const int n = DashboardSimulation::ShiftLightCount;
        const double gap = lights.width() * 0.012;
        const double segment = (lights.width() - (n - 1) * gap) / n;
        const int lit = litSegments();
        p.setPen(Qt::NoPen);
        for (int i = 0; i < n; ++i) {
            const QRectF r(lights.left() + i * (segment + gap), lights.top(), segment, lights.height());
            if (i >= lit) {
                p.setBrush(QColor(0x1c, 0x22, 0x2c));
                p.drawRoundedRect(r, 3, 3);
                continue;
            }
            const QColor c = i <= 8 ? QColor(0x39, 0xd3, 0x53) : i <= 11 ? QColor(0xff, 0xb0, 0x20) : QColor(0xff, 0x3b, 0x3b);
            p.setBrush(c);
            p.drawRoundedRect(r, 3, 3);
            p.setBrush(withAlpha(c, 70));
            p.drawRoundedRect(r.adjusted(-2, -2, 2, 2), 4, 4);
        }
    }

    // Pedal bars: brake on top, gas below.
    const QRectF pedals(0.15 * W, H - 0.23 * H, 0.7 * W, 0.18 * H);
    {
        const double h = pedals.height();
        drawPedalBar(p, QRectF(pedals.left(), pedals.top(), pedals.width(), 0.34 * h), m_brake,
                     QColor(0xff, 0x4d, 0x4d), tr("BRAKE"));
        drawPedalBar(p, QRectF(pedals.left(), pedals.top() + 0.34 * h + 0.18 * h, pedals.width(), 0.34 * h),
                     m_throttle, QColor(0x39, 0xd3, 0x53), tr("GAS"));
    }

    // Speedometer.
    {
        const double r = speedometerRadius(size());
        const QPointF c(0.5 * W, lights.bottom() + 0.03 * H + 1.16 * r);
        const QRectF dial(c.x() - r, c.y() - r, 2 * r, 2 * r);
        const double d = 0.14 * r;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0x2C, 0x2C, 0x2C), d, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(dial, TrackStart16, TrackSpan16);
        p.setPen(QPen(QColor(0x7a, 0x1f, 0x1f), d, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(dial, RedZoneStart16, RedZoneSpan16);

        const QColor value = QColor::fromHsvF(float((1.0 - f) * 120.0 / 360.0), 0.85f, 0.95f);
        if (f > ValueArcThreshold) {
            const int span = int(f * -SweepDeg * 16);
            p.setPen(QPen(withAlpha(value, 60), 1.6 * d, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(dial, TrackStart16, span);
            p.setPen(QPen(value, 0.66 * d, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(dial, TrackStart16, span);
        }

        const double end = scaleEnd();
        const QPen tickPen(QColor(0x5a, 0x66, 0x78), 2);
        const QColor numberColour(0x8a, 0x93, 0xa4);
        p.setFont(dashFont(0.1 * r, false, true));
        for (int i = 0; i <= 10; ++i) {
            const double a = StartDeg - SweepDeg * i / 10.0;
            p.setPen(tickPen);
            p.drawLine(polar(c, 0.86 * r, a), polar(c, 1.02 * r, a));
            QRectF box(0, 0, 0.36 * r, 0.18 * r);
            box.moveCenter(polar(c, 1.16 * r, a));
            p.setPen(numberColour);
            p.drawText(box, Qt::AlignCenter, QString::number(std::lround(end * i / 10.0)));
        }

        const double needle = StartDeg - SweepDeg * f;
        p.setPen(QPen(value, 0.035 * r, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(polar(c, 0.8 * r, needle), polar(c, 1.04 * r, needle));
        const QPointF dot = polar(c, r, needle);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(value, 110));
        p.drawEllipse(dot, 0.1 * r, 0.1 * r);
        p.setBrush(value);
        p.drawEllipse(dot, 0.055 * r, 0.055 * r);

        p.setFont(dashFont(0.62 * r, true, true));
        p.setPen(QColor(0xF5, 0xF5, 0xF5));
        p.drawText(QRectF(c.x() - r, c.y() - 0.55 * r, 2 * r, 0.7 * r), Qt::AlignCenter, QString::number(shownSpeed()));
        p.setFont(dashFont(0.14 * r, false, true));
        p.setPen(QColor(0x7f, 0x8a, 0x9c));
        p.drawText(QRectF(c.x() - r, c.y() + 0.12 * r, 2 * r, 0.22 * r), Qt::AlignCenter, unitText());
    }

    // Gear.
    const QRectF gearBox(0.04 * W, 0.08 * H, 0.1 * W, 0.16 * H);
    {
        const QColor red(0xEF, 0x53, 0x50);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(red, 45));
        p.drawRoundedRect(gearBox.adjusted(-3, -3, 3, 3), 12, 12);
        p.setPen(QPen(red, 2));
        p.setBrush(QColor(0x10, 0x15, 0x1d));
        p.drawRoundedRect(gearBox, 10, 10);
        p.setFont(dashFont(0.6 * gearBox.height(), true, true));
        p.setPen(QColor(0xF5, 0xF5, 0xF5));
        p.drawText(gearBox, Qt::AlignCenter, gearText(m_gear));
    }

    // Pit-limiter lamp under the gear.
    {
        const QRectF lamp(gearBox.left(), gearBox.bottom() + 10, 0.1 * W, 0.05 * H);
        QColor fill = m_pitLimiter ? QColor(0xff, 0xb0, 0x20) : QColor(0x3a, 0x41, 0x50);
        fill.setAlphaF(float(pitLampAlpha(m_sim.clock(), m_pitLimiter)));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(lamp, 8, 8);
        p.setFont(dashFont(0.5 * lamp.height(), true, false));
        p.setPen(m_pitLimiter ? QColor(0x10, 0x15, 0x1d) : QColor(0x6b, 0x76, 0x86));
        p.drawText(lamp, Qt::AlignCenter, tr("PIT LIMITER"));
    }
}

} // namespace velarc
