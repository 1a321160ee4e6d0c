#pragma once

#include <QByteArray>
#include <QString>

namespace velarc {

// Writes a whole file of the profiles folder, creating the folder when
// needed. The bytes go to a temporary file that replaces the old one only
// once complete, so a crash or a full disk never leaves half a file behind.
// Returns false when any step fails; the old file is then untouched.
bool writeJsonFile(const QString &path, const QByteArray &bytes);

} // namespace velarc
