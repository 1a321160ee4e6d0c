/*
 * Drives the parameter manager with text lines as the transmitter would print them and checks what
 * it decodes, reports and writes back. A walk goes from a start line through field lines to a done
 * line, and each decoded field becomes a named parameter. Two helpers build the bytes of an entry
 * and its hex line, while a fake writer records outgoing data in place of a serial port. Every
 * test makes its own fixture, so no state passes from one to the next. The tests also cover how a
 * walk ends otherwise: empty, timed out or aborted.
 */
#include "core/crsfprotocol.h"
#include "link/elrsparametermanager.h"
#include "sim/crsfreference.h"

#include <QSignalSpy>
#include <QtTest>

using velarc::ElrsParameter;
using velarc::ElrsParameterManager;

// Stands in for the controller: records what the manager writes.
class FakeWriter : public QObject
{
    Q_OBJECT
public:
    QList<QByteArray> writes;
    // Q_INVOKABLE puts it into the meta-object, so it can be called by name on a plain QObject. It
    // reports all bytes as written, so each write counts as a success.
    Q_INVOKABLE qlonglong serialWrite(const QByteArray &data)
    {
        writes.append(data);
        return data.size();
    }
};

namespace {

// Writes the entry as two-digit hex bytes with spaces between, as in "FIELD 4: 00 0c". The cast to
// quint8 keeps bytes from 0x80 up from being formatted as negative numbers.
QString fieldLine(int id, const QByteArray &entry)
{
    QStringList hex;
    for (char c : entry)
        hex << QStringLiteral("%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    return QStringLiteral("FIELD %1: %2").arg(id).arg(hex.join(QLatin1Char(' ')));
}

// Lays out one entry: parent, type, name with its closing zero byte, then whatever the type needs.
// "Bind" with an empty rest makes 2 + 4 + 1 = 7 bytes.
QByteArray entry(quint8 parent, quint8 type, const QByteArray &name, const QByteArray &rest)
{
    QByteArray e;
    e.append(char(parent));
    e.append(char(type));
    e.append(name);
    e.append('\0');
    e.append(rest);
    return e;
}

} // namespace

class TestElrsParameterManager : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeWriter writer;
        velarc::CrsfProtocol protocol;
        // Declared last because members are initialised in order, and the manager is handed the
        // addresses of the two above.
        ElrsParameterManager *manager = new ElrsParameterManager(&protocol, &writer);
    };

private slots:
    void walkDecodesEntries()
    {
        Fixture f;
        QSignalSpy progress(f.manager, &ElrsParameterManager::discoveryProgress);
        QSignalSpy complete(f.manager, &ElrsParameterManager::discoveryComplete);
        // Has to come before startDiscovery(), which otherwise only reports an error and writes
        // nothing.
        f.manager->setConfigModeActive(true);
        f.manager->startDiscovery();
        // The request goes out once, and the state changes at the same time without waiting for an
        // answer.
        QCOMPARE(f.writer.writes, QList<QByteArray>{QByteArray("WALKRF\n")});
        QCOMPARE(f.manager->state(), ElrsParameterManager::WalkingFields);

        f.manager->onTransmitterLine(QStringLiteral("WALK: starting"));
        // The rest is 13 bytes: 11 of option text, a zero byte and the value 2. The empty option
        // in the middle keeps its place as index 1, so value 2 selects "150Hz". No maximum is
        // sent, so it comes from the last option index.
        f.manager->onTransmitterLine(
            fieldLine(1, entry(0, ElrsParameter::TextSelection, "Packet Rate", QByteArray("50Hz;;150Hz\0\x02", 13))));
        // Junk before FIELD is skipped. The bytes are signed for this type: FF, 80 and 7F are read
        // as value -1, minimum -128 and maximum 127.
        f.manager->onTransmitterLine(QStringLiteral("xx") + fieldLine(2, entry(0, ElrsParameter::Int8, "Trim", QByteArray("\xFF\x80\x7F\x00", 4))));
        // There are no number bytes here, only the units text, so the value falls back to 0 and
        // "ms" is still kept as units.
        f.manager->onTransmitterLine(fieldLine(3, entry(0, ElrsParameter::Uint8, "Count", "ms")));
        f.manager->onTransmitterLine(fieldLine(4, entry(0, ElrsParameter::Folder, "Wifi", "")));
        // From here on come lines that yield no parameter: a failed read, bytes that are not hex
        // or do not fit in a byte, an entry too short, a field number that is none, and a missing
        // colon.
        f.manager->onTransmitterLine(QStringLiteral("FIELD 5: (Read Failed)"));
        f.manager->onTransmitterLine(QStringLiteral("FIELD 6: 01 zz"));
        f.manager->onTransmitterLine(QStringLiteral("FIELD 7: 1ff 02"));
        f.manager->onTransmitterLine(QStringLiteral("FIELD 8: 01"));
        f.manager->onTransmitterLine(QStringLiteral("FIELD x: 01 02"));
        f.manager->onTransmitterLine(QStringLiteral("FIELD 9 01 02"));
        // The header sent twice: decode from its last copy.
        const QByteArray twice = entry(0, ElrsParameter::Command, "Bind", "") + entry(0, ElrsParameter::Command, "Bind", "");
        f.manager->onTransmitterLine(fieldLine(10, twice));
        f.manager->onTransmitterLine(QStringLiteral("WALK: done"));

        QCOMPARE(f.manager->state(), ElrsParameterManager::Ready);
        QCOMPARE(complete.count(), 1);
        // Eleven field lines were sent. The one with "x" as its number and the one without a colon
        // do not count, which leaves 9. Lines with a proper number count even when their bytes
        // cannot be decoded, so only 5 parameters result.
        QCOMPARE(progress.last().at(0).toInt(), 9);
        // The total is a fixed guess of 8, which the count may pass.
        QCOMPARE(progress.last().at(1).toInt(), 8);
        QCOMPARE(f.manager->parameters().size(), 5);

        const ElrsParameter *rate = f.manager->parameter(QStringLiteral("Packet Rate"));
        QVERIFY(rate);
        QCOMPARE(rate->options.size(), 3);
        QCOMPARE(rate->options.at(1).label, QString());
        QCOMPARE(rate->options.at(2).index, 2);
        QCOMPARE(rate->currentValue, 2);
        QCOMPARE(rate->max, 2);
        const ElrsParameter *trim = f.manager->parameter(QStringLiteral("Trim"));
        QVERIFY(trim);
        QCOMPARE(trim->currentValue, -1);
        QCOMPARE(trim->min, -128);
        QCOMPARE(trim->max, 127);
        const ElrsParameter *count = f.manager->parameter(QStringLiteral("Count"));
        QCOMPARE(count->currentValue, 0);
        QCOMPARE(count->units, QStringLiteral("ms"));
        QVERIFY(f.manager->parameter(QStringLiteral("Wifi"))->readOnly);
        QCOMPARE(f.manager->parameter(QStringLiteral("Bind"))->id, quint8(10));
        // Names are matched with upper and lower case kept apart.
        QVERIFY(!f.manager->parameter(QStringLiteral("bind")));
    }

    void setParameterByIndexChecks()
    {
        Fixture f;
        QSignalSpy errors(f.manager, &ElrsParameterManager::error);
        f.manager->setConfigModeActive(true);
        // The walk can be opened by the transmitter's own start line, so no startDiscovery() is
        // needed here.
        f.manager->onTransmitterLine(QStringLiteral("WALK: starting"));
        f.manager->onTransmitterLine(
            fieldLine(4, entry(0, ElrsParameter::TextSelection, "Power", QByteArray("10;25;50\0\x00\x00\x05", 12))));
        f.manager->onTransmitterLine(fieldLine(5, entry(0, ElrsParameter::Uint8, "Num", QByteArray("\x01\x00\x05\x01", 4))));
        f.manager->onTransmitterLine(QStringLiteral("WALK: done"));

        QVERIFY(!f.manager->setParameterByIndex(QStringLiteral("Power"), 3)); // max 5, but only 3 options
        // The three refusals have different causes: an index past the options, an unknown name,
        // and a parameter that is a number and not a choice. Each leaves one error, read below in
        // the same order.
        QVERIFY(!f.manager->setParameterByIndex(QStringLiteral("Nope"), 0));
        QVERIFY(!f.manager->setParameterByIndex(QStringLiteral("Num"), 0));
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Option index 3 out of range for 'Power'."));
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("Unknown ELRS parameter: Nope"));
        QCOMPARE(errors.at(2).at(0).toString(), QStringLiteral("Parameter 'Num' is not an enum (text selection)."));

        // Cleared so that the count below belongs to the next call alone.
        f.writer.writes.clear();
        QVERIFY(f.manager->setParameterByIndex(QStringLiteral("Power"), 2));
        QCOMPARE(f.writer.writes.size(), 1);
        // The payload is the field id 4 followed by the option index 2.
        QCOMPARE(f.writer.writes.at(0), kivotest::crsf::buildExtendedFrame(0x2D, 0xEE, 0xEF, QByteArray("\x04\x02", 2)));
        // The stored value follows at once, without waiting for the transmitter to confirm it.
        QCOMPARE(f.manager->parameter(QStringLiteral("Power"))->currentValue, 2);

        // Aborting after a finished walk keeps both parameters but leaves Ready, and setting a
        // value is refused from then on even though the name is still known.
        f.manager->abortDiscovery();
        QCOMPARE(f.manager->state(), ElrsParameterManager::Aborted);
        QCOMPARE(f.manager->parameters().size(), 2);
        QVERIFY(!f.manager->setParameterByIndex(QStringLiteral("Power"), 1));
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("ELRS parameters are not yet discovered."));
    }

    void writeParamRawSendsThreeTimes()
    {
        Fixture f;
        QSignalSpy errors(f.manager, &ElrsParameterManager::error);
        f.manager->writeParamRaw(7, 1);
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Start configuring to read/change ELRS RF settings."));
        f.manager->setConfigModeActive(true);
        // The value travels as one byte, so 256 and -1 lie just outside the range 0 to 255. Both
        // are refused before anything is written.
        f.manager->writeParamRaw(7, 256);
        f.manager->writeParamRaw(7, -1);
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("ELRS option index -1 out of byte range."));
        QVERIFY(f.writer.writes.isEmpty());
        f.manager->writeParamRaw(7, 1);
        // The first copy goes out inside the call. The other two need the event loop, which the
        // waiting check on the next line lets run.
        QCOMPARE(f.writer.writes.size(), 1);
        QTRY_COMPARE(f.writer.writes.size(), 3);
        // All three copies must be the same frame: field 7, value 1.
        const QByteArray frame = kivotest::crsf::buildExtendedFrame(0x2D, 0xEE, 0xEF, QByteArray("\x07\x01", 2));
        for (const QByteArray &w : std::as_const(f.writer.writes))
            QCOMPARE(w, frame);
    }

    void walkEndings()
    {
        Fixture f;
        QSignalSpy errors(f.manager, &ElrsParameterManager::error);
        QSignalSpy aborted(f.manager, &ElrsParameterManager::discoveryAborted);
        // Short, so that the timeout below comes quickly; the first walk is ended by hand before
        // the event loop runs.
        f.manager->setWalkTimeoutMs(30);
        f.manager->setConfigModeActive(true);
        f.manager->startDiscovery();
        f.manager->startDiscovery(); // already walking: nothing at all
        QCOMPARE(f.writer.writes.size(), 1);
        f.manager->onTransmitterLine(QStringLiteral("WALK: done"));
        // A walk that ends without a single parameter goes back to Idle with an error, not to
        // Ready with an empty list.
        QCOMPARE(f.manager->state(), ElrsParameterManager::Idle);
        QCOMPARE(errors.last().at(0).toString(),
                 QStringLiteral("No ELRS parameters could be read — this transmitter may be send-only (no half-duplex)."));

        f.manager->startDiscovery();
        // No line answers this walk, so only the timeout can bring it back to Idle.
        QTRY_COMPARE(f.manager->state(), ElrsParameterManager::Idle);
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("ELRS walk timed out"));

        f.manager->startDiscovery();
        f.manager->setConfigModeActive(false);
        QCOMPARE(f.manager->state(), ElrsParameterManager::Aborted);
        // Only leaving config mode during the walk counts as aborted. The empty walk and the
        // timeout before it reported an error instead.
        QCOMPARE(aborted.count(), 1);
        f.manager->startDiscovery();
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Start configuring to read/change ELRS RF settings."));
    }

    void walkStateTransitions()
    {
        Fixture f;
        QSignalSpy started(f.manager, &ElrsParameterManager::discoveryStarted);
        QSignalSpy progress(f.manager, &ElrsParameterManager::discoveryProgress);
        QSignalSpy complete(f.manager, &ElrsParameterManager::discoveryComplete);
        QSignalSpy aborted(f.manager, &ElrsParameterManager::discoveryAborted);
        QSignalSpy errors(f.manager, &ElrsParameterManager::error);

        // A walk the transmitter starts by itself is followed without config mode.
        f.manager->onTransmitterLine(QStringLiteral("  WALK: starting\r"));
        QCOMPARE(started.size(), 1);
        // Progress is reported once at the start, as 0 of 8, before any field has arrived.
        QCOMPARE(progress.last(), (QList<QVariant>{0, 8}));
        for (int id = 1; id <= 20; ++id)
            f.manager->onTransmitterLine(fieldLine(id, entry(0, ElrsParameter::Command, QByteArray("Cmd") + QByteArray::number(id), "")));
        // One report at the start and one for each of the 20 fields. The total stays at 8 even
        // when the count goes past it.
        QCOMPARE(progress.size(), 21);
        QCOMPARE(progress.at(1), (QList<QVariant>{1, 8}));
        QCOMPARE(progress.last(), (QList<QVariant>{20, 8}));
        // The marker is found inside the line, so leftover characters in front of it do not keep
        // the walk from ending.
        f.manager->onTransmitterLine(QStringLiteral("junk WALK: done"));
        QCOMPARE(f.manager->state(), ElrsParameterManager::Ready);
        QCOMPARE(complete.size(), 1);

        // Ignored outside a walk.
        f.manager->onTransmitterLine(QStringLiteral("WALK: done"));
        f.manager->onTransmitterLine(fieldLine(30, entry(0, ElrsParameter::Command, "Late", "")));
        QCOMPARE(complete.size(), 1);
        QCOMPARE(f.manager->parameters().size(), 20);

        // Leaving config mode in Ready keeps Ready; only the config check then fails.
        f.manager->setConfigModeActive(true);
        f.manager->setConfigModeActive(false);
        QCOMPARE(f.manager->state(), ElrsParameterManager::Ready);
        QVERIFY(aborted.isEmpty());
        QVERIFY(!f.manager->setParameterByIndex(QStringLiteral("Cmd1"), 0));
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Start configuring to read/change ELRS RF settings."));

        // A new start line clears the list and starts over.
        f.manager->onTransmitterLine(QStringLiteral("WALK: starting"));
        QCOMPARE(started.size(), 2);
        QVERIFY(f.manager->parameters().isEmpty());
        QVERIFY(!f.manager->parameter(QStringLiteral("Cmd1")));

        // Abort keeps the list; in Idle or Aborted it is silent.
        f.manager->onTransmitterLine(fieldLine(1, entry(0, ElrsParameter::Command, "Bind", "")));
        f.manager->abortDiscovery();
        QCOMPARE(f.manager->state(), ElrsParameterManager::Aborted);
        QCOMPARE(aborted.size(), 1);
        QCOMPARE(f.manager->parameters().size(), 1);
        f.manager->abortDiscovery();
        QCOMPARE(aborted.size(), 1);
    }

    void walkTimeoutMeasuresSilence()
    {
        Fixture f;
        QSignalSpy errors(f.manager, &ElrsParameterManager::error);
        f.manager->setWalkTimeoutMs(120);
        f.manager->onTransmitterLine(QStringLiteral("WALK: starting"));
        // A line every 60 ms makes about 240 ms in all, twice the timeout. The walk survives
        // because each line starts the 120 ms wait afresh.
        for (int i = 1; i <= 4; ++i) {
            QTest::qWait(60);
            f.manager->onTransmitterLine(fieldLine(i, entry(0, ElrsParameter::Command, QByteArray("C") + QByteArray::number(i), "")));
        }
        QCOMPARE(f.manager->state(), ElrsParameterManager::WalkingFields);
        QTRY_COMPARE(f.manager->state(), ElrsParameterManager::Idle);
        QCOMPARE(errors.last().at(0).toString(), QStringLiteral("ELRS walk timed out"));
        // Running out of time ends the walk in Idle but keeps the fields received up to then.
        QCOMPARE(f.manager->parameters().size(), 4);
    }

    void extendedFramesOnlyFromModule()
    {
        Fixture f;
        f.manager->setConfigModeActive(true);
        f.manager->startDiscovery();
        // Logged only; the walk goes on.
        f.manager->onExtendedFrame(0x2B, 0xEF, 0xEE, QByteArray("\x01", 1));
        // The same kind of frame with 0xC8 in place of 0xEE; neither frame may end or disturb the
        // walk in progress.
        f.manager->onExtendedFrame(0x2B, 0xEF, 0xC8, QByteArray("\x01\x02", 2));
        QCOMPARE(f.manager->state(), ElrsParameterManager::WalkingFields);
    }
};

// No widgets are used, so a core application is enough; it still supplies the event loop that the
// timers need.
QTEST_GUILESS_MAIN(TestElrsParameterManager)
#include "tst_elrsparametermanager.moc"
