#include "kivoui/dimoverlay.h"

#include "kivoui/theme.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>

namespace kivo {

DimOverlay::DimOverlay(QWidget *window)
    : QWidget(window)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DimOverlay::setOpacity(double opacity)
{
    m_opacity = opacity;
    update();
}

bool DimOverlay::freezeBehind()
{
    QWidget *window = parentWidget();
    QBackingStore *store = window ? window->backingStore() : nullptr;
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    // The raster backing store holds what the window shows now; a copy is
    // a memory copy, where rendering the window again would cost a repaint.
    if (!device || device->devType() != QInternal::Image)
        return false;
    const QImage *shown = static_cast<const QImage *>(device);
    const qreal ratio = window->devicePixelRatioF();
    if (shown->size() != (QSizeF(window->size()) * ratio).toSize())
        return false;
    m_still = shown->copy();
    m_still.setDevicePixelRatio(ratio);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    update();
    return true;
}

void DimOverlay::thaw()
{
    if (m_still.isNull())
        return;
    m_still = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
}

bool DimOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        // The picture no longer matches the window.
        thaw();
        setGeometry(parentWidget()->rect());
    }
    return false;
}

void DimOverlay::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    if (!m_still.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(event->rect(), m_still, QRectF(QPointF(event->rect().topLeft()) * m_still.devicePixelRatio(),
                                                   QSizeF(event->rect().size()) * m_still.devicePixelRatio()));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    QColor dim = theme::shadow;
    dim.setAlphaF(float((isDarkTheme() ? 0.5 : 0.28) * m_opacity));
    p.fillRect(rect(), dim);
}

} // namespace kivo
