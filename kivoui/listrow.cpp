/*
 * Paints a whole list row by hand on top of QAbstractButton, which supplies the title text, the
 * pressed state and the clicked signal. The setters and the enter and leave events store a value
 * and ask for a repaint. paintEvent then works from the right edge inwards, so that the room taken
 * by the chevron and the trailing text limits the width of the title and subtitle.
 */
#include "kivoui/listrow.h"

#include "kivoui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kivo {

ListRow::ListRow(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ListRow::setSubtitle(const QString &subtitle)
{
    m_subtitle = subtitle;
    // sizeHint() grows from 44 to 56 with a subtitle, and the fixed vertical policy takes it as
    // the height, so the layout must ask again.
    updateGeometry();
    update();
}

void ListRow::setTrailingText(const QString &text)
{
    m_trailing = text;
    update();
}

QSize ListRow::sizeHint() const
{
    return QSize(200, m_subtitle.isEmpty() ? 44 : 56);
}

void ListRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ListRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ListRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const bool enabled = isEnabled();
    const QColor textColour = enabled ? theme::ink : theme::inkDisabled;

    // A disabled row gets no highlight even under the pointer; pressed wins over hovered in the
    // choice of colour.
    if (enabled && (m_hovered || isDown())) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? theme::hairline : theme::background);
        p.drawRoundedRect(r, 10, 10);
    }

    double x = r.right() - 12;
    const double cy = r.center().y();
    QPainterPath chevron;
    chevron.moveTo(x - 4, cy - 4.5);
    chevron.lineTo(x, cy);
    chevron.lineTo(x - 4, cy + 4.5);
    p.setPen(QPen(enabled ? theme::inkMuted : theme::inkDisabled, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    x -= 16;

    // The title and the subtitle end a gap before the trailing text, so a
    // long subtitle is elided rather than run under the value.
    constexpr double kTextLeft = 12;
    constexpr double kTrailingGap = 12;
    double textRight = r.right() - 40;
    if (!m_trailing.isEmpty()) {
        const QFont trailingFont = monoFont(12, 400);
        p.setFont(trailingFont);
        p.setPen(theme::inkMuted);
        p.drawText(QRectF(r.left(), 0, x - r.left(), height()), Qt::AlignRight | Qt::AlignVCenter, m_trailing);
        // In a row 200 wide the chevron tip is at 188 and x is now 172; a value 50 wide gives 172
        // - 50 - 12 = 110, which leaves 98 for the title.
        textRight = std::min(textRight, x - QFontMetricsF(trailingFont).horizontalAdvance(m_trailing) - kTrailingGap);
    }
    const double textWidth = std::max(0.0, textRight - kTextLeft);

    const QFont titleFont = uiFont(14, 500);
    p.setFont(titleFont);
    p.setPen(textColour);
    const QString title = QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, int(textWidth));
    if (m_subtitle.isEmpty()) {
        p.drawText(QRectF(kTextLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        return;
    }
    // At height 56 the title sits on the bottom of a box ending at 29, and the subtitle starts at
    // 31.
    p.drawText(QRectF(kTextLeft, 0, textWidth, height() / 2.0 + 1), Qt::AlignLeft | Qt::AlignBottom, title);
    const QFont subFont = uiFont(12.5, 400);
    p.setFont(subFont);
    p.setPen(theme::inkMuted);
    const QString elided = QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, int(textWidth));
    p.drawText(QRectF(kTextLeft, height() / 2.0 + 3, textWidth, height() / 2.0), Qt::AlignLeft | Qt::AlignTop, elided);
}

} // namespace kivo
