#include "kivoui/styleremapper.h"

#include "kivoui/theme.h"

#include <QEvent>
#include <QWidget>

namespace kivo {

StyleRemapper::StyleRemapper(QObject *parent)
    : QObject(parent)
{
}

bool StyleRemapper::eventFilter(QObject *watched, QEvent *event)
{
    // A sheet changed again before the widget's first polish raises no
    // StyleChange, so the first polish is looked at as well.
    const QEvent::Type type = event->type();
    if ((type != QEvent::StyleChange && type != QEvent::Polish) || m_busy || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    const QString sheet = widget->styleSheet();
    if (sheet.isEmpty())
        return false;
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property("kivoKeepColors").toBool())
            return false;
        // A dialog opened over a keep-colours window sits on the theme's
        // own card: it is recoloured like any other.
        if (w->isWindow())
            break;
    }
    const QString remapped = remapStyleSheet(sheet);
    if (remapped == sheet)
        return false;
    // Setting the sheet raises a nested StyleChange; the flag lets it through.
    m_busy = true;
    widget->setStyleSheet(remapped);
    m_busy = false;
    return false;
}

} // namespace kivo
