#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

namespace velarc {

// Writes a whole file of the profiles folder, creating the folder when
// needed. The bytes go to a temporary file that replaces the old one only
// once complete, so a crash or a full disk never leaves half a file behind.
// Returns false when any step fails; the old file is then untouched.
bool writeJsonFile(const QString &path, const QByteArray &bytes);

// The last step of writeJsonFile: the rename that puts the finished file in
// place of the old one (QSaveFile::commit). A test seam, so that a failing
// rename can be shown; nullptr restores the real one.
using JsonFileCommit = bool (*)(QSaveFile &file);
void setJsonFileCommitForTesting(JsonFileCommit commit);

} // namespace velarc
