#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSaveFile;

namespace velarc {

// Writes a whole file of the profiles folder, creating the folder when
// needed. The bytes go to a temporary file that replaces the old one only
// once complete, so a crash or a full disk never leaves half a file behind.
// Returns false when any step up to that rename fails; the old file is then
// untouched. The sync to disk follows on the sync thread (filesync.h), which
// calls onSyncFailure there should it fail.
bool writeJsonFile(const QString &path, const QByteArray &bytes, std::function<void()> onSyncFailure = {});

// The last step of writeJsonFile, the rename that puts the finished file in
// place of the old one, as a test seam: the function is asked first, with a
// QSaveFile naming the target (not opened), and false makes the rename fail
// as a real one would. nullptr restores the plain rename.
using JsonFileCommit = bool (*)(QSaveFile &file);
void setJsonFileCommitForTesting(JsonFileCommit commit);

} // namespace velarc
