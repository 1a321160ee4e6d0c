#include "kivoui/dimoverlay.h"

#include "kivoui/bandrepaint.h"
#include "kivoui/theme.h"

#include <QBackingStore>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace kivo {

namespace {

// The window as it was last shown.
class StillPicture : public QWidget
{
public:
    StillPicture(QWidget *window, QImage picture)
        : QWidget(window)
        , m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Shrunk, only what it uncovers below is repainted.
        setAttribute(Qt::WA_StaticContents);
        setGeometry(window->rect());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        copyPicture(p, m_picture, event->region());
    }

private:
    QImage m_picture;
};

// One band fewer at the bottom; false when nothing is left.
bool shrinkByBand(QWidget *widget)
{
    const int height = std::max(0, widget->height() - kRepaintBandRows);
    widget->resize(widget->width(), height);
    return height > 0;
}

} // namespace

DimOverlay::DimOverlay(QWidget *window)
    : QWidget(window)
    , m_bands(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The next band once the event loop has run what fell due meanwhile.
    m_bands->setSingleShot(true);
    m_bands->setInterval(0);
    connect(m_bands, &QTimer::timeout, this, &DimOverlay::nextBand);
}

DimOverlay::~DimOverlay()
{
    delete m_still.data();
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
    if (!device || device->devType() != QInternal::Image || m_dismissing)
        return false;
    const QImage *shown = static_cast<const QImage *>(device);
    const qreal ratio = window->devicePixelRatioF();
    if (shown->size() != (QSizeF(window->size()) * ratio).toSize())
        return false;
    QImage picture = shown->copy();
    picture.setDevicePixelRatio(ratio);
    dropStill();
    auto *still = new StillPicture(window, std::move(picture));
    still->stackUnder(this);
    still->show();
    m_still = still;
    update();
    return true;
}

void DimOverlay::thaw()
{
    if (!m_still || m_thawing)
        return;
    m_thawing = true;
    nextBand();
}

void DimOverlay::dismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    // Its content is the same everywhere: shrunk, only what it uncovers is
    // repainted.
    setAttribute(Qt::WA_StaticContents);
    nextBand();
}

void DimOverlay::dropStill()
{
    delete m_still.data();
    m_thawing = false;
}

void DimOverlay::nextBand()
{
    // The picture goes with the dim: what the dim leaves is live.
    if (m_still && (m_thawing || m_dismissing) && !shrinkByBand(m_still))
        dropStill();
    if (m_dismissing && !shrinkByBand(this)) {
        hide();
        deleteLater();
        return;
    }
    if (m_dismissing || m_thawing)
        m_bands->start();
}

bool DimOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        // The picture no longer matches the window, nor the bands its size.
        m_bands->stop();
        dropStill();
        setGeometry(parentWidget()->rect());
        if (m_dismissing) {
            hide();
            deleteLater();
        }
    }
    return false;
}

void DimOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor dim = theme::shadow;
    dim.setAlphaF(float((isDarkTheme() ? 0.5 : 0.28) * m_opacity));
    p.fillRect(rect(), dim);
}

} // namespace kivo
