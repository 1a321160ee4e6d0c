// Saves on a slow disk: the file is in place when a save returns, its sync to
// disk runs on the sync thread, a failed sync is still reported, and the
// manager's exit waits for the syncs.

#include "profiles/filesync.h"
#include "profiles/profilejson.h"
#include "profiles/profilemanager.h"
#include "sampleprofiles.h"
#include "sim/tempenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

using namespace velarc;
using kivotest::TempEnvironment;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Profile makeProfile(const QString &id, const QString &name)
{
    Profile p;
    p.id = id;
    p.name = name;
    p.createdAt = p.modifiedAt = kivotest::fixedTime();
    return p;
}

void writeProfileFile(const TempEnvironment &env, const Profile &p)
{
    QDir().mkpath(env.profilesDir());
    QFile f(env.profilesDir() + '/' + p.id + ".json");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kivotest::indentedJson(p.toJson()));
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

// The disk as the sync thread sees it: counts what it syncs, can hold every
// sync (for at most 5 s, so a fault cannot hang the test), slow each one
// down or make it fail.
struct SlowDisk
{
    static inline std::atomic<int> files{0};
    static inline std::atomic<int> folders{0};
    static inline std::atomic<bool> hold{false};
    static inline std::atomic<bool> holding{false};
    static inline std::atomic<bool> fail{false};
    static inline std::atomic<int> delayMs{0};

    static bool sync(int fd)
    {
        using namespace std::chrono_literals;
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (hold && std::chrono::steady_clock::now() < until) {
            holding = true;
            std::this_thread::sleep_for(1ms);
        }
        holding = false;
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        struct stat st;
        const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ++(folder ? folders : files);
        return !fail;
    }

    SlowDisk()
    {
        filesync::waitUntilIdle();
        files = folders = delayMs = 0;
        hold = holding = fail = false;
        filesync::setSyncForTesting(sync);
    }
    ~SlowDisk()
    {
        hold = false;
        filesync::waitUntilIdle();
        filesync::setSyncForTesting(nullptr);
    }
};

} // namespace

class TstFileSync : public QObject
{
    Q_OBJECT

private slots:
    void saveReturnsBeforeTheSync();
    void savesQueuedBehindASyncAreSyncedOnce();
    void noDescriptorIsLeftOpen();
    void failedSyncIsReported();
    void exitWaitsForTheSyncs();
    void replacedFileKeepsItsMode_data();
    void replacedFileKeepsItsMode();
    void linkedFileIsReplacedBehindItsLink();
};

void TstFileSync::saveReturnsBeforeTheSync()
{
    TempEnvironment env;
    writeProfileFile(env, makeProfile("a1", "Alpha"));
    SlowDisk disk;
    ProfileManager m;
    disk.hold = true; // the disk takes as long as it likes
    m.renameProfile("a1", "Beta");
    QTRY_VERIFY(disk.holding.load());

    QElapsedTimer t;
    t.start();
    m.profile("a1")->name = QStringLiteral("Gamma");
    QVERIFY(m.saveActiveProfile());
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // In place at once: what is read now is the new file, whole.
    const QJsonObject stored = QJsonDocument::fromJson(readAll(env.profilesDir() + "/a1.json")).object();
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Gamma"));
    QCOMPARE(disk.files.load(), 0);

    disk.hold = false;
    filesync::waitUntilIdle();
    QCOMPARE(disk.files.load(), 2); // the rename's file, then the save's
    QVERIFY(disk.folders.load() >= 1);
}

void TstFileSync::savesQueuedBehindASyncAreSyncedOnce()
{
    TempEnvironment env;
    const QString path = env.profilesDir() + "/x.json";
    SlowDisk disk;
    disk.hold = true;
    QVERIFY(writeJsonFile(path, "{\"n\":0}"));
    QTRY_VERIFY(disk.holding.load());
    for (int n = 1; n <= 5; ++n)
        QVERIFY(writeJsonFile(path, QByteArray("{\"n\":") + QByteArray::number(n) + "}"));
    disk.hold = false;
    filesync::waitUntilIdle();
    QCOMPARE(disk.files.load(), 2);
    QCOMPARE(readAll(path), QByteArray("{\"n\":5}")); // the last one wins
    QCOMPARE(QDir(env.profilesDir()).entryList(QDir::Files), QStringList{"x.json"});
}

void TstFileSync::noDescriptorIsLeftOpen()
{
    // The new file's descriptor and the replaced file's go to the sync
    // thread; both are closed once it is done.
    TempEnvironment env;
    QVERIFY(writeJsonFile(env.profilesDir() + "/warm.json", "{}"));
    filesync::waitUntilIdle();
    const int before = openDescriptors();
    for (int i = 0; i < 60; ++i)
        QVERIFY(writeJsonFile(env.profilesDir() + QStringLiteral("/f%1.json").arg(i % 3), QByteArray::number(i)));
    filesync::waitUntilIdle();
    QCOMPARE(openDescriptors(), before);
}

void TstFileSync::failedSyncIsReported()
{
    TempEnvironment env;
    writeProfileFile(env, makeProfile("a1", "Alpha"));
    SlowDisk disk;
    ProfileManager m;
    QSignalSpy errors(&m, &ProfileManager::errorOccurred);
    QSignalSpy failures(&m, &ProfileManager::saveFailed);
    disk.fail = true;
    QVERIFY(m.saveActiveProfile()); // the file is in place; only its sync fails
    QTRY_COMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("Failed to save profile: Alpha"));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Failed to save profile: Alpha"));

    disk.fail = false;
    QVERIFY(m.saveActiveProfile());
    filesync::waitUntilIdle(); // a report is posted before the sync thread is idle
    QCoreApplication::processEvents();
    QCOMPARE(failures.size(), 1);
}

void TstFileSync::exitWaitsForTheSyncs()
{
    TempEnvironment env;
    for (const char *id : {"a1", "b2", "c3"})
        writeProfileFile(env, makeProfile(id, QString::fromLatin1(id)));
    SlowDisk disk;
    disk.delayMs = 30;
    {
        ProfileManager m;
        QCOMPARE(m.profiles().size(), 3);
    }
    // Three profiles and "config.json", rewritten at exit and on disk by now.
    QCOMPARE(disk.files.load(), 4);
}

void TstFileSync::replacedFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("owner only") << 0600;
    QTest::newRow("readable by all") << 0644;
    QTest::newRow("group writable") << 0664;
}

void TstFileSync::replacedFileKeepsItsMode()
{
    QFETCH(int, mode);
    TempEnvironment env;
    const QString path = env.profilesDir() + "/m.json";
    QVERIFY(writeJsonFile(path, "{}"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    QVERIFY(writeJsonFile(path, "{\"a\":1}"));
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void TstFileSync::linkedFileIsReplacedBehindItsLink()
{
    TempEnvironment env;
    const QString real = env.path() + "/elsewhere/real.json";
    QVERIFY(writeJsonFile(real, "{}"));
    const QString link = env.profilesDir() + "/l.json";
    QDir().mkpath(env.profilesDir());
    QVERIFY(QFile::link(real, link));
    QVERIFY(writeJsonFile(link, "{\"a\":1}"));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(real), QByteArray("{\"a\":1}"));
    QCOMPARE(QDir(env.profilesDir()).entryList(QDir::Files | QDir::System), QStringList{"l.json"});
}

QTEST_GUILESS_MAIN(TstFileSync)
#include "tst_filesync.moc"
