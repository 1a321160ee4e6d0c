#include "core/serialportlister.h"
#include "core/velarcserialport.h"
#include "sim/listedport.h"
#include "sim/ptypair.h"

#include <QSerialPortInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

using velarc::SerialPortEntry;
using velarc::SerialPortLister;

namespace {

QList<SerialPortEntry> systemPorts()
{
    QList<SerialPortEntry> out;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        out.append({info.portName(), info.description(), info.manufacturer(),
                    info.hasVendorIdentifier() ? info.vendorIdentifier() : uint16_t(0),
                    info.hasProductIdentifier() ? info.productIdentifier() : uint16_t(0)});
    }
    return out;
}

} // namespace

class TestSerialPortLister : public QObject
{
    Q_OBJECT

private:
    QStringList m_watched;

private slots:
    void init()
    {
        m_watched = SerialPortLister::watchedFolders();
    }

    void cleanup()
    {
        SerialPortLister::clearExtraPorts();
        SerialPortLister::setSystemPortsListed(true);
        SerialPortLister::setWatchedFolders(m_watched);
    }

    // Listing reads every tty's device data: the list is kept until a
    // watched folder changes, and a folder changed just now is not trusted.
    void systemListKeptUntilAFolderChanges()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // How often the system was asked for one call, -1 for a wrong list.
        const auto listings = [] {
            const int before = SerialPortLister::systemListings();
            if (SerialPortLister::availablePorts() != systemPorts())
                return -1;
            return SerialPortLister::systemListings() - before;
        };
        // Folder times have a coarse tick: date the folder back before each
        // change, so the change shows in its time whatever the tick.
        const auto dateBack = [&dir] {
            const timespec anHourAgo{time(nullptr) - 3600, 0};
            const timespec times[2] = {anHourAgo, anHourAgo};
            return utimensat(AT_FDCWD, QFile::encodeName(dir.path()).constData(), times, 0) == 0;
        };
        SerialPortLister::setWatchedFolders({dir.path()}, 0);
        QVERIFY(dateBack());
        QCOMPARE(listings(), 1);
        QCOMPARE(listings(), 0);
        QCOMPARE(listings(), 0);

        QFile port(dir.filePath(QStringLiteral("ttyACM0")));
        QVERIFY(port.open(QIODevice::WriteOnly));
        port.close();
        QCOMPARE(listings(), 1);
        QCOMPARE(listings(), 0);
        QVERIFY(dateBack());
        QCOMPARE(listings(), 1);
        QVERIFY(port.remove());
        QCOMPARE(listings(), 1);
        QCOMPARE(listings(), 0);

        // Added or removed ports still show at once, whatever is kept.
        const SerialPortEntry pty{"/dev/pts/91", "Pseudo-terminal", "", 0, 0};
        SerialPortLister::addExtraPort(pty);
        QCOMPARE(SerialPortLister::availablePorts(), systemPorts() + QList<SerialPortEntry>({pty}));

        // Nothing to watch, or every change too fresh to trust: asked each time.
        SerialPortLister::setWatchedFolders({dir.filePath(QStringLiteral("missing"))}, 0);
        SerialPortLister::clearExtraPorts();
        QCOMPARE(listings(), 1);
        QCOMPARE(listings(), 1);
        SerialPortLister::setWatchedFolders({dir.path()}, 24 * 3600 * 1000);
        QCOMPARE(listings(), 1);
        QCOMPARE(listings(), 1);
    }

    void listsWhatTheSystemReports()
    {
        // Unextended, the list is the system's, in its order, unfiltered.
        QVERIFY(SerialPortLister::extraPorts().isEmpty());
        QVERIFY(SerialPortLister::systemPortsListed());
        QCOMPARE(SerialPortLister::availablePorts(), systemPorts());
        QCOMPARE(velarc::VelarcSerialPort::availablePorts(), systemPorts());
    }

    void extraPortsFollowInOrder()
    {
        const SerialPortEntry a{"/dev/pts/91", "Pseudo-terminal", "", 0, 0};
        const SerialPortEntry b{"/tmp/kivo/ttyORN", "ORN Transmitter", "Tessaro", 0x2e8a, 0x000a};
        SerialPortLister::addExtraPort(a);
        SerialPortLister::addExtraPort(b);
        QCOMPARE(velarc::VelarcSerialPort::availablePorts(), systemPorts() + QList<SerialPortEntry>({a, b}));

        // Same name again: the entry is replaced where it stands.
        SerialPortEntry a2 = a;
        a2.description = "Receiver";
        SerialPortLister::addExtraPort(a2);
        QCOMPARE(SerialPortLister::extraPorts(), QList<SerialPortEntry>({a2, b}));

        SerialPortLister::removeExtraPort(a.portName);
        QCOMPARE(SerialPortLister::extraPorts(), QList<SerialPortEntry>({b}));
        SerialPortLister::removeExtraPort("/dev/none");
        QCOMPARE(SerialPortLister::extraPorts(), QList<SerialPortEntry>({b}));
    }

    void systemPortsCanBeLeftOut()
    {
        SerialPortLister::setSystemPortsListed(false);
        // A machine without serial ports.
        QVERIFY(velarc::VelarcSerialPort::availablePorts().isEmpty());
        const SerialPortEntry a{"/dev/pts/92", "Pseudo-terminal", "", 0, 0};
        SerialPortLister::addExtraPort(a);
        QCOMPARE(velarc::VelarcSerialPort::availablePorts(), QList<SerialPortEntry>({a}));
    }

    void listedPortLivesWithItsScope()
    {
        SerialPortLister::setSystemPortsListed(false);
        kivotest::PtyPair pty;
        {
            kivotest::ListedPort listed(pty.slavePath(), "ORN Transmitter", "Tessaro", 0x1209, 0x4f52);
            const QList<SerialPortEntry> ports = velarc::VelarcSerialPort::availablePorts();
            QCOMPARE(ports.size(), 1);
            QCOMPARE(ports.first().portName, pty.slavePath());
            QCOMPARE(ports.first().vendorId, uint16_t(0x1209));
            QCOMPARE(ports.first().productId, uint16_t(0x4f52));

            // What the list names, the port opens.
            velarc::VelarcSerialPort port;
            QVERIFY(port.open(ports.first().portName, 115200));
        }
        QVERIFY(velarc::VelarcSerialPort::availablePorts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSerialPortLister)
#include "tst_serialportlister.moc"
