#pragma once

#include <QCoreApplication>
#include <QString>

namespace velarc {

// The user-facing texts of the controller's duties keep the controller's
// translation context, as the controller says them.
inline QString controllerText(const char *sourceText)
{
    return QCoreApplication::translate("velarc::VelarcController", sourceText);
}

} // namespace velarc
