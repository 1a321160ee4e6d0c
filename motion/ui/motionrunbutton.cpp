/*
 * Paints a translucent accent bar over a normal push button, as wide as the last progress value
 * set.
 */
#include "motion/ui/motionrunbutton.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace velarc {

MotionRunButton::MotionRunButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
}

void MotionRunButton::setProgress(double progress)
{
    m_progress = progress;
    update();
}

void MotionRunButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (m_progress <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = kivo::theme::accent;
    fill.setAlphaF(0.35f);
    p.setBrush(fill);
    QPainterPath clip;
    // The rounded clip trims the bar's square corners. Progress above 1 is capped at full width:
    // 1.5 on 200 pixels still fills 200.
    clip.addRoundedRect(QRectF(rect()), 12, 12);
    p.setClipPath(clip);
    p.drawRect(QRectF(0, 0, std::min(m_progress, 1.0) * width(), height()));
}

} // namespace velarc
