/*
 * Paints a sidebar item by hand: first the background, then the glyph, then the label. Enter and
 * leave events keep the hover flag and schedule a repaint, while the text itself is held by
 * QAbstractButton. The badge is a separate child widget, created hidden, which resizeEvent keeps
 * near the right edge.
 */
#include "kivoui/navbutton.h"

#include "kivoui/dot.h"
#include "kivoui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kivo {

// The badge type is written kivo::Dot because the enumerator Dot hides the class name in this
// scope.
NavButton::NavButton(const QString &text, Icon glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
    , m_badge(new kivo::Dot(this, 6))
{
    setText(text);
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_badge->setColor(theme::success);
    m_badge->setProperty("on", false);
    m_badge->hide();
}

QSize NavButton::sizeHint() const
{
    return QSize(200, 40);
}

void NavButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void NavButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // In an item of 200 by 40 the badge's top left corner lands at (182, 17).
    m_badge->move(width() - 18, (height() - 6) / 2);
}

void NavButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double cy = r.height() / 2.0;

    // Only the Info glyph gets a solid plate when active. An active item with another glyph gets
    // neither the plate nor the hover wash.
    if (m_active && m_glyph == Info) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::primary);
        p.drawRoundedRect(r, 10, 10);
    } else if (m_hovered && !m_active) {
        QColor wash = theme::primary;
        wash.setAlphaF(0.04f);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(r, 10, 10);
    }

    p.setBrush(Qt::NoBrush);
    double labelX = 40;
    switch (m_glyph) {
    case Info: {
        const QColor colour = m_active ? theme::tooltipText : theme::inkMuted;
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::SquareCap));
        p.drawEllipse(QPointF(20, cy), 7.25, 7.25);
        p.setFont(uiFont(10, 700));
        p.drawText(QRectF(12, cy - 8, 16, 16), Qt::AlignCenter, QStringLiteral("i"));
        break;
    }
    case Moon: {
        p.setPen(QPen(theme::inkMuted, 1.5, Qt::SolidLine, Qt::RoundCap));
        QPainterPath disc;
        disc.addEllipse(QPointF(20, cy), 7, 7);
        QPainterPath bite;
        bite.addEllipse(QPointF(24, cy - 3.5), 6, 6);
        // Cutting a smaller circle, shifted up and to the right, out of the disc leaves a
        // crescent.
        p.drawPath(disc.subtracted(bite));
        break;
    }
    case Sun: {
        p.setPen(QPen(theme::inkMuted, 1.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(20, cy);
        p.drawEllipse(c, 3.5, 3.5);
        for (int k = 0; k < 8; ++k) {
            // Eight rays, an eighth of a turn apart, start clear of the circle. For k = 2 the
            // direction is (0, 1), so that ray runs straight down from cy + 5.8 to cy + 7.8.
            const double a = k * M_PI / 4.0;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(c + dir * 5.8, c + dir * 7.8);
        }
        break;
    }
    case Dot:
    default: {
        const QColor colour = m_active ? theme::accent : QColor(0xC3, 0xCA, 0xD4);
        p.setPen(QPen(colour, 1.5, Qt::SolidLine, Qt::SquareCap));
        p.drawEllipse(QPointF(16, cy), 3.25, 3.25);
        labelX = 32;
        break;
    }
    }

    if (m_collapsed)
        return;
    p.setFont(uiFont(14, 500));
    p.setPen(m_active ? theme::tooltipText : theme::inkHover);
    // The 24 px kept free on the right hold the label off the badge: at width 200 with labelX 40
    // the text box ends at 176, and the badge starts at 182.
    p.drawText(QRectF(labelX, 0, r.width() - labelX - 24, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace kivo
