#include "core/serialportlister.h"
#include "core/velarcserialport.h"
#include "sim/listedport.h"
#include "sim/ptypair.h"

#include <QSerialPortInfo>
#include <QtTest>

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

private slots:
    void cleanup()
    {
        SerialPortLister::clearExtraPorts();
        SerialPortLister::setSystemPortsListed(true);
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
