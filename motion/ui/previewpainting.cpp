#include "motion/ui/previewpainting.h"

#include "kivoui/theme.h"

#include <QPainter>
#include <QWidget>

namespace velarc::previewpaint {

QString signedValue(double value, int decimals, const QString &unit)
{
    const QString sign = (value > 0 && value >= 0.05) ? QStringLiteral("+") : QString();
    return sign + QString::number(value, 'f', decimals) + unit;
}

void background(QPainter &p, const QWidget *w)
{
    // The corners take the dialog card's colour, so the widget paints all
    // of itself and a repaint never has to repaint the dialog beneath.
    p.fillRect(w->rect(), kivo::theme::surface);
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::surface2);
    p.drawRoundedRect(QRectF(w->rect().adjusted(0, 0, -1, -1)), 10, 10);
}

void caption(QPainter &p, const QWidget *w, const QString &title, const QString &value)
{
    const QRect box = w->rect().adjusted(10, 8, -10, 0);
    p.setPen(kivo::theme::inkSecondary);
    p.setFont(kivo::uiFont(12, 500));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, title);
    p.setPen(kivo::theme::ink);
    p.setFont(kivo::monoFont(12.5, 400));
    p.drawText(box, Qt::AlignRight | Qt::AlignTop, value);
}

} // namespace velarc::previewpaint
