// Writing the files of the profiles folder. The records' JSON forms live
// beside the records (core/*.cpp, escpreset.cpp, userpreset.cpp).

#include "profiles/profilejson.h"

#include "profiles/filesync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <utility>

namespace velarc {

namespace {

JsonFileCommit s_commit = nullptr;

#ifdef Q_OS_UNIX

// A descriptor that closes itself unless released.
class Fd
{
public:
    Fd() = default;
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// Like QSaveFile: a symbolic link keeps pointing at the file, which is the
// one replaced.
QString targetOf(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

#endif

} // namespace

#ifdef Q_OS_UNIX

// Everything here is cheap on a busy disk but the sync to disk: that goes to
// the sync thread. Until it has run, a crash of the program still leaves the
// old or the new file whole (the rename is atomic), and so does a power cut
// on ext4 in its default mode, which writes a file's data out before a
// rename over an older file is committed (auto_da_alloc).
bool writeJsonFile(const QString &path, const QByteArray &bytes, std::function<void()> onSyncFailure)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QString targetPath = targetOf(path);
    const QByteArray target = QFile::encodeName(targetPath);
    // Beside the file, short whatever the file's name (which may be as long
    // as a name can be), and never ending in ".json": a temporary that a
    // crash leaves behind is not read as a profile.
    const QByteArray tempStem = QFile::encodeName(QFileInfo(targetPath).absolutePath()) + "/.save-";
    QByteArray temp;
    Fd out;
    for (int attempt = 0; attempt < 8 && !out; ++attempt) {
        temp = tempStem + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        out.reset(::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!out && errno != EEXIST)
            return false;
    }
    if (!out)
        return false;
    // The file being replaced stays open until the sync thread closes it:
    // freeing its blocks, the slow half of a rename over it, happens there.
    Fd old;
    old.reset(::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (old && ::fstat(old.get(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(out.get(), st.st_mode & 07777);

    bool ok = writeAll(out.get(), bytes);
    if (ok && s_commit) {
        QSaveFile stand(path);
        ok = s_commit(stand);
    }
    if (ok)
        ok = ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    filesync::Job job;
    job.path = target;
    job.fd = out.release();
    if (old)
        job.close.push_back(old.release());
    job.onFailure = std::move(onSyncFailure);
    filesync::enqueue(std::move(job));
    return true;
}

#else

bool writeJsonFile(const QString &path, const QByteArray &bytes, std::function<void()>)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // QSaveFile::commit() does not notice a failure of the final buffer
    // flush, so flush here and check; commit syncs to disk itself.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    if (s_commit && !s_commit(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

#endif

void setJsonFileCommitForTesting(JsonFileCommit commit)
{
    s_commit = commit;
}

} // namespace velarc
