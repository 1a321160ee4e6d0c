/*
 * Wraps a base style and overrides one hint: icons on dialog buttons are answered with 0, and
 * other hints go to the proxied style.
 */
#include "kivoui/kivostyle.h"

#include <QStyleFactory>

namespace kivo {

KivoStyle::KivoStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int KivoStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                         QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace kivo
