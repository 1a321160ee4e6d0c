/*
 * Drives the pseudo-terminal helper from both ends. The test opens the slave path with plain POSIX
 * calls, as a serial program would, and trades bytes with the master side that the helper holds.
 * It also checks that closing the master is seen as a hang-up and that the standard paths move
 * under the temporary environment. The slots share no state.
 */
#include "sim/ptypair.h"
#include "sim/tempenvironment.h"

#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

// The harness itself: bytes cross the pair both ways and a pulled cable shows.
class TestPtyPair : public QObject
{
    Q_OBJECT
private slots:
    void bytesCrossBothWays()
    {
        kivotest::PtyPair pty;
        QVERIFY(pty.isOpen());
        const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        // The explicit length keeps all 5 bytes; without it the array would end at the zero byte,
        // after 3.
        const QByteArray out("\xC8\x18\x16\x00\xFF", 5);
        QCOMPARE(::write(fd, out.constData(), size_t(out.size())), ssize_t(out.size()));
        QVERIFY(pty.waitForReceived(out.size()));
        QCOMPARE(pty.takeReceived(), out);

        QVERIFY(pty.write("ORN-ID:1\n"));
        char buf[32] = {};
        ssize_t n = 0;
        for (int i = 0; i < 200 && n <= 0; ++i) {
            n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                QTest::qWait(5);
        }
        QCOMPARE(QByteArray(buf, int(n)), QByteArray("ORN-ID:1\n"));

        pty.closeMaster();
        QVERIFY(!pty.isOpen());
        // End of file (0) and an error (-1) both count as a hang-up.
        QVERIFY(::read(fd, buf, sizeof buf) <= 0);
        ::close(fd);
    }

    // The port under test closes only after it has seen the hang-up, and drops
    // its lock file (LCK..pts_N) after closing: until this object goes, no
    // other pair, here or in a parallel test, may be handed the same path.
    void unpluggedPathIsNotHandedOut()
    {
        auto first = std::make_unique<kivotest::PtyPair>();
        const QString path = first->slavePath();
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        first->closeMaster();
        QVERIFY(!QFile::exists(path));
        char buf[8];
        QVERIFY(::read(fd, buf, sizeof buf) <= 0); // hung up
        ::close(fd);
        // first is still alive here with only its master closed, which is what keeps its path
        // reserved.
        kivotest::PtyPair second;
        QVERIFY(second.isOpen());
        QVERIFY(second.slavePath() != path);
    }

    void waitUntilReadSeesUnreadBytes()
    {
        kivotest::PtyPair pty;
        const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QVERIFY(pty.waitUntilRead(50));
        QVERIFY(pty.write(QByteArray(3000, 'x')));
        // The 3000 bytes sit unread in the terminal, so this wait has to fail.
        QVERIFY(!pty.waitUntilRead(50));
        char buf[4096];
        ssize_t total = 0;
        // The bytes may come in pieces, so they are summed; 200 pauses of 5 ms bound the wait to
        // about a second.
        for (int i = 0; i < 200 && total < 3000; ++i) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                total += n;
            else
                QTest::qWait(5);
        }
        QCOMPARE(total, ssize_t(3000));
        QVERIFY(pty.waitUntilRead(50));
        ::close(fd);
    }

    void environmentIsPrivate()
    {
        kivotest::TempEnvironment env;
        QVERIFY(env.isValid());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(env.path()));
        QVERIFY(env.profilesDir().endsWith(QStringLiteral("Tessaro/Tessaro KIVO/profiles")));
    }
};

QTEST_GUILESS_MAIN(TestPtyPair)
#include "tst_ptypair.moc"
