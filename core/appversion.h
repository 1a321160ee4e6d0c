#pragma once

#include <QString>

namespace velarc {

// The program's version as shown to users and sent in User-Agent headers.
QString applicationVersion();

} // namespace velarc
