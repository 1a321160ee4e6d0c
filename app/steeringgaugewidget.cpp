/*
 * Paints the steering position as a ring, an arc and a number, all from one stored value and an
 * optional angle. The setters update that state and request a repaint, and paintEvent reads it
 * back through arcSpan and shownNumber. Sizes scale with the shorter side of the widget relative
 * to DesignSize.
 */
#include "app/steeringgaugewidget.h"

#include "kivoui/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

SteeringGaugeWidget::SteeringGaugeWidget(QWidget *parent)
    : QWidget(parent)
    , m_caption(tr("Steering"))
{
    setMinimumSize(MinimumSide, MinimumSide);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize SteeringGaugeWidget::sizeHint() const
{
    return {DesignSize, DesignSize};
}

QSize SteeringGaugeWidget::minimumSizeHint() const
{
    return {MinimumSide, MinimumSide};
}

// Moves half a unit away from zero, then truncates: 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0.
int SteeringGaugeWidget::roundHalfAway(float x)
{
    return int(x >= 0.0f ? x + 0.5f : x - 0.5f);
}

void SteeringGaugeWidget::setValue(float value)
{
    const float v = std::clamp(value, -1.0f, 1.0f);
    // qFuzzyCompare's relative rule: a stored 0 equals only an exact 0.
    if (std::abs(m_value - v) * 100000.0f <= std::min(std::abs(m_value), std::abs(v)))
        return;
    m_value = v;
    update();
}

void SteeringGaugeWidget::setValue(float value, float degrees)
{
    // Only whole degrees are shown, so a change from 10.2 to 10.4 is dropped and the stored angle
    // stays 10.2. The first angle always gets in, even 0.
    if (!m_hasDegrees || roundHalfAway(degrees) != roundHalfAway(m_degrees)) {
        m_degrees = degrees;
        m_hasDegrees = true;
        update();
    }
    setValue(value);
}

int SteeringGaugeWidget::shownNumber() const
{
    // Until an angle has been given, full steering stands for 180 degrees and the fraction is cut
    // off: 0.5 shows 90.
    return m_hasDegrees ? roundHalfAway(m_degrees) : int(m_value * 180.0f);
}

int SteeringGaugeWidget::arcSpan() const
{
    if (std::abs(m_value) <= ArcThreshold)
        return 0;
    // Qt counts arcs counter-clockwise in sixteenths of a degree, hence the minus: 0.5 gives
    // -1440, a quarter turn clockwise.
    return int(-m_value * 180.0f * 16.0f);
}

void SteeringGaugeWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    const int side = std::min(width(), height());
    const qreal stroke = side * 8.0 / DesignSize;
    // The pen straddles the outline, half a stroke on each side, so the ring shrinks by a whole
    // stroke to stay inside: at side 140 it is 132 wide.
    const qreal ring = side - stroke;
    const QPointF centre = QRectF(rect()).center();
    const QRectF ringRect(centre.x() - ring / 2.0, centre.y() - ring / 2.0, ring, ring);

    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kivo::theme::hairline, stroke, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawEllipse(ringRect);

    if (const int span = arcSpan()) {
        p.setPen(QPen(kivo::theme::accent, stroke, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        // 1440 sixteenths are 90 degrees, the top of the ring.
        p.drawArc(ringRect, 1440, span);
    }

    QFont numberFont = kivo::uiFont(side * 30.0 / DesignSize, 600);
    numberFont.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(numberFont);
    p.setPen(kivo::theme::ink);
    const qreal line = QFontMetricsF(numberFont).height();
    // Starts 0.62 of a line above the centre, so the number sits slightly high and leaves room for
    // the caption below.
    const QRectF numberRect(0, centre.y() - 0.62 * line, width(), line);
    p.drawText(numberRect, Qt::AlignCenter, QString::number(shownNumber()) + QChar(0x00B0));

    p.setFont(kivo::uiFont(side * 12.0 / DesignSize, 400));
    p.setPen(kivo::theme::inkMuted);
    const QRectF captionRect(0, numberRect.bottom() - 2, width(), side * 0.14);
    p.drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, m_caption);
}

} // namespace velarc
