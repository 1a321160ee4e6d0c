#include "kivoui/dimoverlay.h"

#include "kivoui/theme.h"

#include <QEvent>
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

bool DimOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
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
