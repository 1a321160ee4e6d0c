#include "kivoui/motion.h"

#include <QSettings>

namespace kivo {

Motion::Motion()
{
    QSettings settings;
    m_reduced = settings.value(QStringLiteral("ui/reduceMotion"), false).toBool();
}

Motion *Motion::instance()
{
    // Lives until the process ends; never parented so no owner deletes it.
    static Motion *motion = new Motion;
    return motion;
}

void Motion::setReduced(bool reduced)
{
    if (reduced == m_reduced)
        return;
    m_reduced = reduced;
    QSettings settings;
    settings.setValue(QStringLiteral("ui/reduceMotion"), reduced);
    emit reducedChanged(reduced);
}

} // namespace kivo
