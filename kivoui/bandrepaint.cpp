/*
 * Keeps one pending region and cuts its top rows off in each pass, with a zero-interval
 * single-shot timer leading to the next pass until nothing is left.
 */
#include "kivoui/bandrepaint.h"

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace kivo {

BandRepaint::BandRepaint(QWidget *widget, int rows)
    : QObject(widget), m_widget(widget), m_rows(rows), m_timer(new QTimer(this))
{
    // The next band once the event loop has run what was due meanwhile.
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &BandRepaint::next);
}

void BandRepaint::add(const QRegion &region)
{
    m_pending += region;
    next();
}

void BandRepaint::next()
{
    if (m_pending.isEmpty())
        return;
    const QRect all = m_pending.boundingRect();
    // Measured from the top of what is pending: 300 rows at 144 a band go out as 144, 144 and 12.
    const QRegion band = m_pending & QRect(all.left(), all.top(), all.width(), m_rows);
    m_pending -= band;
    m_widget->update(band);
    if (!m_pending.isEmpty())
        m_timer->start();
}

void copyPicture(QPainter &p, const QImage &picture, const QRegion &region)
{
    const qreal dpr = picture.devicePixelRatio();
    for (const QRect &r : region) {
        p.setClipRect(r);
        // The source is in image pixels, the target in widget units: at a ratio of 2, x = 10 reads
        // from pixel 20.
        p.drawImage(QRectF(r), picture, QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr));
    }
}

} // namespace kivo
