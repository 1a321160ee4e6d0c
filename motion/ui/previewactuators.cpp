/*
 * Paints four vertical bars from actuator values between -1 and 1. The setters store the values
 * and the live flag without asking for a repaint, so a change shows at the next paint. paintEvent
 * reads both and takes the bar height and the printed percentage from the same fillFraction
 * result.
 */
#include "motion/ui/previewactuators.h"

#include "kivoui/theme.h"
#include "motion/ui/previewpainting.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace velarc {

PreviewActuators::PreviewActuators(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(150, 130);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

double PreviewActuators::fillFraction(float value)
{
    // Maps -1 to 0, 0 to 0.5 and 1 to 1. Input beyond that range sticks at the ends, so the fill
    // stays inside its track.
    return (std::clamp(double(value), -1.0, 1.0) + 1.0) / 2.0;
}

void PreviewActuators::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    previewpaint::background(p, this);
    previewpaint::caption(p, this, tr("Actuators"), QStringLiteral("%"));

    static const char *const names[4] = {"FL", "FR", "RL", "RR"};
    const QRect r = rect();
    const double top = r.top() + 48;
    const double b = r.bottom() - 22;
    const double g = std::max(0.0, b - top);
    const double w = (width() - 20) / 4.0;
    for (int i = 0; i < 4; ++i) {
        const double x = r.left() + 10 + (i + 0.5) * w;
        const float value = m_values[size_t(i)];
        p.setPen(Qt::NoPen);
        p.setBrush(kivo::theme::hairline);
        p.drawRoundedRect(QRectF(x - 6, top, 12, g), 6, 6);
        const double f = fillFraction(value);
        QColor fill = kivo::theme::inkDisabled;
        if (m_live)
            fill = std::abs(value) > NearEndStop ? kivo::theme::danger : kivo::theme::accent;
        p.setBrush(fill);
        // Grows upward from the bottom edge: a value of -0.5 gives f = 0.25, a quarter of the
        // track and the number 25.
        p.drawRoundedRect(QRectF(x - 6, b - f * g, 12, f * g), 6, 6);
        p.setPen(kivo::theme::inkSecondary);
        p.setFont(kivo::uiFont(11, 500));
        p.drawText(QRectF(x - 20, b + 2, 40, 16), Qt::AlignCenter, QString::fromLatin1(names[i]));
        p.setPen(kivo::theme::ink);
        p.setFont(kivo::monoFont(11, 400));
        p.drawText(QRectF(x - 20, top - 16, 40, 14), Qt::AlignCenter, QString::number(std::lround(f * 100)));
    }
}

} // namespace velarc
