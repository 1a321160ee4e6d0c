/*
 * Checks which IPv4 address preferredLanAddress picks from a list of network interfaces. The data
 * function builds made-up interface lists through iface(), and one test body compares the choice
 * for each row, so the ranking can be tested without depending on the machine's network. A last
 * test calls the function without a list and checks only the form of the answer.
 */
#include "server/preferredlanaddress.h"

#include <QtTest>

using velarc::LanInterface;

// Lets the interface lists travel through the meta-type system, which the QtTest data columns use
// to store and fetch them.
Q_DECLARE_METATYPE(QList<velarc::LanInterface>)

namespace {

// Default for iface(), so that a row spells out flags only when they are what it tests.
constexpr auto UpRunning = QNetworkInterface::InterfaceFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning);

LanInterface iface(const QString &name, const QStringList &addresses,
                   QNetworkInterface::InterfaceFlags flags = UpRunning)
{
    LanInterface l{name, flags, {}};
    // The order given is kept, and the tie rows depend on it.
    for (const QString &a : addresses)
        l.addresses.append(QHostAddress(a));
    return l;
}

} // namespace

class TestPreferredLanAddress : public QObject
{
    Q_OBJECT
private slots:
    void choosesTheBestAddress_data()
    {
        QTest::addColumn<QList<LanInterface>>("interfaces");
        QTest::addColumn<QString>("expected");

        QTest::newRow("nothing") << QList<LanInterface>{} << "127.0.0.1";
        QTest::newRow("only loopback and virtual adapters")
            << QList<LanInterface>{iface("lo", {"127.0.0.1"}, UpRunning | QNetworkInterface::IsLoopBack),
                                   iface("VirtualBox Host-Only", {"192.168.56.1"}),
                                   iface("vEthernet (WSL)", {"172.20.0.1"}),
                                   iface("Tailscale", {"100.100.1.2"}),
                                   iface("OpenVPN TAP", {"10.8.0.2"}),
                                   iface("Hyper-V switch", {"192.168.3.1"}),
                                   iface("VMware Network Adapter VMnet8", {"192.168.77.1"})}
            << "127.0.0.1";
        QTest::newRow("home wifi beats the office range")
            << QList<LanInterface>{iface("eth0", {"10.0.0.5"}), iface("wlan0", {"192.168.1.20"})}
            << "192.168.1.20";
        // The expected address comes second in this row, so it can win only by rank, not by
        // position.
        QTest::newRow("10 beats 172.16-31")
            << QList<LanInterface>{iface("a", {"172.16.0.4"}), iface("b", {"10.1.2.3"})} << "10.1.2.3";
        QTest::newRow("172.31 beats other ranges")
            << QList<LanInterface>{iface("a", {"8.8.8.8"}), iface("b", {"172.31.255.1"})} << "172.31.255.1";
        // Both lie one step outside a private range. If 192.169 were taken for 192.168, the second
        // address would win.
        QTest::newRow("172.32 and 192.169 score like any address; first wins")
            << QList<LanInterface>{iface("a", {"172.32.0.1"}), iface("b", {"192.169.0.1"})} << "172.32.0.1";
        QTest::newRow("carrier-grade NAT loses to link-local")
            << QList<LanInterface>{iface("a", {"100.64.0.1"}), iface("b", {"169.254.3.4"})} << "169.254.3.4";
        QTest::newRow("100.128 is no NAT range")
            << QList<LanInterface>{iface("a", {"100.127.0.1"}), iface("b", {"100.128.0.1"})} << "100.128.0.1";
        QTest::newRow("carrier-grade NAT rather than nothing")
            << QList<LanInterface>{iface("a", {"100.100.0.1"})} << "100.100.0.1";
        QTest::newRow("down or not running interfaces are skipped")
            << QList<LanInterface>{iface("a", {"192.168.1.2"}, QNetworkInterface::IsUp),
                                   iface("b", {"192.168.1.3"}, QNetworkInterface::IsRunning),
                                   iface("c", {"10.0.0.9"})}
            << "10.0.0.9";
        QTest::newRow("IPv6 addresses are ignored")
            << QList<LanInterface>{iface("a", {"fe80::1", "2001:db8::1"}), iface("b", {"10.0.0.2"})}
            << "10.0.0.2";
        QTest::newRow("ties keep the first address found")
            << QList<LanInterface>{iface("a", {"192.168.0.7", "192.168.0.8"}), iface("b", {"192.168.9.9"})}
            << "192.168.0.7";
        QTest::newRow("name match ignores case")
            << QList<LanInterface>{iface("my TAILSCALE0", {"192.168.0.1"}), iface("eth", {"172.20.1.1"})}
            << "172.20.1.1";
    }

    void choosesTheBestAddress()
    {
        QFETCH(QList<LanInterface>, interfaces);
        QFETCH(QString, expected);
        QCOMPARE(velarc::preferredLanAddress(interfaces), expected);
    }

    void theSystemsChoiceIsADottedIPv4Address()
    {
        const QString a = velarc::preferredLanAddress();
        QHostAddress parsed;
        QVERIFY(parsed.setAddress(a));
        QCOMPARE(parsed.protocol(), QAbstractSocket::IPv4Protocol);
    }
};

QTEST_GUILESS_MAIN(TestPreferredLanAddress)
#include "tst_preferredlanaddress.moc"
