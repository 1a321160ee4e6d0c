#pragma once

#include <QString>

namespace velarc {

// A SoC release version goes out inside the command "SOC_UPDATE_AUTO:" +
// version + "\n": one holding a line break or any other control character
// (below U+0020, or U+007F) would send more than that one command.
bool isSendableSocVersion(const QString &version);

} // namespace velarc
