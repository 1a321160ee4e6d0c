// The transmitter link on its own, its port never opened: the text lines
// among the stream's bytes, the id answer, closing, and the refusals of
// configuration mode.
#include "core/crsfprotocol.h"
#include "core/devicesecurity.h"
#include "core/transmitterlink.h"
#include "core/velarcserialport.h"
#include "link/elrsparametermanager.h"
#include "profiles/profilemanager.h"
#include "sim/tempenvironment.h"

#include <QSignalSpy>
#include <QtTest>

using velarc::TransmitterLink;

namespace {

// Feeds bytes and id lines straight into a TransmitterLink's handlers and checks what comes out.
// Each test builds its own Rig, whose link works on the other members through pointers and reaches
// the test through three callbacks: is a stream running, stop it, and a safety stop with its
// reason. Results are read from signal spies, from the Rig's counters and from the shared
// DeviceSecurity.
struct Rig
{
    kivotest::TempEnvironment env;
    velarc::ProfileManager profiles;
    velarc::DeviceSecurity security;
    velarc::VelarcSerialPort port;
    velarc::CrsfProtocol crsf;
    velarc::ElrsParameterManager elrs{&crsf, nullptr};
    bool streaming = false;
    int stops = 0;
    QStringList safetyStops;
    // Declared last, so it is built after the objects it points to and destroyed before them. The
    // callbacks capture this, so a Rig must not be copied or moved.
    TransmitterLink link{&port,
                         &crsf,
                         &security,
                         &elrs,
                         &profiles,
                         {[this] { return streaming; }, [this] { ++stops; },
                          [this](const QString &reason) { safetyStops << reason; }},
                         nullptr};
};

QStringList lines(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

} // namespace

class TestTransmitterLink : public QObject
{
    Q_OBJECT

private slots:
    void linesAreCutAcrossChunksWithoutTheBinaryBytes()
    {
        Rig r;
        QSignalSpy got(&r.link, &TransmitterLink::lineReceived);
        QSignalSpy bytes(&r.link, &TransmitterLink::bytesReceived);
        r.link.onData("hel");
        // Finishes "hello" and starts the next line: the bytes C8 and 01 between "w" and "or" must
        // drop out. The empty lines in the third chunk give no signal.
        r.link.onData(QByteArray("lo\r\nw\xC8\x01or", 9));
        r.link.onData("ld\n\n\r\n");
        QCOMPARE(lines(got), (QStringList{"hello", "world"}));
        QCOMPARE(bytes.size(), 3);
    }

    void anEndlessLineKeepsOnlyItsTail()
    {
        Rig r;
        QSignalSpy got(&r.link, &TransmitterLink::lineReceived);
        // One byte past the limit is enough to trim the buffer, and the line feed then delivers
        // only the last LineBufferKeep characters.
        r.link.onData(QByteArray(TransmitterLink::LineBufferLimit + 1, 'x'));
        r.link.onData("\n");
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.at(0).at(0).toString().size(), TransmitterLink::LineBufferKeep);
    }

    void idAnswerAnywhereInTheLineDecidesTheAdmission_data()
    {
        QTest::addColumn<bool>("provisioning");
        QTest::addColumn<bool>("authorized");
        QTest::newRow("provisioning admits") << true << true;
        QTest::newRow("unknown id is refused") << false << false;
    }

    void idAnswerAnywhereInTheLineDecidesTheAdmission()
    {
        QFETCH(bool, provisioning);
        QFETCH(bool, authorized);
        Rig r;
        r.security.setProvisioningMode(provisioning);
        QSignalSpy changed(&r.link, &TransmitterLink::authorizationChanged);
        r.link.onIdLine(QStringLiteral("xx"));
        QCOMPARE(r.security.currentDeviceId(), QString());
        // The marker is found behind "#!" and the blanks around the id are cut. The id is recorded
        // in both rows, even where it is refused.
        r.link.onIdLine(QStringLiteral("#!ORN-ID: A1B2C3 "));
        QCOMPARE(r.security.currentDeviceId(), QStringLiteral("A1B2C3"));
        QCOMPARE(r.link.isAuthorized(), authorized);
        QCOMPARE(changed.size(), authorized ? 1 : 0);
    }

    void closingStopsTheStreamAndForgetsTheAdmission()
    {
        Rig r;
        r.link.onIdLine(QStringLiteral("ORN-ID: A1"));
        QVERIFY(r.link.isAuthorized());
        QSignalSpy changed(&r.link, &TransmitterLink::authorizationChanged);
        r.link.close();
        // The stop callback runs although streaming is false here: close() does not ask first.
        QCOMPARE(r.stops, 1);
        QVERIFY(!r.link.isAuthorized());
        QCOMPARE(changed.size(), 1);
        // The port reports the close: a safety stop, and no reconnection after a user's close.
        r.link.onConnectedChanged(false);
        QCOMPARE(r.safetyStops, QStringList{QStringLiteral("transmitter disconnected")});
        // A running timer is accepted only with the keepalive interval, so a pending reconnection
        // would fail here.
        for (QTimer *t : r.link.findChildren<QTimer *>())
            QVERIFY(!t->isActive() || t->interval() == TransmitterLink::KeepaliveIntervalMs);
    }

    void configurationModeNeedsAStoppedStreamAndAPort()
    {
        Rig r;
        QSignalSpy errors(&r.link, &TransmitterLink::errorOccurred);
        r.streaming = true;
        // The port is closed as well, so this message shows that the stream is checked before the
        // port.
        r.link.startConfigMode();
        r.streaming = false;
        r.link.startConfigMode();
        QCOMPARE(lines(errors),
                 (QStringList{"Stop transmission before configuring", "RP2040 Bridge not connected"}));
        QVERIFY(!r.link.isConfiguring());
        QString why;
        QVERIFY(!r.link.enterWifiMode(false, &why));
        QCOMPARE(why, QStringLiteral("ORN Transmitter not connected"));
    }
};

QTEST_GUILESS_MAIN(TestTransmitterLink)
#include "tst_transmitterlink.moc"
