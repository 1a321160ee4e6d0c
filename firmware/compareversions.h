#pragma once

#include <QString>

namespace velarc {

// Compares two dotted version texts number by number: -1, 0 or 1 as a is
// older than, equal to or newer than b. Parts that are missing or not whole
// decimal numbers count as 0.
int compareVersions(const QString &a, const QString &b);

} // namespace velarc
