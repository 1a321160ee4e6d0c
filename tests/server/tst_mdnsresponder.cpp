/*
 * Tests the mDNS responder both through its pure functions, which encode names, match queries,
 * build answers and choose an address, and as a running service asked over loopback UDP. The
 * expected bytes come from small helpers here, so an encoding mistake in the responder cannot
 * confirm itself. Rig ties the live side together: it binds the listening socket, directs the
 * answers to that socket, starts the responder and collects replies until a sentinel query has
 * been answered. Its interface list is read by the responder through a callback, so a test can
 * change the address while the responder runs.
 */
#include "wstestsupport.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using namespace wstest;
using velarc::MdnsResponder;

namespace {

// DNS wire bytes written by hand here, apart from the responder's own code.
QByteArray u16(quint16 v)
{
    // Network byte order, high byte first: 0x8001 becomes 80 01.
    QByteArray out;
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
    return out;
}

QByteArray header(quint16 id, quint16 questions, quint16 flags = 0)
{
    // Twelve bytes: id, flags and question count, followed by zero counts for answers, authority
    // and additional records. The count is free to disagree with what follows, which several query
    // rows rely on.
    return u16(id) + u16(flags) + u16(questions) + u16(0) + u16(0) + u16(0);
}

QByteArray wireName(const QList<QByteArray> &labels)
{
    // Each label gets a length byte in front and a zero byte ends the name: {"abc", "local"} gives
    // 03 abc 05 local 00, 11 bytes. Lengths are not checked here.
    QByteArray out;
    for (const QByteArray &l : labels)
        out += char(l.size()) + l;
    return out + '\0';
}

const QByteArray kAbcLocal = wireName({"abc", "local"});

// The defaults ask for an IPv4 address record (type 1) in the Internet class (1).
QByteArray question(const QByteArray &name, quint16 type = 1, quint16 klass = 1)
{
    return name + u16(type) + u16(klass);
}

QByteArray expectedAnswer(quint16 id, const QByteArray &name, QByteArray ipv4)
{
    // Flags 0x8400 mark an authoritative response. It repeats no question and carries one A
    // record, whose class 0x8001 is Internet plus the mDNS cache-flush bit. The time to live is
    // 0x78, or 120 seconds. That literal needs its explicit length because it starts with zero
    // bytes.
    return u16(id) + u16(0x8400) + u16(0) + u16(1) + u16(0) + u16(0) + name + u16(1) + u16(0x8001)
        + QByteArray("\x00\x00\x00\x78", 4) + u16(4) + ipv4;
}

MdnsResponder::Interface nic(const QString &name, QList<QHostAddress> addresses, bool up = true,
                             bool running = true, bool loopback = false)
{
    MdnsResponder::Interface i;
    i.name = name;
    i.isUp = up;
    i.isRunning = running;
    i.isLoopback = loopback;
    i.addresses = std::move(addresses);
    return i;
}

// The same address as the IPv4 entry of Rig's eth0, so it is the one expected unless a test
// replaces the interfaces.
const QByteArray kLanAddress("\xC0\xA8\x07\x14", 4);  // 192.168.7.20

// A responder for "abc" on loopback, a socket that asks and one that hears
// the answers.
struct Rig
{
    explicit Rig(const QString &label = QStringLiteral("abc"))
        : responder(label)
        , ownName(wireName({label.toUtf8(), "local"}))
    {
        // Port 0 lets the system pick a free one. The socket must be bound before the endpoints
        // are filled in, because answerPort is read from it.
        QVERIFY(hear.bind(QHostAddress::LocalHost, 0));
        MdnsResponder::Endpoints e;
        e.bindAddress = QHostAddress::LocalHost;
        e.port = 0;
        e.answerAddress = QHostAddress::LocalHost;
        e.answerPort = hear.localPort();
        // Without the multicast group, queries and answers stay on loopback and do not mix with
        // real mDNS traffic.
        e.joinGroup = false;
        responder.setEndpoints(e);
        // The callback reads this rig's own list on each call, so assigning `interfaces` later
        // takes effect without a restart. It captures `this`, so a rig must stay where it was
        // built.
        responder.setInterfaceSource([this] { return interfaces; });
        interfaces = {nic("lo", {QHostAddress::LocalHost}, true, true, true),
                      nic("eth0", {QHostAddress("fe80::1"), QHostAddress("192.168.7.20")})};
        QVERIFY(responder.start());
        QVERIFY(responder.localPort() != 0);
    }

    // Every answer to datagram: a sentinel query sent after it is answered
    // after it, so its answer marks the end.
    QList<QByteArray> answersTo(const QByteArray &datagram)
    {
        ask.writeDatagram(datagram, QHostAddress::LocalHost, responder.localPort());
        // The sentinel asks for the rig's own name, so it works for any label. Its id 0xBEEF sets
        // it apart from the small ids used by the tests.
        ask.writeDatagram(header(0xBEEF, 1) + question(ownName), QHostAddress::LocalHost, responder.localPort());
        QList<QByteArray> got;
        bool sentinel = false;
        waitFor([&] {
            while (hear.hasPendingDatagrams()) {
                const QByteArray d = hear.receiveDatagram().data();
                if (d.startsWith(QByteArray("\xBE\xEF", 2)))
                    sentinel = true;
                else
                    got.append(d);
            }
            return sentinel;
        });
        // A missing sentinel gives one bogus entry rather than an empty list. Otherwise a
        // responder that had stopped working would pass the rows that expect no answer.
        return sentinel ? got : QList<QByteArray>{"no sentinel answer"};
    }

    MdnsResponder responder;
    QByteArray ownName;
    QUdpSocket ask, hear;
    QList<MdnsResponder::Interface> interfaces;
};

} // namespace

// Lets lists of interfaces be used as a test data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(velarc::MdnsResponder::Interface)

class TestMdnsResponder : public QObject
{
    Q_OBJECT
private slots:
    void encodedName()
    {
        QCOMPARE(MdnsResponder::encodeName("abc.local"), QByteArray::fromHex("03616263056c6f63616c00"));
        // An empty label is skipped. Written out, it would be a zero byte, which ends a DNS name
        // early.
        QCOMPARE(MdnsResponder::encodeName("a..local"), QByteArray::fromHex("016100056c6f63616c00"));
        // 63 is the longest label allowed, as the top two bits of the length byte are reserved.
        // The sum is 71 bytes: two length bytes, 63 and 5 characters, and the final zero.
        QCOMPARE(MdnsResponder::encodeName(QByteArray(63, 'x') + ".local").size(), 1 + 63 + 1 + 5 + 1);
        // A label past the DNS limit has no wire form; such a responder does not start.
        QVERIFY(MdnsResponder::encodeName(QByteArray(64, 'x') + ".local").isEmpty());
        MdnsResponder tooLong(QString(64, 'x'));
        tooLong.setEndpoints(loopbackMdns());
        QVERIFY(tooLong.encodedName().isEmpty());
        QVERIFY(!tooLong.start());
        MdnsResponder velarc(QStringLiteral("Velarc"));
        QCOMPARE(velarc.fullName(), QByteArray("Velarc.local"));
        QCOMPARE(velarc.encodedName(), wireName({"Velarc", "local"}));
    }

    void answerBytes()
    {
        MdnsResponder r(QStringLiteral("abc"));
        const QByteArray answer = r.buildAnswer(0x1234, QHostAddress("192.168.7.20"));
        // The fixed part is 12 header bytes, 10 for type, class, time to live and data length, and
        // 4 for the address: 26. The name adds 11.
        QCOMPARE(answer.size(), 26 + 11);
        QCOMPARE(answer, expectedAnswer(0x1234, kAbcLocal, kLanAddress));
    }

    void queries_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("answers");

        const QByteArray other = wireName({"other", "local"});
        QTest::newRow("A") << header(7, 1) + question(kAbcLocal) << 1;
        QTest::newRow("upper case") << header(7, 1) + question(wireName({"ABC", "LOCAL"})) << 1;
        QTest::newRow("ANY") << header(7, 1) + question(kAbcLocal, 255) << 1;
        QTest::newRow("AAAA") << header(7, 1) + question(kAbcLocal, 28) << 0;
        QTest::newRow("PTR") << header(7, 1) + question(kAbcLocal, 12) << 0;
        QTest::newRow("SRV") << header(7, 1) + question(kAbcLocal, 33) << 0;
        // The top bit of the class only asks for a unicast reply. It is masked off before the
        // comparison, and the answer still goes to the configured answer address.
        QTest::newRow("unicast-response bit") << header(7, 1) + question(kAbcLocal, 1, 0x8001) << 1;
        QTest::newRow("class CH") << header(7, 1) + question(kAbcLocal, 1, 3) << 0;
        // The header's count decides how many questions are read, so the bytes after it are
        // ignored.
        QTest::newRow("zero questions") << header(7, 0) + question(kAbcLocal) << 0;
        QTest::newRow("header only, zero questions") << header(7, 0) << 0;
        QTest::newRow("shorter than a header") << header(7, 1).left(11) << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        // A datagram marked as a response is never answered, or two responders could keep
        // answering each other.
        QTest::newRow("response bit") << header(7, 1, 0x8000) + question(kAbcLocal) << 0;
        QTest::newRow("second question is ours") << header(7, 2) + question(other) + question(kAbcLocal) << 1;
        // One answer is sent per matching question, not per datagram.
        QTest::newRow("two questions for us") << header(7, 2) + question(kAbcLocal) + question(kAbcLocal, 255) << 2;
        // Type and class need four bytes; with three left, the question is incomplete and is
        // dropped.
        QTest::newRow("fewer than 4 bytes after the name") << header(7, 1) + kAbcLocal + QByteArray("\x00\x01\x00", 3) << 0;
        QTest::newRow("nothing after the name") << header(7, 2) + kAbcLocal << 0;
        // The whole name has to match. This row and the next add a label and leave one out.
        QTest::newRow("longer name") << header(7, 1) + question(wireName({"abc", "local", "x"})) << 0;
        QTest::newRow("prefix only") << header(7, 1) + question(wireName({"abc"})) << 0;
        // C0 0C points to offset 12, where this question itself begins. Pointers are not followed,
        // so it cannot cause an endless loop.
        QTest::newRow("compression pointer") << header(7, 1) + question(QByteArray("\xC0\x0C", 2)) << 0;
        // A pointer ends the name after two bytes, so the reader still finds the type, the class
        // and the next question.
        QTest::newRow("after a pointer") << header(7, 2) + question(QByteArray("\xC0\x0C", 2)) + question(kAbcLocal) << 1;
        // 0x3F announces 63 bytes where only three follow. The literal is split because "a", "b"
        // and "c" would otherwise be read as more hex digits.
        QTest::newRow("label pointing past the end") << header(7, 2) + QByteArray("\x3F" "abc", 4) << 0;
        QTest::newRow("label 0xFF past the end") << header(7, 1) + QByteArray("\xFF", 1) << 0;
        QTest::newRow("truncated name") << header(7, 1) + kAbcLocal.left(6) << 0;
        QTest::newRow("truncated pointer") << header(7, 1) + QByteArray("\xC0", 1) << 0;
        QTest::newRow("more questions announced than sent") << header(7, 5) + question(kAbcLocal) << 1;
        // Reading stops at the end of the data, whatever the count claims.
        QTest::newRow("65535 questions, one sent") << header(7, 0xFFFF) + question(kAbcLocal) << 1;
        // 0x41 is 65, above the label limit but not a pointer. The reader takes it as a plain
        // length, skips the 65 bytes and finds the next question in the right place.
        QTest::newRow("odd label bytes skipped as lengths")
            << header(7, 2) + question(QByteArray("\x41", 1) + QByteArray(0x41, 'q') + '\0') + question(kAbcLocal) << 1;
        // mid(12) removes the answer's own header, leaving a bare record behind a header that
        // announces no questions.
        QTest::newRow("answer records are not questions")
            << header(7, 0, 0x0000) + expectedAnswer(7, kAbcLocal, kLanAddress).mid(12) << 0;
    }

    void queries()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, answers);
        Rig rig;
        const QList<QByteArray> got = rig.answersTo(datagram);
        QCOMPARE(got.size(), answers);
        for (const QByteArray &a : got)
            QCOMPARE(a, expectedAnswer(7, kAbcLocal, kLanAddress));
        // The pure reader agrees and stays inside the datagram.
        QCOMPARE(MdnsResponder::matchQuery(datagram, kAbcLocal).answerCount, answers);
    }

    void answerKeepsTheCaseOfConstruction()
    {
        Rig rig(QStringLiteral("MyPc"));
        // The question differs in case from both labels, so the match must ignore case while the
        // answer copies the stored name.
        const QList<QByteArray> got = rig.answersTo(header(0x0102, 1) + question(wireName({"mypc", "LoCaL"})));
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0], expectedAnswer(0x0102, wireName({"MyPc", "local"}), kLanAddress));
    }

    void interfaceWalk_data()
    {
        QTest::addColumn<QList<MdnsResponder::Interface>>("interfaces");
        QTest::addColumn<QString>("address");
        using I = QList<MdnsResponder::Interface>;

        QTest::newRow("only loopback") << I{nic("lo", {QHostAddress::LocalHost}, true, true, true)} << QString();
        QTest::newRow("none") << I{} << QString();
        QTest::newRow("down") << I{nic("eth0", {QHostAddress("10.0.0.2")}, false, false)} << QString();
        // Being up is not enough. This row clears the running flag alone, while the one before it
        // clears both.
        QTest::newRow("up, not running") << I{nic("eth0", {QHostAddress("10.0.0.2")}, true, false)} << QString();
        QTest::newRow("skips loopback and down")
            << I{nic("lo", {QHostAddress::LocalHost}, true, true, true), nic("eth0", {QHostAddress("10.0.0.2")}, true, false),
                 nic("wlan0", {QHostAddress("10.0.0.3")})} << "10.0.0.3";
        QTest::newRow("IPv6 only interface passed over")
            << I{nic("eth0", {QHostAddress("fe80::2")}), nic("eth1", {QHostAddress("10.0.0.4")})} << "10.0.0.4";
        QTest::newRow("first IPv4 entry of the first")
            << I{nic("eth0", {QHostAddress("fe80::2"), QHostAddress("10.0.0.5"), QHostAddress("10.0.0.6")}),
                 nic("eth1", {QHostAddress("10.0.0.7")})} << "10.0.0.5";
        QTest::newRow("link-local not skipped") << I{nic("eth0", {QHostAddress("169.254.3.4")})} << "169.254.3.4";
        // The first usable interface wins, with no preference by name or address range.
        QTest::newRow("operating system order")
            << I{nic("vbox0", {QHostAddress("192.168.56.1")}), nic("eth0", {QHostAddress("10.0.0.8")})} << "192.168.56.1";
    }

    void interfaceWalk()
    {
        QFETCH(QList<MdnsResponder::Interface>, interfaces);
        QFETCH(QString, address);
        // An empty column stands for the null address that is returned when no interface
        // qualifies.
        QCOMPARE(MdnsResponder::chooseIPv4Address(interfaces), address.isEmpty() ? QHostAddress() : QHostAddress(address));
    }

    void addressChosenAnewForEachAnswer()
    {
        Rig rig;
        rig.interfaces = {nic("lo", {QHostAddress::LocalHost}, true, true, true)};
        // With only loopback up, nothing is answered.
        rig.ask.writeDatagram(header(9, 1) + question(kAbcLocal), QHostAddress::LocalHost, rig.responder.localPort());
        // answersTo() would not help here: its sentinel also goes unanswered when there is no
        // address. A fixed wait is used instead.
        spin(100);
        QVERIFY(!rig.hear.hasPendingDatagrams());
        rig.interfaces = {nic("eth9", {QHostAddress("10.9.9.9")})};
        rig.ask.writeDatagram(header(9, 1) + question(kAbcLocal), QHostAddress::LocalHost, rig.responder.localPort());
        QVERIFY(waitFor([&] { return rig.hear.hasPendingDatagrams(); }));
        QCOMPARE(rig.hear.receiveDatagram().data(), expectedAnswer(9, kAbcLocal, QByteArray("\x0A\x09\x09\x09", 4)));
    }

    void startAndStop()
    {
        // Created before the rig, because the line is logged when the rig's constructor starts the
        // responder.
        LogCapture log;
        Rig rig;
        QVERIFY(log.contains("MdnsResponder: advertising abc.local"));
        const quint16 port = rig.responder.localPort();
        // Starting a running responder succeeds and keeps its socket, as the unchanged port shows.
        QVERIFY(rig.responder.start());
        QCOMPARE(rig.responder.localPort(), port);
        rig.responder.stop();
        QVERIFY(!rig.responder.isRunning());
        QCOMPARE(rig.responder.localPort(), quint16(0));
        // A second stop must be harmless, and the responder must be able to start again
        // afterwards.
        rig.responder.stop();
        QVERIFY(rig.responder.start());
        // Port 0 may give a different port after the restart; answersTo() asks for the current one
        // each time.
        QCOMPARE(rig.answersTo(header(3, 1) + question(kAbcLocal)).size(), 1);
    }

    void bindFailure()
    {
        LogCapture log;
        MdnsResponder r(QStringLiteral("abc"));
        MdnsResponder::Endpoints e;
        e.bindAddress = QHostAddress(QStringLiteral("192.0.2.1"));  // not on this machine
        e.port = 0;
        e.joinGroup = false;
        r.setEndpoints(e);
        QVERIFY(!r.start());
        QVERIFY(!r.isRunning());
        // The match covers the text up to the port only, so the system's own error wording can
        // vary.
        const QStringList lines = log.matching("MdnsResponder: failed to bind port 0 ");
        QCOMPARE(lines.size(), 1);
    }

    void defaultsAreTheMdnsGroup()
    {
        const MdnsResponder::Endpoints e;
        QCOMPARE(e.bindAddress, QHostAddress(QHostAddress::AnyIPv4));
        QCOMPARE(e.port, quint16(5353));
        QCOMPARE(e.answerAddress, QHostAddress("224.0.0.251"));
        QCOMPARE(e.answerPort, quint16(5353));
        QVERIFY(e.joinGroup);
        // A responder that was never given endpoints uses these same defaults, the standard mDNS
        // group and port. It is not started here, so nothing is sent to the real network.
        QCOMPARE(MdnsResponder(QStringLiteral("abc")).endpoints().answerAddress, QHostAddress("224.0.0.251"));
    }
};

// Sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TestMdnsResponder)
#include "tst_mdnsresponder.moc"
