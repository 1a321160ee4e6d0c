/*
 * Paints a row of equal segments with a raised plate under the selected one. The selection lives
 * in m_current, while m_selectionX holds the plate's painted left edge, which trails behind during
 * a slide. A mouse press goes through segmentAt and the enabled checks to setCurrentIndex, which
 * starts the slide or jumps and then signals a change. Whatever alters the segment geometry has to
 * stop the slide and set m_selectionX anew, as setItems and resizeEvent do.
 */
#include "kivoui/segmented.h"

#include "kivoui/softshadow.h"
#include "kivoui/theme.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

QColor shadowAlpha(double alpha)
{
    QColor c = theme::shadow;
    c.setAlphaF(float(alpha));
    return c;
}

QString titleOf(const QString &item)
{
    // Only the first newline splits, so any later ones stay in the subtitle; an item without one
    // is all title.
    const qsizetype nl = item.indexOf(QLatin1Char('\n'));
    return nl < 0 ? item : item.left(nl);
}

QString subtitleOf(const QString &item)
{
    const qsizetype nl = item.indexOf(QLatin1Char('\n'));
    return nl < 0 ? QString() : item.mid(nl + 1);
}

} // namespace

Segmented::Segmented(const QStringList &items, QWidget *parent)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setEasingCurve(kitEasing());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_selectionX = v.toDouble();
        update();
    });
    m_items = items;
    m_enabled = QList<bool>(items.size(), true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_MouseTracking);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Needs m_items to be set already, since the segment width depends on their number.
    m_selectionX = segmentRect(m_current).left();
}

double Segmented::segmentWidth() const
{
    // The 8 px are the 4 px margins on both sides: width 308 with 3 items gives 100 each. The
    // lower bound of 1 avoids a division by zero when there are no items.
    return (width() - 8.0) / std::max<qsizetype>(1, m_items.size());
}

QRectF Segmented::segmentRect(int index) const
{
    const double w = segmentWidth();
    return QRectF(4 + index * w, 4, w, height() - 8.0);
}

int Segmented::segmentAt(const QPointF &point) const
{
    for (int i = 0; i < count(); ++i) {
        // QRectF counts its edges as inside, so a point on a shared edge goes to the left segment.
        if (segmentRect(i).contains(point))
            return i;
    }
    return -1;
}

bool Segmented::isItemEnabled(int index) const
{
    // The range check lets callers pass -1 for no segment, as paintEvent does with m_hover.
    return index >= 0 && index < m_enabled.size() && m_enabled.at(index);
}

void Segmented::setItems(const QStringList &items)
{
    m_items = items;
    // New items all start enabled, so earlier setItemEnabled calls have to be repeated. If the old
    // index no longer fits, the selection falls back to 0 without a signal.
    m_enabled = QList<bool>(items.size(), true);
    if (m_current >= m_items.size())
        m_current = 0;
    m_animation->stop();
    m_selectionX = segmentRect(m_current).left();
    updateGeometry();
    update();
}

void Segmented::setCurrentIndex(int index, bool animate)
{
    if (index < 0 || index >= count())
        return;
    const int old = m_current;
    m_current = index;
    const double target = segmentRect(index).left();
    m_animation->stop();
    if (animate && isVisible() && animationsEnabled()) {
        m_animation->setDuration(kSlideMs);
        // Starting from where the plate is now, and not from the old segment, keeps it from
        // jumping when a slide is interrupted.
        m_animation->setStartValue(m_selectionX);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        m_selectionX = target;
        update();
    }
    // Sent after m_current is updated and only for a real change, though choosing the same index
    // still settles the plate.
    if (index != old)
        emit currentIndexChanged(index);
}

void Segmented::setItemEnabled(int index, bool enabled)
{
    if (index < 0 || index >= m_enabled.size())
        return;
    m_enabled[index] = enabled;
    update();
}

QSize Segmented::sizeHint() const
{
    const QFontMetricsF fm(uiFont(14, 600));
    double w = 8;
    bool twoLines = false;
    for (const QString &item : m_items) {
        // Each title gets 32 px of padding: titles of 40 and 60 px give 8 + 72 + 92 = 172.
        // Subtitles do not count towards the width.
        w += fm.horizontalAdvance(titleOf(item)) + 32;
        twoLines = twoLines || item.contains(QLatin1Char('\n'));
    }
    return QSize(int(std::ceil(w)), twoLines ? 60 : 52);
}

QSize Segmented::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), 240), hint.height());
}

void Segmented::mousePressEvent(QMouseEvent *event)
{
    const int i = segmentAt(event->position());
    // Disabled items are refused here for the mouse only; setCurrentIndex itself does not check
    // the flag.
    if (i < 0 || !isEnabled() || !isItemEnabled(i))
        return;
    setCurrentIndex(i, true);
}

void Segmented::mouseMoveEvent(QMouseEvent *event)
{
    const int i = segmentAt(event->position());
    // Moves within one segment cause no repaint.
    if (i != m_hover) {
        m_hover = i;
        update();
    }
}

void Segmented::leaveEvent(QEvent *event)
{
    m_hover = -1;
    update();
    QWidget::leaveEvent(event);
}

void Segmented::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A running slide aims at a position computed for the old width, so it is dropped and the
    // plate snaps to its segment.
    m_animation->stop();
    m_selectionX = segmentRect(m_current).left();
}

void Segmented::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::background);
    p.drawRoundedRect(QRectF(rect()), 14, 14);

    // A hovered segment gets a faint plate of its own, a shade off the
    // track, so the hover reads at a glance and not only in the text.
    if (m_hover != m_current && isEnabled() && isItemEnabled(m_hover)) {
        QColor hoverPlate = theme::borderHover;
        hoverPlate.setAlphaF(float(kHoverPlateAlpha));
        p.setBrush(hoverPlate);
        p.drawRoundedRect(segmentRect(m_hover), 11, 11);
    }

    if (!m_items.isEmpty()) {
        QRectF plate = segmentRect(m_current);
        // The plate takes its size from the current segment but its position from the slide. It is
        // painted before the labels so that they stay on top.
        plate.moveLeft(m_selectionX);
        if (isEnabled()) {
            drawSoftShadow(p, plate, 11, 1, 2, 0, shadowAlpha(0.08));
            drawSoftShadow(p, plate, 11, 6, 14, -6, shadowAlpha(0.20));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(isDarkTheme() ? theme::borderStrong : theme::raised);
        p.drawRoundedRect(plate, 11, 11);
    }

    for (int i = 0; i < count(); ++i) {
        const QRectF r = segmentRect(i);
        const bool usable = isEnabled() && isItemEnabled(i);
        QColor colour = theme::inkSecondary;
        if (i == m_current)
            colour = theme::ink;
        else if (i == m_hover && usable)
            colour = theme::inkHover;
        // Tested last, so a disabled item looks disabled even when it is the current one.
        if (!usable)
            colour = theme::inkDisabled;
        const QString title = titleOf(m_items.at(i));
        const QString subtitle = subtitleOf(m_items.at(i));
        p.setPen(colour);
        if (subtitle.isEmpty()) {
            p.setFont(uiFont(14, 600));
            p.drawText(r, Qt::AlignCenter, title);
        } else {
            const double cy = r.center().y();
            p.setFont(uiFont(14.5, 600));
            // At height 60 the segment spans 4..56 with cy = 30: the title sits at the bottom of
            // 4..32 and the subtitle at the top of 33..56, which keeps the two lines close
            // together.
            p.drawText(QRectF(r.left(), r.top(), r.width(), cy - r.top() + 2), Qt::AlignHCenter | Qt::AlignBottom,
                       title);
            p.setFont(uiFont(12, 400));
            p.setPen(usable ? theme::inkMuted : theme::inkDisabled);
            p.drawText(QRectF(r.left(), cy + 3, r.width(), r.bottom() - cy - 3), Qt::AlignHCenter | Qt::AlignTop,
                       subtitle);
        }
    }
}

} // namespace kivo
