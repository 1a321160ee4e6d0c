// The network scan, adding a station by its address and the local-address
// check. Sockets only ever go to 127.0.0.x (and [::1]); the candidate rules
// for real networks are checked as a pure function.

#include "racetestsupport.h"
#include "sim/scriptedstation.h"
#include "sim/stationfleet.h"
#include "server/websocketserver.h"

#include <QJsonDocument>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using kivotest::ScriptedStation;
using kivotest::StationFleet;
using racetest::RaceRig;
using velarc::RaceControl;
using velarc::RaceNetworkInterface;
using velarc::RaceStationState;

// Checks how race control finds and adds stations, from pure address rules up to live sockets. The
// address tests feed made-up interfaces to static functions. The socket tests put scripted, real
// or mute hosts on several loopback addresses, give race control their shared port and then scan
// or add. That port has to be set before the scan or add starts. Outcomes come back through
// callbacks, which some cases require within the call and others after the event loop has run.
Q_DECLARE_METATYPE(QList<velarc::RaceNetworkInterface>)

namespace {

QHostAddress ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text));
}

// Makes an interface that exists only in memory. By default it is up, running and not loopback,
// which is what the sweep accepts, so a row passes flags only to be turned down.
RaceNetworkInterface iface(const QStringList &addresses,
                           QNetworkInterface::InterfaceFlags flags = QNetworkInterface::IsUp
                                                                     | QNetworkInterface::IsRunning)
{
    RaceNetworkInterface i;
    i.flags = flags;
    for (const QString &a : addresses) {
        QNetworkAddressEntry e;
        e.setIp(QHostAddress(a));
        i.entries << e;
    }
    return i;
}

// Accepts TCP on the port and never speaks.
struct MuteHost
{
    QTcpServer server;
    // Holding the sockets without closing them keeps each connection up, so the other side sees an
    // open port and no WebSocket answer. They stay children of the server and go with it.
    QList<QTcpSocket *> held;
    MuteHost(const QHostAddress &address, quint16 port)
    {
        // The result isn't kept here; a test can ask server.isListening().
        server.listen(address, port);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                held << s;
        });
    }
};

} // namespace

class TestRaceScan : public QObject
{
    Q_OBJECT

private slots:
    void candidatesSweepEachSlash24Once_data()
    {
        QTest::addColumn<QList<RaceNetworkInterface>>("interfaces");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        const auto loop = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::IsLoopBack;
        // A /24 has 254 host addresses, .1 to .254; leaving out the PC's own .20 gives 253. The
        // network address .0 and the broadcast address .255 are never tried.
        QTest::newRow("one LAN address") << QList{iface({"192.168.1.20"})} << 253 << "192.168.1.1"
                                         << QStringList{"192.168.1.19", "192.168.1.21", "192.168.1.254"}
                                         << QStringList{"192.168.1.20", "192.168.1.0", "192.168.1.255"};
        // The second interface adds no sweep of its own and removes nothing: .30 stays a candidate
        // and the count is still 254 - 1 = 253.
        QTest::newRow("two interfaces, one /24")
            << QList{iface({"192.168.1.20"}), iface({"192.168.1.30"})} << 253 << "192.168.1.1"
            << QStringList{"192.168.1.30"} << QStringList{"192.168.1.20"};
        // Two different /24s are both swept, each without its own address: 2 * 253 = 506. The
        // count goes by network, not by interface.
        QTest::newRow("two networks on one interface")
            << QList{iface({"10.0.0.5", "192.168.7.1"})} << 506 << "10.0.0.1"
            << QStringList{"10.0.0.254", "192.168.7.2"} << QStringList{"10.0.0.5", "192.168.7.1"};
        QTest::newRow("loopback interface") << QList{iface({"192.168.1.20"}, loop)} << 0 << "" << QStringList()
                                            << QStringList();
        // Up and running are both required; this row and the next each lack one of them.
        QTest::newRow("down") << QList{iface({"192.168.1.20"}, QNetworkInterface::IsRunning)} << 0 << ""
                              << QStringList() << QStringList();
        QTest::newRow("not running") << QList{iface({"192.168.1.20"}, QNetworkInterface::IsUp)} << 0 << ""
                                     << QStringList() << QStringList();
        QTest::newRow("link-local and IPv6 only")
            << QList{iface({"169.254.3.4", "fe80::1", "2001:db8::5"})} << 0 << "" << QStringList() << QStringList();
        // The link-local address is passed over on its own, without costing the interface its
        // usable address.
        QTest::newRow("link-local beside a LAN address")
            << QList{iface({"169.254.3.4", "172.16.4.9"})} << 253 << "172.16.4.1" << QStringList{"172.16.4.10"}
            << QStringList{"169.254.3.1"};
    }
    void candidatesSweepEachSlash24Once()
    {
        QFETCH(QList<RaceNetworkInterface>, interfaces);
        const QStringList candidates = RaceControl::scanCandidates(interfaces);
        // The size is cast to int because QTEST needs the same type as the "count" column.
        QTEST(int(candidates.size()), "count");
        QFETCH(QString, first);
        // value(0) gives an empty string for an empty list, which matches the rows that expect no
        // candidates.
        QCOMPARE(candidates.value(0), first);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        for (const QString &p : present)
            QVERIFY2(candidates.contains(p), qPrintable(p));
        for (const QString &a : absent)
            QVERIFY2(!candidates.contains(a), qPrintable(a));
        // Putting the list in a set drops duplicates, so equal sizes mean that no address is tried
        // twice.
        QCOMPARE(candidates.size(), QSet<QString>(candidates.begin(), candidates.end()).size());
    }

    void resultsSortAsAddresses()
    {
        QList<QString> r{"192.168.1.10|1.3.6", "192.168.1.9|", "10.0.0.200|1.2", "10.0.1.1|x"};
        RaceControl::sortScanResults(r);
        QCOMPARE(r, (QList<QString>{"10.0.0.200|1.2", "10.0.1.1|x", "192.168.1.9|", "192.168.1.10|1.3.6"}));
    }

    void localAddresses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("local");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("mixed case") << "LocalHost" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        // An IPv4 address written in its IPv6-mapped form must be recognised as the same address.
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true;
        QTest::newRow("the PC's LAN address") << "192.168.1.20" << true;
        QTest::newRow("a station") << "127.0.0.2" << false;
        QTest::newRow("a neighbour") << "192.168.1.21" << false;
        QTest::newRow("a host name") << "car-7.lan" << false;
        QTest::newRow("IPv6 loopback outside the test's loopback") << "::1" << false;
    }
    void localAddresses()
    {
        QFETCH(QString, host);
        kivotest::RaceLoopbackNetwork loopback;
        velarc::RaceNetworkView view = RaceControl::networkView();
        // The earlier function is kept so that the new one can add a LAN address to its list
        // instead of replacing it.
        const auto base = view.interfaces;
        view.interfaces = [base] { return base() << iface({"192.168.1.20"}); };
        RaceControl::setNetworkView(view);
        QTEST(RaceControl::isLocalAddress(host), "local");
    }

    void stationUrlsBracketIPv6Only()
    {
        QCOMPARE(RaceControl::stationUrl("127.0.0.2", 12345).toString(), QStringLiteral("ws://127.0.0.2:12345"));
        QCOMPARE(RaceControl::stationUrl("car-7.lan", 12345).toString(), QStringLiteral("ws://car-7.lan:12345"));
        // Without brackets the colons of an IPv6 address couldn't be told from the one before the
        // port.
        QCOMPARE(RaceControl::stationUrl("fe80::1", 12345).toString(), QStringLiteral("ws://[fe80::1]:12345"));
        QCOMPARE(RaceControl::stationUrl("::1", 4000).toString(), QStringLiteral("ws://[::1]:4000"));
    }

    // One interface is loopback and the other has only a link-local address, so no candidate is
    // left and no socket is needed.
    void scanWithNothingToTryEndsWithinTheCall()
    {
        RaceRig rig;
        velarc::RaceNetworkView view;
        view.interfaces = [] {
            return QList{iface({"127.0.0.1"}, QNetworkInterface::IsUp | QNetworkInterface::IsRunning
                                                  | QNetworkInterface::IsLoopBack),
                         iface({"169.254.9.9"})};
        };
        view.isLoopback = [](const QHostAddress &a) { return a.isLoopback(); };
        RaceControl::setNetworkView(view);
        int calls = 0;
        // The list starts non-empty, so finding it empty shows that the callback really delivered
        // an empty result.
        QList<QString> results{"x"};
        rig.rc().scanNetwork([&](const QList<QString> &r) { ++calls; results = r; });
        // No event loop has run since scanNetwork(), so the callback must have been called inside
        // it.
        QCOMPARE(calls, 1);
        QVERIFY(results.isEmpty());
    }

    void scanFindsTheStationsOfTheLoopbackNetwork()
    {
        RaceRig rig;
        // All hosts share one port because race control is given a single station port for the
        // whole scan.
        const quint16 port = StationFleet::freePort(10);
        kivotest::StationProcess real("127.0.0.10", port, {});
        QVERIFY(real.start());
        ScriptedStation noVersion(ip("127.0.0.3"), port);
        noVersion.setResponder([](const QJsonObject &r, const QString &) {
            return QStringList{ScriptedStation::compact({{"event", r.value("event")}, {"data", QJsonObject()}})};
        });
        ScriptedStation neverAnswers(ip("127.0.0.5"), port);
        // The connection opens but no answer comes, so the host must be left out and must not hold
        // up the end of the scan for good.
        neverAnswers.setSilent(true);
        ScriptedStation otherReplies(ip("127.0.0.6"), port);
        // None of these replies is a version answer: one isn't JSON, one is an array and one names
        // another event.
        otherReplies.setResponder([](const QJsonObject &, const QString &) {
            return QStringList{"not json", "[1]", ScriptedStation::compact({{"event", "get_lounge_state"}})};
        });
        // A version answer past the 1 MiB limit drops the probe.
        ScriptedStation huge(ip("127.0.0.7"), port);
        huge.setResponder([](const QJsonObject &, const QString &) {
            // The padding alone is as long as the limit, so the JSON around it takes the message
            // over.
            const QString pad(int(velarc::WebSocketServer::kMaxIncomingMessageBytes), QLatin1Char('v'));
            return QStringList{ScriptedStation::compact(
                {{"event", "get_app_version"}, {"data", QJsonObject{{"version", "9.9"}, {"pad", pad}}}})};
        });
        ScriptedStation nine(ip("127.0.0.9"), port);
        MuteHost tcpOnly(ip("127.0.0.4"), port);
        QVERIFY(noVersion.isListening() && neverAnswers.isListening() && nine.isListening()
                && tcpOnly.server.isListening());
        rig.rc().setStationPort(port);
        int calls = 0;
        QList<QString> results;
        // TCP attempts running, counted from race control's own sockets.
        auto attempts = [&rig] {
            int n = 0;
            for (QTcpSocket *s : rig.rc().findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
                n += s->state() != QAbstractSocket::UnconnectedState ? 1 : 0;
            return n;
        };
        rig.rc().scanNetwork([&](const QList<QString> &r) { ++calls; results = r; });
        // The first 64 attempts are started inside the call, before any event is handled.
        QCOMPARE(attempts(), 64);
        int most = 0;
        // The condition is evaluated again and again while waiting, so it also samples the number
        // of attempts. The peak must stay at 64: a finished attempt makes room for another but the
        // limit isn't passed.
        QVERIFY(kivotest::waitFor([&] { most = std::max(most, attempts()); return calls == 1; }, 20000));
        QCOMPARE(most, 64);
        // Hosts .4 to .7 are missing, and .9 comes before .10, so the list is both filtered and
        // sorted by address.
        QCOMPARE(results, (QList<QString>{"127.0.0.3|", "127.0.0.9|1.3.6", "127.0.0.10|1.3.6"}));
        // The probe sends exactly one message, with no "data" member.
        QCOMPARE(nine.received, QStringList{"{\"event\":\"get_app_version\"}"});
        // A scan only reports; adding what it found is a separate step.
        QVERIFY(rig.rc().stations().isEmpty());
        // The extra time would let a second, unwanted callback show up.
        kivotest::spin(300);
        QCOMPARE(calls, 1);
        // Every socket of the scan is gone.
        QTRY_COMPARE(rig.rc().findChildren<QAbstractSocket *>().size(), 0);
        // QWebSocket doesn't derive from QAbstractSocket, so it needs a search of its own.
        QTRY_COMPARE(rig.rc().findChildren<QWebSocket *>().size(), 0);
    }

    void addProbesAndIncludesANewStation()
    {
        RaceRig rig;
        const quint16 port = StationFleet::freePort(3);
        ScriptedStation a(ip("127.0.0.2"), port), b(ip("127.0.0.3"), port), c(ip("127.0.0.4"), port);
        rig.rc().setStationPort(port);
        QVERIFY(rig.add("127.0.0.2"));
        QVERIFY(rig.add("127.0.0.3"));
        // From here on the stations are open, so an added one must get its link without another
        // call.
        rig.rc().openIncludedStations();
        // The spy is made after the first two adds and so counts just the third.
        QSignalSpy listChanged(&rig.rc(), &RaceControl::stationsChanged);
        // Space around the typed address must be trimmed; the lookup below uses the bare address.
        QVERIFY(rig.add(" 127.0.0.4\t"));
        QCOMPARE(listChanged.size(), 1);
        const QString id = rig.idOf("127.0.0.4");
        // A new station gets a name from its place in the list, here the third.
        QCOMPARE(rig.rc().station(id)->name, QStringLiteral("Station 3"));
        QCOMPARE(rig.rc().station(id)->port, int(port));
        QCOMPARE(rig.rc().includedIds().last(), id);
        QVERIFY(rig.rc().link(id));
        QTRY_COMPARE(rig.stateOf(id), RaceStationState::Online);
        // The probe sent nothing: only the link spoke.
        QCOMPARE(c.receivedEvents().first(), QStringLiteral("action_subscribe"));
    }

    void addOfAKnownHostIncludesItWithoutAProbe()
    {
        RaceRig rig;
        ScriptedStation station;
        rig.rc().setStationPort(station.port());
        QVERIFY(rig.add(station.host()));
        const QString id = rig.idOf(station.host());
        rig.rc().setIncluded(id, false);
        // This one connection is the probe's, as openIncludedStations() was never called. Waiting
        // for it fixes the number that the second add must leave unchanged.
        QTRY_COMPARE(station.connectionCount(), 1);
        // -1 means not called yet; the callback turns it into 0 or 1.
        int result = -1;
        rig.rc().addStationByAddress(station.host(), [&](bool ok) { result = ok; });
        // A known host is answered within the call, and the excluded station is included again
        // instead of being stored twice.
        QCOMPARE(result, 1);
        QCOMPARE(rig.rc().includedIds(), QStringList{id});
        QCOMPARE(rig.rc().stations().size(), 1);
        kivotest::spin(100);
        QCOMPARE(station.connectionCount(), 1);
    }

    void addRefusesThisPCAtOnce_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("localhost") << "LocalHost";
        QTest::newRow("loopback") << "127.0.0.1";
        // Nothing is left of this host after trimming, and it is refused in the same way as the
        // PC's own addresses.
        QTest::newRow("blank") << "   ";
    }
    void addRefusesThisPCAtOnce()
    {
        QFETCH(QString, host);
        RaceRig rig;
        int result = -1;
        rig.rc().addStationByAddress(host, [&](bool ok) { result = ok; });
        // 0 is a refusal given within the call; -1 would mean that the callback was still to come.
        QCOMPARE(result, 0);
        QVERIFY(rig.rc().stations().isEmpty());
    }

    void addOfAHostWithoutAStationKeepsNothing_data()
    {
        QTest::addColumn<bool>("tcpOpen");
        QTest::newRow("port closed") << false;
        QTest::newRow("port open, no WebSocket") << true;
    }
    void addOfAHostWithoutAStationKeepsNothing()
    {
        QFETCH(bool, tcpOpen);
        RaceRig rig;
        const quint16 port = StationFleet::freePort(1);
        std::unique_ptr<MuteHost> mute;
        // An open TCP port isn't enough: the add succeeds only if a WebSocket connection comes
        // about.
        if (tcpOpen)
            mute = std::make_unique<MuteHost>(ip("127.0.0.2"), port);
        rig.rc().setStationPort(port);
        QSignalSpy listChanged(&rig.rc(), &RaceControl::stationsChanged);
        QVERIFY(!rig.add("127.0.0.2"));
        QVERIFY(rig.rc().stations().isEmpty());
        QCOMPARE(listChanged.size(), 0);
        // The failed add must not write the list to the settings either, not even an empty one.
        QVERIFY(!QSettings().contains("raceControl/stations"));
    }

    void twoAddsOfOneNewHostMakeOneStation()
    {
        RaceRig rig;
        ScriptedStation station;
        rig.rc().setStationPort(station.port());
        rig.rc().openIncludedStations();
        QList<bool> answers;
        rig.rc().addStationByAddress(station.host(), [&](bool ok) { answers << ok; });
        // The second add starts while the first is still probing, so the host isn't in the list
        // yet and the known-host path can't catch it. Both callers must still hear true.
        rig.rc().addStationByAddress(station.host(), [&](bool ok) { answers << ok; });
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers, (QList<bool>{true, true}));
        QCOMPARE(rig.rc().stations().size(), 1);
        QCOMPARE(rig.rc().includedIds().size(), 1);
        QTRY_COMPARE(rig.stateOf(rig.idOf(station.host())), RaceStationState::Online);
        kivotest::spin(100);
        // Both probes have let go by now, and one link is left for the one station.
        QCOMPARE(station.clientCount(), 1);
        // Once more, after both finished.
        QVERIFY(rig.add(station.host()));
        QCOMPARE(rig.rc().stations().size(), 1);
    }

    void stationOnIPv6LoopbackIsAddedAndLinked()
    {
        {
            // The inner scope closes this trial server before the station starts. Port 0 asks the
            // system for any free port.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
                QSKIP("no IPv6 loopback on this machine");
        }
        RaceRig rig;
        kivotest::StationProcess station("::1", StationFleet::freePort(0), {});
        QVERIFY(station.start());
        rig.rc().setStationPort(station.port());
        rig.rc().openIncludedStations();
        // The address is given without brackets; they belong to the URL alone, and the saved host
        // has none either.
        QVERIFY(rig.add("::1"));
        const QString id = rig.idOf("::1");
        QVERIFY(!id.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.stateOf(id), RaceStationState::Online, 10000);
        QVERIFY(QSettings().value("raceControl/stations").toByteArray().contains("\"host\":\"::1\""));
        bool ok = false;
        // A command that is answered shows that the link carries requests over IPv6 too, beyond
        // merely being open.
        rig.rc().command(id, "action_lounge_stop", {}, [&](bool r) { ok = r; });
        QTRY_VERIFY(ok);
        // The callback reports the reply; this checks that the station itself acted on the stop.
        QTRY_VERIFY(station.lastStopped());
    }
};

QTEST_GUILESS_MAIN(TestRaceScan)
#include "tst_racescan.moc"
