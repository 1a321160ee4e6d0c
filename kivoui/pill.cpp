/*
 * Sizes, paints and animates a pill in two variants that share the dot and its pulse. The
 * horizontal offsets in sizeHint, dotCentre and paintEvent describe the same layout, so a change
 * to one has to be made in the others. Setters that affect the size call updateGeometry as well as
 * update. The pulse is controlled from updateAnimation alone, which setPulsing and the show and
 * hide events call.
 */
#include "kivoui/pill.h"

#include "kivoui/kithelpers.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace kivo {

Pill::Pill(QWidget *parent, Variant variant)
    : QWidget(parent)
    , m_variant(variant)
    , m_height(variant == Status ? 34 : 28)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The size hint is measured from the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void Pill::setLabelValue(const QString &label, const QString &value)
{
    if (label == m_label && value == m_value)
        return;
    m_label = label;
    m_value = value;
    updateGeometry();
    update();
}

void Pill::setTone(Tone tone)
{
    if (tone == m_tone)
        return;
    m_tone = tone;
    // The tone changes colours only, so the layout is left alone.
    update();
}

void Pill::setDotVisible(bool visible)
{
    m_dotVisible = visible;
    updateGeometry();
    update();
}

void Pill::setHeight(int px)
{
    m_height = px;
    updateGeometry();
    update();
}

void Pill::setClickable(bool clickable)
{
    m_clickable = clickable;
    setAttribute(Qt::WA_Hover, clickable);
    setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Pill::setPulsing(bool pulsing)
{
    if (pulsing == m_pulsing)
        return;
    m_pulsing = pulsing;
    updateAnimation();
    update();
}

void Pill::setPulsePeriod(int ms)
{
    m_pulsePeriod = ms;
    // Before the first pulse there is no animation, and the stored period is used when one is
    // made.
    if (m_animation)
        m_animation->setDuration(ms);
}

// Brings the animation in line with the pulsing flag, visibility and the global setting. It is
// made on first need and reused, so a pill that never pulses has none, and calling this again
// while it runs does not restart it.
void Pill::updateAnimation()
{
    const bool active = m_pulsing && isVisible() && animationsEnabled();
    if (active && !m_animation) {
        m_animation = loopingAnimation(this, m_pulsePeriod);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // The sine is 0 at v = 0 and v = 1, so the loop closes without a jump; at v = 0.5 the
            // opacity falls to 0.35.
            m_dotOpacity = 1.0 - std::sin(v.toDouble() * M_PI) * 0.65;
            // Only the dot fades: the rest of the pill, and what lies
            // beneath it, stay as they are.
            update(dotRect());
        });
    }
    if (!m_animation)
        return;
    if (!active) {
        m_animation->stop();
        // Without the reset the dot would stay at whatever opacity the last frame left.
        m_dotOpacity = 1.0;
    } else if (m_animation->state() != QAbstractAnimation::Running) {
        m_animation->start();
    }
}

QPointF Pill::dotCentre() const
{
    // Each centre is the left inset plus the dot's radius: 14 + 3.5 for Status, and 11 + 3 or 9 +
    // 3 for a Tag.
    const double x = m_variant == Status ? 17.5 : (m_height <= 24 ? 9 : 11) + 3;
    return {x, height() / 2.0};
}

double Pill::dotRadius() const
{
    return m_variant == Status ? 3.5 : 3.0;
}

QRect Pill::dotRect() const
{
    // The extra pixel takes in the antialiased edge. A Status pill 34 px high gives columns 13 to
    // 21 and rows 12 to 21.
    const double r = dotRadius() + 1.0;
    const QPointF c = dotCentre();
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r).toAlignedRect();
}

QFont Pill::tagFont() const
{
    return m_height <= 24 ? uiFont(12, 500) : uiFont(12.5, 500);
}

QSize Pill::sizeHint() const
{
    if (m_variant == Status) {
        const QFontMetricsF labelFm(uiFont(13, 400));
        // The 29 is a 14 px inset plus 15 px for the dot. With a dot, a label of 50 px and a value
        // of 30 px, the width is 50 + 29 + 30 + 6 + 14 = 129.
        double w = labelFm.horizontalAdvance(m_label) + (m_dotVisible ? 29 : 14);
        if (!m_value.isEmpty())
            w += QFontMetricsF(uiFont(13, 500)).horizontalAdvance(m_value) + 6;
        w += 14;
        return QSize(int(std::ceil(w)), m_height);
    }
    // 35 is 11 + 13 + 11 and 31 is 9 + 13 + 9: inset, dot, inset. A hidden dot gives its 13 px
    // back.
    double w = QFontMetricsF(tagFont()).horizontalAdvance(m_text) + (m_height > 24 ? 35 : 31);
    if (!m_dotVisible)
        w -= 13;
    return QSize(int(std::ceil(w)), m_height);
}

QSize Pill::minimumSizeHint() const
{
    // Equal to the hint, so that a layout does not squeeze the pill and cut its text.
    return sizeHint();
}

void Pill::mouseReleaseEvent(QMouseEvent *event)
{
    // The position test lets the user cancel a click by dragging off the pill before letting go.
    if (m_clickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Pill::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void Pill::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void Pill::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = r.height() / 2;

    if (m_variant == Status) {
        const bool hot = m_clickable && m_hovered;
        QColor fill = theme::surface;
        fill.setAlphaF(hot ? 1.0f : 0.8f);
        p.setPen(QPen(hot ? theme::borderStrong : theme::border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, radius, radius);

        double x = 14;
        if (m_dotVisible) {
            QColor dot = toneSolid(m_tone);
            dot.setAlphaF(float(m_dotOpacity));
            p.setPen(Qt::NoPen);
            p.setBrush(dot);
            p.drawEllipse(dotCentre(), dotRadius(), dotRadius());
            x = 29;
        }
        // A repaint of the dot alone lays out no text.
        if (event->rect().right() + 2 < x)
            return;
        const QFont labelFont = uiFont(13, 400);
        const double labelAdvance = QFontMetricsF(labelFont).horizontalAdvance(m_label);
        p.setFont(labelFont);
        p.setPen(theme::inkSecondary);
        p.drawText(QRectF(x, 0, labelAdvance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_label);
        if (!m_value.isEmpty()) {
            const double left = x + labelAdvance + 6;
            p.setFont(uiFont(13, 500));
            p.setPen(theme::ink);
            p.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter, m_value);
        }
        return;
    }

    p.setPen(Qt::NoPen);
    p.setBrush(toneBackground(m_tone));
    p.drawRoundedRect(r, radius, radius);

    // The Tag's dot takes the text colour, whereas a Status pill's dot takes the solid tone.
    const QColor textColour = toneText(m_tone);
    double x = m_height <= 24 ? 9 : 11;
    if (m_dotVisible) {
        QColor dot = textColour;
        dot.setAlphaF(float(m_dotOpacity));
        p.setBrush(dot);
        p.drawEllipse(dotCentre(), dotRadius(), dotRadius());
        x += 13;
    }
    // A dot repaint in a Tag 28 px high ends at column 17, and 17 + 2 is below the text start of
    // 24, so it stops here.
    if (event->rect().right() + 2 < x)
        return;
    p.setFont(tagFont());
    p.setPen(textColour);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void Pill::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateAnimation();
}

void Pill::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // After a call to hide(), isVisible() is already false here, so the animation stops; a later
    // show starts it again if the pulsing flag is still set.
    updateAnimation();
}

} // namespace kivo
