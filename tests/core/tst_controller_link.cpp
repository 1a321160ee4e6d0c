/*
 * Checks the link between VelarcController and its transmitter: text lines, keepalives,
 * reconnection, configuration mode, the WiFi switch and the id check behind the allow-list.
 * Parsing tests push bytes straight into the controller's receive slots and need no port. The
 * others open a simulated transmitter's port and compare three records: what the simulator
 * received, which signals the controller emitted, and the error texts the rig collected. Delays
 * are shortened through setters so that retries and timeouts fit into milliseconds. Spies are
 * created before the action they watch, and a check that nothing was sent needs a wait or a marker
 * line first.
 */
#include "core/devicesecurity.h"
#include "core/serialportlister.h"
#include "core/velarccontroller.h"
#include "link/elrsparametermanager.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/crsfreference.h"
#include "sim/listedport.h"
#include "sim/ptypair.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using kivotest::SimTransmitter;
using kivotest::SimTransmitterPort;
using velarc::VelarcController;

namespace {

// A controller with the three virtual devices and the simulated transmitter
// listed under its stable port name.
struct LinkRig
{
    // Members are built in this order and destroyed in reverse, so the simulator and its port
    // listing are gone before the controller is destroyed. Keep the rig first: the reference c is
    // taken from it.
    ControllerRig rig;
    SimTransmitter sim;
    // Holds a pointer to sim, so it must stay declared after it.
    SimTransmitterPort port{&sim};
    VelarcController &c = rig.controller();

    // Tests also call this on a port that is already open: that drops the current admission and
    // asks for the id again.
    bool connect() { return c.connectTransmitter(sim.portName(), 115200); }
    // Stops at the first device that fails, so a false result can leave the later ones
    // unconnected.
    bool connectDevices() { return c.connectWheelBase(0) && c.connectPedals(1) && c.connectShifter(2); }
    QStringList &errors() { return rig.errors; }

    // Everything the controller wrote so far has reached the transmitter once
    // a marker line written after it has: check "nothing more" after this.
    bool flush()
    {
        // The number makes each marker new, MARK1 and then MARK2, so a second flush cannot be
        // satisfied by the line of the first.
        const QByteArray marker = "MARK" + QByteArray::number(++marks);
        return c.serialWrite(marker + '\n') > 0 && sim.waitForLine(QString::fromLatin1(marker));
    }
    int marks = 0;
};

// Calls the slot by name through the meta-object, so a renamed slot fails here at run time and not
// at compile time. The direct connection runs the slot before this returns, so spies can be read
// at once. A failing QVERIFY leaves only this helper; the calling test carries on, already marked
// as failed.
void feedTransmitter(VelarcController &c, const QByteArray &chunk)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onSerialDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, chunk)));
}

void feedReceiver(VelarcController &c, const QByteArray &chunk)
{
    QVERIFY(QMetaObject::invokeMethod(&c, "onReceiverDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, chunk)));
}

// Takes the first argument of each emission in order, so it suits signals whose first argument is
// text.
QStringList spyTexts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

// Models the filter expected of the transmitter's line reader, to compute expected lines from raw
// frames. Works on its own copy. Line feed and carriage return stay, as do 0x20 to 0x7E; 0x7F and
// everything above go. The cast keeps the range test independent of whether char is signed.
QByteArray printable(QByteArray bytes)
{
    bytes.removeIf([](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return !(u == '\n' || u == '\r' || (u >= 0x20 && u <= 0x7E));
    });
    return bytes;
}

// Counts debug lines that contain a text, whatever the logging rules say.
class DebugCounter
{
public:
    explicit DebugCounter(QString needle)
    {
        // The needle and the count must be set before the handler goes in, because the handler
        // reads them from its first message on.
        s_needle = std::move(needle);
        s_count = 0;
        // Installing a filter passes the existing categories through it at once, so plain qDebug
        // output is enabled from here on even if logging rules had turned it off.
        m_oldFilter = QLoggingCategory::installFilter([](QLoggingCategory *cat) {
            if (qstrcmp(cat->categoryName(), "default") == 0)
                cat->setEnabled(QtDebugMsg, true);
        });
        // Ignores the message type and forwards nothing: while a counter lives, warnings are
        // swallowed too. Keep its scope short.
        m_oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (msg.contains(s_needle))
                ++s_count;
        });
    }
    // The handler goes back first, so messages reach the usual output again before the categories
    // are reset.
    ~DebugCounter()
    {
        qInstallMessageHandler(m_oldHandler);
        QLoggingCategory::installFilter(m_oldFilter);
        QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, false);
    }
    int count() const { return s_count; }

private:
    // Static because Qt takes the filter and the handler as plain function pointers, which cannot
    // carry an object. Two counters alive together would share one needle and one count, so keep
    // one in scope at a time.
    static inline QString s_needle;
    static inline int s_count = 0;
    QLoggingCategory::CategoryFilter m_oldFilter = nullptr;
    QtMessageHandler m_oldHandler = nullptr;
};

// The tests compare the controller's error texts whole, so a changed wording there has to be
// changed here as well.
const QString kWifiNotSent =
    QStringLiteral("WiFi update mode was not sent: configuration mode ended before the command went out.");
const QString kLost = QStringLiteral(
    "Lost connection to the ORN Transmitter and could not reconnect. Check the USB cable and press Connect.");
// One test checks that this text is absent. If the controller's wording moved on without this
// constant, that check would pass without proving anything.
const QString kNotAuthorized = QStringLiteral("Transmitter device is not authorized. Cannot start transmission.");

} // namespace

// QtTest runs each private slot as a test, apart from init, which runs before every test and data
// row, and the _data slots, which fill the table for the test they are named after.
class TestControllerLink : public QObject
{
    Q_OBJECT
private slots:
    // The list of extra ports is shared by the process, so a port left by one test could otherwise
    // be found by the next.
    void init() { velarc::SerialPortLister::clearExtraPorts(); }

    // ---- text lines beside the frames ----

    void transmitterLines_data()
    {
        // Column names and types must match the QFETCH lines of the test, or the fetch fails at
        // run time.
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        const QByteArray frame = kivotest::crsf::buildFrame(0x14, QByteArray("AB\x01Z", 4));
        QTest::newRow("cr lf then a tail") << QList<QByteArray>{"abcde\r\nfg"} << QStringList{"abcde"};
        QTest::newRow("tail completed later") << QList<QByteArray>{"abcde\r\nfg", "h\n"} << QStringList{"abcde", "fgh"};
        // The carriage return before the line feed is stripped, which leaves an empty line, and
        // empty lines give no signal.
        QTest::newRow("only a carriage return") << QList<QByteArray>{"\r\n"} << QStringList{};
        QTest::newRow("empty lines") << QList<QByteArray>{"\n\n\n"} << QStringList{};
        QTest::newRow("cut across chunks") << QList<QByteArray>{"OR", "N-ID:", "x1\n"} << QStringList{"ORN-ID:x1"};
        // Just one carriage return directly before the line feed is removed: "c\r\r\n" gives
        // "c\r", and one inside the text stays.
        QTest::newRow("inner carriage return stays") << QList<QByteArray>{"a\rb\n", "c\r\r\n"}
                                                     << QStringList{"a\rb", "c\r"};
        // The literal is split after \x01 and \xa9 because A and C are hex digits and would be
        // read into the escape. The explicit length of 11 is needed since the bytes contain a
        // zero, which would end a plain literal early.
        QTest::newRow("control and high bytes dropped")
            << QList<QByteArray>{QByteArray("\x01" "A\x1b[B\x7f\xc3\xa9" "C\x00\n", 11)} << QStringList{"A[BC"};
        QTest::newRow("line of control characters") << QList<QByteArray>{QByteArray("\x01\x02\x03\x1f\x7f\x80\xff\n", 8)}
                                                    << QStringList{};
        // The expected text is computed from the frame, because its header and checksum bytes can
        // be printable too and would then join the A, B and Z of the payload.
        QTest::newRow("printable frame bytes lead the next line")
            << QList<QByteArray>{frame + "OK\n"} << QStringList{QString::fromLatin1(printable(frame) + "OK")};
    }

    void transmitterLines()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy spy(&c, &VelarcController::transmitterLineReceived);
        QSignalSpy raw(&c, &VelarcController::telemetryReceived);
        for (const QByteArray &chunk : std::as_const(chunks))
            feedTransmitter(c, chunk);
        QCOMPARE(spyTexts(spy), lines);
        // The raw signal fires once per chunk whether or not a line was completed, and it carries
        // the chunk as it came, control bytes included.
        QCOMPARE(raw.size(), chunks.size());
        QCOMPARE(raw.last().at(0).toByteArray(), chunks.last());
    }

    // Unlike the transmitter's reader, this one lets \x01 through. The rest matches: the carriage
    // return goes, the empty line gives nothing, and "LED" waits in the buffer until
    // "_COMMIT_OK\n" completes it in the next chunk.
    void receiverLinesKeepEveryByte()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy spy(&c, &VelarcController::receiverDataReceived);
        feedReceiver(c, QByteArray("\x01GPS=1\r\n\r\nLED"));
        feedReceiver(c, "_COMMIT_OK\n");
        QCOMPARE(spyTexts(spy), (QStringList{QStringLiteral("\x01GPS=1"), QStringLiteral("LED_COMMIT_OK")}));
    }

    // A listener may close the program's controller on a line; the rest of the
    // chunk is then dropped instead of being split out of freed memory.
    void listenerDeletesTheController_data()
    {
        QTest::addColumn<bool>("receiver");
        QTest::newRow("transmitter") << false;
        QTest::newRow("receiver") << true;
    }

    void listenerDeletesTheController()
    {
        QFETCH(bool, receiver);
        ControllerRig rig(false);
        // A pointer, because the listener deletes the controller during the call. Afterwards it
        // dangles, so the final check uses only the local counter.
        VelarcController *c = &rig.controller();
        int seen = 0;
        QObject::connect(c, receiver ? &VelarcController::receiverDataReceived : &VelarcController::transmitterLineReceived,
                         c, [&] {
                             ++seen;
                             rig.destroyController();
                         });
        // Two more lines follow the first, and the 9000-byte tail is over both buffer limits.
        // Splitting further lines and cutting the tail would both touch the deleted controller, so
        // the slot has to stop right after the first signal.
        const QByteArray chunk = "one\ntwo\nthree\n" + QByteArray(9000, 'x');
        QVERIFY(QMetaObject::invokeMethod(c, receiver ? "onReceiverDataReceived" : "onSerialDataReceived",
                                          Qt::DirectConnection, Q_ARG(QByteArray, chunk)));
        QCOMPARE(seen, 1);
    }

    // A buffer over its limit keeps only its newest bytes; at the limit it is left alone.
    void overlongLinesAreCut_data()
    {
        // The rows sit around the limits: 8192 bytes for the transmitter, cut to 4096, and 1024
        // for the receiver, cut to 512. At 8193 one byte too many drops the older half. The rows
        // exactly at the limit also fix the order of steps: with its newline the buffer would hold
        // 8193 or 1025 bytes, so the line must be taken out before the limit is applied.
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("kept");
        QTest::newRow("transmitter 9000") << false << 9000 << 4096;
        QTest::newRow("transmitter 8192") << false << 8192 << 8192;
        QTest::newRow("transmitter 8193") << false << 8193 << 4096;
        QTest::newRow("receiver 1500") << true << 1500 << 512;
        QTest::newRow("receiver 1024") << true << 1024 << 1024;
    }

    void overlongLinesAreCut()
    {
        QFETCH(bool, receiver);
        QFETCH(int, size);
        QFETCH(int, kept);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy spy(&c, receiver ? &VelarcController::receiverDataReceived : &VelarcController::transmitterLineReceived);
        QByteArray text;
        // The repeating alphabet shows which end was kept: of 9000 bytes the newest 4096 start at
        // index 4904, a Q, while the oldest would start with an A.
        for (int i = 0; i < size; ++i)
            text.append(char('A' + i % 26));
        // In chunks, as a port delivers them; the cut applies after each one.
        for (int at = 0; at < size; at += 1000) {
            const QByteArray part = text.mid(at, 1000);
            receiver ? feedReceiver(c, part) : feedTransmitter(c, part);
        }
        receiver ? feedReceiver(c, "\n") : feedTransmitter(c, "\n");
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString::fromLatin1(text.right(kept)));
    }

    void noiseStaysBounded()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        QSignalSpy lines(&c, &VelarcController::transmitterLineReceived);
        QSignalSpy stats(&c, &VelarcController::linkStatisticsUpdated);
        // A fixed seed gives the same 262144 bytes of noise on each run, so a failure can be
        // repeated.
        QRandomGenerator rng(5);
        for (int i = 0; i < 64; ++i) {
            QByteArray noise(4096, Qt::Uninitialized);
            for (char &ch : noise)
                ch = char(rng.bounded(256));
            feedTransmitter(c, noise);
        }
        // The leading newline closes whatever text the noise left in the buffer, so HELLO stands
        // alone on its line.
        feedTransmitter(c, "\nHELLO\n");
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last().at(0).toString(), QStringLiteral("HELLO"));
        // The longest possible line is a leftover just at the limit plus one whole 4096-byte
        // chunk, since the newline that ends it may be the last byte of that chunk.
        for (const QList<QVariant> &args : std::as_const(lines))
            QVERIFY(args.at(0).toString().size() <= VelarcController::TxLineBufferLimit + 4096);
        // The frame parser finds its way back as well.
        const int before = stats.size();
        QByteArray good = kivotest::crsf::buildFrame(0x14, kivotest::crsf::linkStatisticsPayload(50, 50, 99, 5, 0, 4, 2, 60, 98, 4));
        QByteArray flush;
        // The noise can leave the parser waiting for the rest of a false frame. Repeating the good
        // frame feeds it enough bytes to finish with that and line up again.
        for (int i = 0; i < 30; ++i)
            flush += good;
        feedTransmitter(c, flush);
        QVERIFY(stats.size() > before);
        QCOMPARE(stats.last().at(0).value<velarc::LinkStatistics>().uplinkLinkQuality, quint8(99));
    }

    // ---- keepalive ----

    void keepaliveOnlyWhenIdle()
    {
        LinkRig r;
        // A tick of 20 ms and a silence of 120 ms. Three keepalives are then awaited, which gives
        // at least two gaps to measure.
        r.c.setKeepaliveTimes(20, 120);
        QVERIFY(r.connect());
        QVERIFY(r.sim.waitUntil([&] { return r.sim.keepaliveCount() >= 3; }));
        // Each one follows 120 ms of silence, on the next 20 ms tick; the
        // simulator stamps them when it reads them, a little late under load.
        QList<kivotest::SimClock::time_point> at;
        for (const kivotest::SimLine &l : r.sim.lines())
            if (l.raw.isEmpty())
                at << l.at;
        for (int i = 1; i < at.size(); ++i) {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]).count();
            QVERIFY2(gap >= 90 && gap < 400, qPrintable(QString::number(gap)));
        }

        QVERIFY(r.connectDevices());
        ControllerRig::spin(40);
        // While streaming, a stall of the loaded machine longer than the
        // silence would let a keepalive in between two frames: stream with a
        // silence no stall reaches, for several of them.
        r.c.setKeepaliveTimes(20, 300);
        r.c.startTransmission();
        QVERIFY2(r.c.isRunning(), qPrintable(r.errors().join('\n')));
        // A keepalive sent just before START may still be on its way to the
        // simulator: clear only once START itself has arrived.
        QVERIFY(r.sim.waitForLine(QStringLiteral("START")));
        r.sim.clearRecords();
        // One second spans more than three silences of 300 ms, so a keepalive that ignored the
        // stream would show. The frame count proves that the stream really ran.
        ControllerRig::spin(1000);
        QVERIFY(r.sim.rcFrameCount() > 20);
        QCOMPARE(r.sim.keepaliveCount(), 0);
        // The frames merely held the keepalive back: once they stop, silence builds up again and
        // it returns.
        r.c.stopTransmission();
        QVERIFY(r.sim.waitUntil([&] { return r.sim.keepaliveCount() >= 1; }));
    }

    // ---- automatic reconnection ----

    void reconnectsBehindTheSameName()
    {
        // Follows one link through loss, failed tries and return. The inner block limits the ghost
        // entry and the debug counter to the failing phase, so both are gone before the cable
        // returns.
        LinkRig r;
        r.c.setReconnectIntervalMs(30);
        QSignalSpy connected(&r.c, &VelarcController::serialConnectedChanged);
        QVERIFY(r.connect());
        QVERIFY(r.sim.waitForIdQueries(1));
        const QString name = r.sim.portName();

        r.sim.unplug();
        QTRY_VERIFY(!r.c.isSerialConnected());
        {
            // Listed but gone: the tries fail, and their errors stay out of sight.
            DebugCounter suppressed(QStringLiteral("Serial error during transmitter reconnect (suppressed):"));
            // Lists the old name with no device behind it. That makes the controller try to open
            // the port and fail, which is the case whose errors must stay hidden.
            kivotest::ListedPort ghost(name);
            ControllerRig::spin(150);
            // 150 ms leave room for about five tries at 30 ms; two are enough, so a loaded machine
            // does not fail the test.
            QVERIFY(suppressed.count() >= 2);
        }
        QVERIFY(!r.c.isSerialConnected());
        QVERIFY2(r.errors().isEmpty(), qPrintable(r.errors().join('\n')));

        // Forgets the id query of the first connection, so the wait below proves that the new link
        // was asked again.
        r.sim.clearRecords();
        QVERIFY(r.sim.replug());
        QVERIFY(r.sim.waitForIdQueries(1));
        QVERIFY(r.c.isSerialConnected());
        QCOMPARE(r.c.serialPortName(), name);
        QVERIFY2(r.errors().isEmpty(), qPrintable(r.errors().join('\n')));
        QCOMPARE(connected.first().at(0).toBool(), true);
        QCOMPARE(connected.last().at(0).toBool(), true);

        // Errors show again once the link is back.
        r.c.disconnectTransmitter();
        // Opening a missing port by hand must report exactly one error: the suppression ends with
        // the reconnect, and the failed tries left nothing behind.
        QVERIFY(!r.c.connectTransmitter(name + QStringLiteral("-missing"), 115200));
        QCOMPARE(r.errors().size(), 1);
    }

    void reconnectGivesUpAfter19Tries()
    {
        LinkRig r;
        r.c.setReconnectIntervalMs(10);
        QVERIFY(r.connect());
        const QString name = r.sim.portName();
        // Created before the cable goes, so that the first try is counted too. The needle has to
        // match the controller's debug text, dash included.
        DebugCounter tries(QStringLiteral("Transmitter dropped — reconnecting to"));
        r.sim.unplug();
        kivotest::ListedPort ghost(name);
        QTRY_VERIFY(r.errors().contains(kLost));
        QCOMPARE(tries.count(), 19);
        QCOMPARE(r.errors(), QStringList{kLost});
        // Six more intervals pass with the name still listed, so the unchanged count means that
        // the controller gave up and not that the port was missing.
        ControllerRig::spin(60);
        QCOMPARE(tries.count(), 19);
        QVERIFY(!r.c.isSerialConnected());
    }

    void noReconnectAfterAUserDisconnectOrUnderAnotherName()
    {
        LinkRig r;
        r.c.setReconnectIntervalMs(10);
        QVERIFY(r.connect());
        r.c.disconnectTransmitter();
        // The simulator is still plugged in and listed, so eight intervals without a connection
        // show that a disconnect by the user stops the tries.
        ControllerRig::spin(80);
        QVERIFY(!r.c.isSerialConnected());

        QVERIFY(r.connect());
        r.sim.unplug();
        QTRY_VERIFY(!r.c.isSerialConnected());
        // A second port appears under another name while the lost one is missing. The controller
        // must stay with the name it lost, or it could open an unrelated device.
        kivotest::PtyPair other;
        kivotest::ListedPort otherListed(other.slavePath());
        ControllerRig::spin(100);
        QVERIFY(!r.c.isSerialConnected());
    }

    // ---- configuration mode and the parameter walk ----

    void configModeWithAWalk()
    {
        LinkRig r;
        velarc::ElrsParameterManager *elrs = r.c.elrsParameterManager();
        QSignalSpy mode(&r.c, &VelarcController::configModeChanged);
        // Without a link the start is refused with an error and no mode signal, so listeners don't
        // see a change that did not happen.
        r.c.startConfigMode();
        QCOMPARE(r.errors().last(), QStringLiteral("RP2040 Bridge not connected"));
        QVERIFY(mode.isEmpty());

        QVERIFY(r.connect());
        r.c.startConfigMode();
        // A repeated start changes nothing: still one signal and one CFGMODE ON line. The double
        // stop further down checks the same for leaving.
        r.c.startConfigMode();
        QCOMPARE(mode.size(), 1);
        QVERIFY(r.c.isConfigModeActive());
        QVERIFY(elrs->isConfigModeActive());
        QVERIFY(r.sim.waitUntil([&] { return r.sim.isConfigMode(); }));
        QCOMPARE(r.sim.lineTexts().count(QStringLiteral("CFGMODE ON")), 1);

        QSignalSpy complete(elrs, &velarc::ElrsParameterManager::discoveryComplete);
        elrs->startDiscovery();
        QVERIFY(complete.wait(2000));
        QCOMPARE(elrs->state(), velarc::ElrsParameterManager::Ready);
        QCOMPARE(elrs->parameters().size(), r.sim.walkEntries().size());
        QVERIFY(elrs->parameter(QStringLiteral("Packet Rate")));
        // The chosen index travels as the value: index 1 arrives as a write of byte 1 to field 1.
        QVERIFY(elrs->setParameterByIndex(QStringLiteral("Packet Rate"), 1));
        QVERIFY(r.sim.waitForParameterWrites(1));
        QCOMPARE(r.sim.parameterWrites().first().fieldId, std::uint8_t(1));
        QCOMPARE(r.sim.parameterWrites().first().value, QByteArray(1, '\x01'));

        // With the devices connected, configuration mode is what stands in the way of the start,
        // and the error names it.
        QVERIFY(r.connectDevices());
        r.c.startTransmission();
        QCOMPARE(r.errors().last(), QStringLiteral("Stop configuring before starting transmission"));
        QVERIFY(!r.c.isRunning());

        r.c.stopConfigMode();
        r.c.stopConfigMode();
        QCOMPARE(mode.size(), 2);
        QVERIFY(r.sim.waitUntil([&] { return !r.sim.isConfigMode(); }));
        // Leaving configuration mode keeps the result of the walk; the manager does not have to
        // discover again.
        QCOMPARE(elrs->state(), velarc::ElrsParameterManager::Ready);

        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY2(r.c.isRunning(), qPrintable(r.errors().join('\n')));
        r.c.startConfigMode();
        QCOMPARE(r.errors().last(), QStringLiteral("Stop transmission before configuring"));
        QVERIFY(!r.c.isConfigModeActive());
    }

    // Losing the cable does not end configuration mode. Stopping must still work with no port
    // open, with one signal and the parameter manager leaving the mode too.
    void configModeSurvivesAnUnplug()
    {
        LinkRig r;
        QVERIFY(r.connect());
        r.c.startConfigMode();
        r.sim.unplug();
        QTRY_VERIFY(!r.c.isSerialConnected());
        QVERIFY(r.c.isConfigModeActive());
        QSignalSpy mode(&r.c, &VelarcController::configModeChanged);
        r.c.stopConfigMode();
        QCOMPARE(mode.size(), 1);
        QCOMPARE(mode.at(0).at(0).toBool(), false);
        QVERIFY(!r.c.elrsParameterManager()->isConfigModeActive());
    }

    // ---- WiFi update mode ----

    void wifiRefusals()
    {
        LinkRig r;
        // The three times belong to the first group of writes, the second group and the end of the
        // switch, as the later tests show.
        r.c.setWifiStepTimes(30, 60, 100);
        QString why;
        QVERIFY(!r.c.enterElrsWifiMode(true, &why));
        QCOMPARE(why, QStringLiteral("ORN Transmitter not connected"));
        QVERIFY(r.connect());
        // The reason pointer is optional; here a null one is passed.
        QVERIFY(r.c.enterElrsWifiMode(true, nullptr));
        QVERIFY(r.c.isWifiModeSwitching());
        QVERIFY(!r.c.enterElrsWifiMode(false, &why));
        QCOMPARE(why, QStringLiteral("Already switching to WiFi mode"));
        QTRY_VERIFY(!r.c.isWifiModeSwitching());

        QVERIFY(r.connectDevices());
        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY(r.c.isRunning());
        QVERIFY(!r.c.enterElrsWifiMode(false, &why));
        QCOMPARE(why, QStringLiteral("Stop transmission first"));
        // Refusals come back through the return value and the reason text, not as error signals,
        // so the caller decides what to show.
        QVERIFY(r.errors().isEmpty());
    }

    void wifiSequenceEntersAndLeavesConfigMode()
    {
        LinkRig r;
        r.c.setWifiStepTimes(60, 200, 400);
        QVERIFY(r.connect());
        QSignalSpy sent(&r.c, &VelarcController::elrsWifiModeSent);
        QVERIFY(r.c.enterElrsWifiMode(true));
        // The switch turned configuration mode on by itself, so it also turns it off at the end.
        // The next test covers a mode that was already on.
        QVERIFY(r.c.isConfigModeActive());
        QVERIFY(sent.wait(1000));
        // The signal tells that the controller is done, but the bytes may still be on their way,
        // so the simulator's count is awaited separately.
        QVERIFY(r.sim.waitForParameterWrites(6));
        QCOMPARE(sent.at(0).at(0).toBool(), true);
        QVERIFY(!r.c.isWifiModeSwitching());
        QVERIFY(!r.c.isConfigModeActive());
        QVERIFY(r.sim.waitForLine(QStringLiteral("CFGMODE OFF")));

        // Without a walk the receiver's command is field 17: 1 then 4, each sent three times.
        const QList<kivotest::SimParameterWrite> writes = r.sim.parameterWrites();
        QCOMPARE(writes.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(writes[i].destination, std::uint8_t(0xEE));
            QCOMPARE(writes[i].origin, std::uint8_t(0xEF));
            QCOMPARE(writes[i].fieldId, std::uint8_t(17));
            QCOMPARE(writes[i].value, QByteArray(1, i < 3 ? '\x01' : '\x04'));
        }
        const QStringList texts = r.sim.lineTexts();
        QVERIFY(texts.indexOf(QStringLiteral("CFGMODE ON")) < texts.indexOf(QStringLiteral("CFGMODE OFF")));
        QVERIFY(r.errors().isEmpty());
    }

    void wifiUsesTheWalkedFieldAndKeepsConfigMode()
    {
        LinkRig r;
        r.c.setWifiStepTimes(40, 80, 250);
        QVERIFY(r.connect());
        r.c.startConfigMode();
        velarc::ElrsParameterManager *elrs = r.c.elrsParameterManager();
        QSignalSpy complete(elrs, &velarc::ElrsParameterManager::discoveryComplete);
        elrs->startDiscovery();
        QVERIFY(complete.wait(2000));
        const velarc::ElrsParameter *wifi = elrs->parameter(QStringLiteral("Enable WiFi"));
        QVERIFY(wifi);
        QVERIFY(wifi->id != 16);

        QSignalSpy sent(&r.c, &VelarcController::elrsWifiModeSent);
        QVERIFY(r.c.enterElrsWifiMode(false));
        QVERIFY(sent.wait(1000));
        QCOMPARE(sent.at(0).at(0).toBool(), false);
        // The mode was on before the switch and belongs to whoever started it, so finishing the
        // switch must not end it.
        QVERIFY(r.c.isConfigModeActive());
        QVERIFY(r.sim.waitForParameterWrites(6));
        for (const kivotest::SimParameterWrite &w : r.sim.parameterWrites())
            QCOMPARE(w.fieldId, wifi->id);
        // CFGMODE OFF could still be in transit, so its absence means something only after the
        // marker has arrived.
        QVERIFY(r.flush());
        QVERIFY(!r.sim.lineTexts().contains(QStringLiteral("CFGMODE OFF")));
    }

    // Configuration mode ended before the writes went out: no success signal.
    void wifiNotSentWhenConfigModeEndsEarly_data()
    {
        QTest::addColumn<int>("stopAfterMs");
        QTest::addColumn<int>("writes");
        // The step times are 100, 200 and 300 ms. A stop at 20 ms comes before the first group, so
        // nothing is written; one at 150 ms comes after its three writes but before the second
        // group.
        QTest::newRow("before the first write") << 20 << 0;
        QTest::newRow("between the writes") << 150 << 3;
    }

    void wifiNotSentWhenConfigModeEndsEarly()
    {
        QFETCH(int, stopAfterMs);
        QFETCH(int, writes);
        LinkRig r;
        r.c.setWifiStepTimes(100, 200, 300);
        QVERIFY(r.connect());
        QSignalSpy sent(&r.c, &VelarcController::elrsWifiModeSent);
        QVERIFY(r.c.enterElrsWifiMode(true));
        ControllerRig::spin(stopAfterMs);
        r.c.stopConfigMode();
        QTRY_VERIFY(!r.c.isWifiModeSwitching());
        QVERIFY(sent.isEmpty());
        QCOMPARE(r.errors(), QStringList{kWifiNotSent});
        QVERIFY(r.flush());
        QCOMPARE(r.sim.parameterWrites().size(), writes);
        // A new switch may start at once.
        QVERIFY(r.c.enterElrsWifiMode(true));
    }

    // A pulled cable keeps configuration mode but the command never left.
    void wifiNotSentWhenTheCableGoes()
    {
        LinkRig r;
        // The wide step from 100 to 500 ms leaves time to pull the cable and notice the loss after
        // the first three writes and before the second group.
        r.c.setWifiStepTimes(100, 500, 600);
        QVERIFY(r.connect());
        QSignalSpy sent(&r.c, &VelarcController::elrsWifiModeSent);
        QVERIFY(r.c.enterElrsWifiMode(false));
        QVERIFY(r.sim.waitForParameterWrites(3));
        r.sim.unplug();
        QTRY_VERIFY(!r.c.isSerialConnected());
        // The loss does not abort the switch at once: it stays busy until its last step, which
        // reports the error. Configuration mode, started by the switch, ends as well.
        QVERIFY(r.c.isWifiModeSwitching());
        QTRY_VERIFY(!r.c.isWifiModeSwitching());
        QVERIFY(sent.isEmpty());
        QCOMPARE(r.errors(), QStringList{QStringLiteral(
            "WiFi update mode was not sent: the ORN Transmitter was disconnected before the command went out.")});
        QVERIFY(!r.c.isConfigModeActive());
    }

    // ---- the id query and the allow-list ----

    void idQueryRetriesThenStops()
    {
        LinkRig r;
        r.c.setIdQueryTimeouts(80, 40);
        r.sim.setIdSilent(true);
        QVERIFY(r.connect());
        // One query and three retries. The 150 ms that follow are longer than either timeout, so a
        // fifth query would be seen.
        QVERIFY(r.sim.waitForIdQueries(4));
        ControllerRig::spin(150);
        QCOMPARE(r.sim.idQueryCount(), 4);
        QVERIFY(!r.c.isTransmitterAuthorized());
        QVERIFY(r.c.deviceSecurity()->currentDeviceId().isEmpty());
        // Provisioning mode lets it drive without an answer.
        QVERIFY(r.connectDevices());
        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY(r.c.isRunning());
    }

    void lateAnswerCancelsTheRetries()
    {
        LinkRig r;
        r.c.setIdQueryTimeouts(60, 40);
        r.sim.setDeviceId(QStringLiteral("  ab12 "));
        // The first query stays unanswered and the second is answered. The count must then remain
        // at 2 for 200 ms, several retry periods. The id arrives as "  ab12 " and is stored
        // trimmed and in upper case as AB12.
        r.sim.setIdFirstAnsweredQuery(2);
        QSignalSpy auth(&r.c, &VelarcController::transmitterAuthorizationChanged);
        QVERIFY(r.connect());
        QVERIFY(auth.wait(1000));
        QCOMPARE(auth.at(0).at(0).toBool(), true);
        ControllerRig::spin(200);
        QCOMPARE(r.sim.idQueryCount(), 2);
        QCOMPARE(r.c.deviceSecurity()->currentDeviceId(), QStringLiteral("AB12"));
        QCOMPARE(r.c.deviceSecurity()->authorizedDevices(), QStringList{QStringLiteral("AB12")});
    }

    void answersOnlyWithTheExactPrefix()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        // With provisioning off, a well-formed answer still sets the current id but does not admit
        // it. Recognising an answer and admitting a device are separate steps, and the prefix must
        // match in case and include its colon.
        c.deviceSecurity()->setProvisioningMode(false);
        feedTransmitter(c, "orn-id:AB12\nORN-ID\n");
        QVERIFY(c.deviceSecurity()->currentDeviceId().isEmpty());
        feedTransmitter(c, "ORN-ID:CD34\n");
        QCOMPARE(c.deviceSecurity()->currentDeviceId(), QStringLiteral("CD34"));
        QVERIFY(!c.isTransmitterAuthorized());
    }

    void blankIdNeverAuthorizes_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("nothing after the prefix") << QByteArray("ORN-ID:\n");
        QTest::newRow("blanks") << QByteArray("ORN-ID:   \n");
        QTest::newRow("tab and carriage return") << QByteArray("ORN-ID:\t \r\n");
    }

    void blankIdNeverAuthorizes()
    {
        // No id is no transmitter: provisioning must not enrol it, and with
        // provisioning off an empty entry must not admit it either.
        QFETCH(QByteArray, answer);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        velarc::DeviceSecurity *sec = c.deviceSecurity();
        QVERIFY(sec->isProvisioningMode());
        QSignalSpy auth(&c, &VelarcController::transmitterAuthorizationChanged);
        feedTransmitter(c, answer);
        QVERIFY(!c.isTransmitterAuthorized());
        QVERIFY(sec->authorizedDevices().isEmpty());

        sec->setProvisioningMode(false);
        feedTransmitter(c, answer);
        QVERIFY(!c.isTransmitterAuthorized());
        QVERIFY(sec->authorizedDevices().isEmpty());
        // The transmitter was not admitted before either, so nothing changed and no signal may be
        // sent.
        QCOMPARE(auth.count(), 0);

        // After an admitted id, a blank answer withdraws the admission.
        sec->setProvisioningMode(true);
        feedTransmitter(c, "ORN-ID:AB12\n");
        QVERIFY(c.isTransmitterAuthorized());
        feedTransmitter(c, answer);
        QVERIFY(!c.isTransmitterAuthorized());
        QVERIFY(sec->currentDeviceId().isEmpty());
        // The blank answer clears the current id and the admission, but the earlier enrolment
        // stays on the list. The two signals are the admission and its withdrawal.
        QCOMPARE(sec->authorizedDevices(), QStringList{QStringLiteral("AB12")});
        QCOMPARE(auth.count(), 2);
        QCOMPARE(auth.last().at(0).toBool(), false);
    }

    void answerBehindTelemetryBytes()
    {
        // Regression: printable bytes of a telemetry frame lead the next text
        // line, and an answer that did not start the line was ignored.
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        c.deviceSecurity()->setProvisioningMode(false);
        // Ten printable payload bytes end up in front of the answer on the same text line, so the
        // prefix has to be found inside the line.
        QByteArray chunk = kivotest::crsf::buildFrame(0x14, QByteArray("ABCDEFGHIJ", 10));
        chunk += "ORN-ID:AB12\n";
        feedTransmitter(c, chunk);
        QCOMPARE(c.deviceSecurity()->currentDeviceId(), QStringLiteral("AB12"));
    }

    void allowListDecidesTheStart()
    {
        LinkRig r;
        velarc::DeviceSecurity *sec = r.c.deviceSecurity();
        sec->setProvisioningMode(false);
        r.sim.setDeviceId(QStringLiteral("FEED01"));
        QSignalSpy rejected(sec, &velarc::DeviceSecurity::deviceRejected);
        QVERIFY(r.connect());
        QVERIFY(rejected.wait(1000));
        QVERIFY(r.connectDevices());
        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY(!r.c.isRunning());
        QCOMPARE(r.errors().last(), kNotAuthorized);

        // Enrolled in provisioning mode, then admitted with it off.
        sec->setProvisioningMode(true);
        // Enrolment happens when an answer arrives, so the port is opened again to ask for the id
        // once more after the mode changed. The third connect does the same with provisioning off,
        // where only the list can admit the device.
        QVERIFY(r.connect());
        QTRY_VERIFY(sec->authorizedDevices().contains(QStringLiteral("FEED01")));
        sec->setProvisioningMode(false);
        QVERIFY(r.connect());
        QTRY_VERIFY(r.c.isTransmitterAuthorized());
        r.c.startTransmission();
        QVERIFY2(r.c.isRunning(), qPrintable(r.errors().join('\n')));
    }

    // Auto-start waits for the allow list instead of trying a start that
    // must fail: an unlisted transmitter gets no error box on each change.
    void autoStartWaitsForTheAllowList()
    {
        LinkRig r;
        velarc::DeviceSecurity *sec = r.c.deviceSecurity();
        sec->setProvisioningMode(false);
        r.sim.setDeviceId(QStringLiteral("FEED02"));
        r.c.setAutoStartEnabled(true);
        QVERIFY(r.connectDevices());
        QSignalSpy rejected(sec, &velarc::DeviceSecurity::deviceRejected);
        QVERIFY(r.connect());
        QVERIFY(rejected.wait(1000));
        // Dropping and reconnecting a device is the kind of change that triggers auto-start. With
        // the transmitter rejected it must neither start nor report an error.
        r.c.disconnectWheelBase();
        QVERIFY(r.c.connectWheelBase(0));
        ControllerRig::spin(60);
        QVERIFY(!r.c.isRunning());
        QVERIFY2(!r.errors().contains(kNotAuthorized), qPrintable(r.errors().join('\n')));

        // Once admitted, the same change starts the stream.
        sec->setProvisioningMode(true);
        QVERIFY(r.connect());
        // No startTransmission call here: the answer to the new id query enrols the transmitter,
        // and that admission sets off the start.
        QTRY_VERIFY(r.c.isRunning());
    }

    // A new link must answer for itself: the previous transmitter's admission
    // ends with its cable, and listeners are told.
    void authorizationEndsWithTheLink()
    {
        LinkRig r;
        r.c.setReconnectIntervalMs(20);
        velarc::DeviceSecurity *sec = r.c.deviceSecurity();
        r.sim.setDeviceId(QStringLiteral("FEED01"));
        // Enrolled through provisioning, the way the user admits it.
        QSignalSpy auth(&r.c, &VelarcController::transmitterAuthorizationChanged);
        QVERIFY(r.connect());
        QTRY_VERIFY(r.c.isTransmitterAuthorized());
        // Turning provisioning off does not withdraw an admission already given, so the start
        // below still succeeds.
        sec->setProvisioningMode(false);
        QVERIFY(r.connectDevices());
        ControllerRig::spin(40);
        r.c.startTransmission();
        QVERIFY(r.c.isRunning());

        // The cable goes; a transmitter that never answers comes back under the name.
        r.sim.setIdSilent(true);
        r.sim.unplug();
        QTRY_VERIFY(!r.c.isSerialConnected());
        QVERIFY(!r.c.isTransmitterAuthorized());
        QVERIFY(sec->currentDeviceId().isEmpty());
        QCOMPARE(auth.size(), 2);
        QCOMPARE(auth.last().at(0).toBool(), false);
        QVERIFY(!r.c.isRunning());

        QVERIFY(r.sim.replug());
        QTRY_VERIFY(r.c.isSerialConnected());
        QVERIFY(r.sim.waitForIdQueries(1));
        r.c.startTransmission();
        QVERIFY(!r.c.isRunning());
        QCOMPARE(r.errors().last(), kNotAuthorized);
        // Still the admission and its withdrawal: neither the return of the link nor the refused
        // start sends another signal.
        QCOMPARE(auth.size(), 2);
    }

    void reconnectingAnOpenPortDropsTheAdmission()
    {
        LinkRig r;
        r.c.deviceSecurity()->setProvisioningMode(true);
        QSignalSpy auth(&r.c, &VelarcController::transmitterAuthorizationChanged);
        QVERIFY(r.connect());
        QTRY_VERIFY(r.c.isTransmitterAuthorized());
        r.c.deviceSecurity()->setProvisioningMode(false);
        // A silent simulator cannot admit itself again. The check follows the connect without any
        // wait, so the old admission must be dropped within that call and not when a timeout ends.
        r.sim.setIdSilent(true);
        QVERIFY(r.connect());
        QVERIFY(!r.c.isTransmitterAuthorized());
        QCOMPARE(auth.size(), 2);
        QCOMPARE(auth.last().at(0).toBool(), false);

        // A user disconnect clears it too, with its signal.
        r.sim.setIdSilent(false);
        r.c.deviceSecurity()->setProvisioningMode(true);
        QVERIFY(r.connect());
        QTRY_VERIFY(r.c.isTransmitterAuthorized());
        r.c.disconnectTransmitter();
        QVERIFY(!r.c.isTransmitterAuthorized());
        QCOMPARE(auth.last().at(0).toBool(), false);
        QVERIFY(r.c.deviceSecurity()->currentDeviceId().isEmpty());
    }
};

// Runs with a core application: the ports and timers need an event loop but no display. The moc
// file must be included below because the test class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestControllerLink)
#include "tst_controller_link.moc"
