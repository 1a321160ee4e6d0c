#pragma once

#include <QString>

namespace velarc {

// The program's version as shown to users and sent in User-Agent headers.
QString applicationVersion();

// What the program was built for and when, both fixed at build time:
// "Windows" or "Linux"; month abbreviation, day, year and time, e.g.
// "Nov 10 2026 18:41:47".
QString buildPlatformName();
QString buildDateText();

} // namespace velarc
