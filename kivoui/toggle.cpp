/*
 * Draws a switch and slides its knob when the checked state changes. checkStateSet() and
 * nextCheckState() both end in animateKnob(), which takes m_knob towards 0 (off) or 1 (on), and
 * paintEvent() derives the knob's place and the track's colour from it.
 */
#include "kivoui/toggle.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace kivo {

Toggle::Toggle(QWidget *parent)
    : QAbstractButton(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(kitEasing());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_knob = v.toDouble();
        update();
    });
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(34, 20);
}

QSize Toggle::sizeHint() const
{
    return QSize(34, 20);
}

void Toggle::checkStateSet()
{
    QAbstractButton::checkStateSet();
    animateKnob();
}

void Toggle::nextCheckState()
{
    // The base call comes first so that isChecked() already gives the new state. QAbstractButton
    // holds back checkStateSet() during a click, so the slide must be started here too.
    QAbstractButton::nextCheckState();
    animateKnob();
}

void Toggle::animateKnob()
{
    const double target = isChecked() ? 1.0 : 0.0;
    m_animation->stop();
    m_animation->setDuration(motionDuration(kKnobMs));
    if (m_animation->duration() == 0 || !isVisible()) {
        m_knob = target;
        update();
        return;
    }
    // Starting from m_knob keeps a reversal smooth: switched off at 0.6, the knob runs from 0.6 to
    // 0.
    m_animation->setStartValue(m_knob);
    m_animation->setEndValue(target);
    m_animation->start();
}

void Toggle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor off = theme::toggleOff;
    const QColor on = theme::toggleOn;
    auto mix = [this](int a, int b) { return int(a + (b - a) * m_knob); };
    QColor track(mix(off.red(), on.red()), mix(off.green(), on.green()), mix(off.blue(), on.blue()));
    if (!isEnabled())
        track.setAlphaF(0.45f);
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(0, 0, 34, 20), 10, 10);

    QColor knobShadow = theme::shadow;
    knobShadow.setAlphaF(0.18f);
    p.setBrush(knobShadow);
    // The left edge runs from 2 to 16, where the right edge is at 32, again 2 px from the border.
    p.drawEllipse(QRectF(2 + 14 * m_knob, 2.6, 16, 16));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(2 + 14 * m_knob, 2, 16, 16));
}

} // namespace kivo
