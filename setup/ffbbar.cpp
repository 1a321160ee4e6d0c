#include "setup/ffbbar.h"

#include "kivoui/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

FfbBar::FfbBar(QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(MinimumHeight);
}

void FfbBar::setLevel(float level)
{
    // Not a number would paint nothing sensible: it reads as no force.
    const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, -1.0f, 1.0f);
    if (clamped == m_level)
        return;
    m_level = clamped;
    update();
}

void FfbBar::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Track, fill and mark take the theme's hairline, ink and disabled ink
    // (#EEF1F5, #0F1720 and #A7B0BC in the light theme).
    const double h = std::min<double>(TrackHeight, height());
    const QRectF track(0.0, (height() - h) / 2.0, width(), h);
    p.setBrush(kivo::theme::hairline);
    p.drawRoundedRect(track, h / 2.0, h / 2.0);

    const double centre = track.center().x();
    const double w = track.width() * 0.5 * std::abs(m_level);
    if (w > 0.5) {
        const QRectF fill = m_level > 0.0f ? QRectF(centre, track.top(), w, h) : QRectF(centre - w, track.top(), w, h);
        p.setBrush(kivo::theme::ink);
        p.drawRoundedRect(fill, h / 2.0, h / 2.0);
    }

    const double x = std::round(centre) + 0.5;
    p.setPen(QPen(kivo::theme::inkDisabled, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x, track.top() - 2.0), QPointF(x, track.bottom() + 2.0));
}

} // namespace velarc
