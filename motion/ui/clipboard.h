#pragma once

#include <QString>

namespace velarc {

// Puts the text on the application clipboard (clipboard mode).
void copyTextToClipboard(const QString &text);

} // namespace velarc
