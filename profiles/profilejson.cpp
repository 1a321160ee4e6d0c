// Writing the files of the profiles folder. The records' JSON forms live
// beside the records (core/*.cpp, escpreset.cpp, userpreset.cpp).

#include "profiles/profilejson.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace velarc {

namespace {

bool realCommit(QSaveFile &file)
{
    return file.commit();
}

JsonFileCommit s_commit = realCommit;

bool syncToDisk(QFileDevice &file)
{
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    Q_UNUSED(file);
    return true;
#endif
}

} // namespace

bool writeJsonFile(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile::commit() does not notice a failure of the final buffer flush
    // or of the sync to disk, so flush and sync here and check both.
    if (file.write(bytes) != bytes.size() || !file.flush() || !syncToDisk(file)) {
        file.cancelWriting();
        return false;
    }
    return s_commit(file);
}

void setJsonFileCommitForTesting(JsonFileCommit commit)
{
    s_commit = commit ? commit : realCommit;
}

} // namespace velarc
