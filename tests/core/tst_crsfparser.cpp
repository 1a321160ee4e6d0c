/*
 * Checks that CrsfProtocol cuts a byte stream into frames and turns payloads into typed values and
 * display rows. Frames built by the reference code are fed whole, split, damaged or mixed with
 * noise, and a Recorder attached to the parser's signals logs what comes out. The stream tests
 * then compare that log with the frames that went in, using asFrames to bring built bytes into the
 * same shape. The remaining tests call the static decoders directly with hand-made payloads.
 * Random input comes from generators with fixed seeds, so a failure repeats on the next run.
 */
#include "core/crsfprotocol.h"
#include "sim/crsfreference.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>

using velarc::CrsfProtocol;
namespace ref = kivotest::crsf;

namespace {

// fromHex skips characters that are not hex digits, so the spaces between bytes in the test
// strings are only for reading.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Everything the parser emits, in emission order, as short text lines, and
// the frames as (type, payload) for comparison with what was sent.
struct Recorder
{
    // The lambdas capture this, so a Recorder must stay where it was built and live until the last
    // feed is over. Tests declare it after the parser and never copy it. It connects first, so it
    // also logs a frame before slots that a test connects later.
    explicit Recorder(CrsfProtocol &p)
    {
        QObject::connect(&p, &CrsfProtocol::frameReceived, &p, [this](quint8 type, const QByteArray &payload) {
            events << QStringLiteral("frame %1 %2").arg(type, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(payload.toHex()));
            // The signal does not carry the first field of Frame, so it is set to 0 here and in
            // asFrames, and the comparison rests on type and payload.
            frames << ref::Frame{0, type, payload};
        });
        QObject::connect(&p, &CrsfProtocol::extendedFrameReceived, &p,
                         [this](quint8 type, quint8 dest, quint8 origin, const QByteArray &payload) {
                             // Type and both addresses are written as two lower-case hex digits.
                             // An empty payload leaves a trailing space, which the expected
                             // strings must keep.
                             events << QStringLiteral("ext %1 %2 %3 %4")
                                           .arg(type, 2, 16, QLatin1Char('0'))
                                           .arg(dest, 2, 16, QLatin1Char('0'))
                                           .arg(origin, 2, 16, QLatin1Char('0'))
                                           .arg(QString::fromLatin1(payload.toHex()));
                         });
        QObject::connect(&p, &CrsfProtocol::linkStatisticsReceived, &p, [this](const velarc::LinkStatistics &s) {
            // One field is enough to mark where the signal fell in the order; the full struct goes
            // into links for detailed checks.
            events << QStringLiteral("link %1").arg(s.uplinkRssiAnt1);
            links << s;
        });
        QObject::connect(&p, &CrsfProtocol::batterySensorReceived, &p, [this](const velarc::BatterySensor &b) {
            events << QStringLiteral("battery %1").arg(b.remaining);
            batteries << b;
        });
    }

    QStringList events;
    QList<ref::Frame> frames;
    QList<velarc::LinkStatistics> links;
    QList<velarc::BatterySensor> batteries;
};

// Frames as the transmitter would send them, of every kind the parser meets.
QList<QByteArray> telemetryFrames(QRandomGenerator &rng, int count)
{
    QList<QByteArray> out;
    for (int i = 0; i < count; ++i) {
        // The drawn number picks the kind of frame, so changing a bound or the number of draws
        // changes the stream that each seed gives.
        switch (rng.bounded(7)) {
        case 0:
            out << ref::buildFrame(0x14, ref::linkStatisticsPayload(quint8(rng.bounded(128)), 70, 100, -3, 1, 4, 3, 60, 99, 8));
            break;
        case 1:
            out << ref::buildFrame(0x02, ref::gpsPayload(int(rng.bounded(900000000)), -1234567, 512, 9000, 1100, 9));
            break;
        case 2:
            out << ref::buildFrame(0x1E, ref::attitudePayload(qint16(rng.bounded(20000)), -300, 12));
            break;
        case 3:
            out << ref::buildFrame(0x08, ref::batteryPayload(74, 12, 1500, quint8(rng.bounded(101))));
            break;
        case 4:
            // The cast wraps, so frame 256 carries sequence 0 again.
            out << ref::buildFrame(0x23, ref::carMotionPayload(quint8(i), 10, -20, 1000));
            break;
        case 5: {
            // The body has 0 to 59 random bytes and may contain address bytes. The parser must
            // step over them as part of a complete frame and not start anew inside it.
            QByteArray body(int(rng.bounded(60)), '\0');
            for (char &c : body)
                c = char(rng.bounded(256));
            // Odd and even positions alternate between two leading address bytes, so both are met
            // as the start of a frame.
            out << ref::buildExtendedFrame(0x2B, 0xEA, 0xEE, body, i % 2 ? 0xEA : 0xC8);
            break;
        }
        default: {
            // At most 253 bytes: with type and CRC that makes 255, the largest value the length
            // byte can hold, and a frame of 257 bytes in all.
            QByteArray payload(int(rng.bounded(254)), '\0');
            for (char &c : payload)
                c = char(rng.bounded(256));
            // The random type can also hit a link, battery or extended type and raise extra
            // signals. Tests on these streams therefore compare frames and not events.
            out << ref::buildFrame(quint8(rng.bounded(256)), payload, 0xEE);
            break;
        }
        }
    }
    return out;
}

// A byte that cannot begin a frame.
char noiseByte(QRandomGenerator &rng)
{
    // Draws again until the byte is none of the three address values. A stray address byte would
    // make the parser read the next byte as a length and wait for that many more.
    for (;;) {
        const auto b = quint8(rng.bounded(256));
        if (b != 0xC8 && b != 0xEA && b != 0xEE)
            return char(b);
    }
}

// Each chunk has 1 to maxChunk bytes, cut down at the end of the stream, so the loop always
// advances. With maxChunk 1 the stream goes in byte by byte. The generator is the caller's, so
// chunk sizes follow on from the draws that built the stream.
void feedInRandomChunks(CrsfProtocol &p, const QByteArray &stream, QRandomGenerator &rng, int maxChunk)
{
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(1 + rng.bounded(maxChunk), stream.size() - at);
        // The view points into stream and copies nothing; stream stays alive for the whole call.
        p.feed(QByteArrayView(stream.constData() + at, n));
        at += n;
    }
}

// Takes built frames apart by position: address, length, type, payload, CRC. The type is byte 2
// and the payload is what remains after removing three bytes in front and one behind. For a 4-byte
// frame such as c8 02 16 plus CRC, mid(3, 0) gives an empty payload. Inputs must be complete
// frames, since nothing is checked here.
QList<ref::Frame> asFrames(const QList<QByteArray> &built)
{
    QList<ref::Frame> out;
    for (const QByteArray &f : built)
        out << ref::Frame{0, quint8(f[2]), f.mid(3, f.size() - 4)};
    return out;
}

// Joins key and value pairs in row order, so a missing, extra or moved row shows up as a different
// string. No rows give an empty string.
QString rowsText(const QList<velarc::TelemetryRow> &rows)
{
    QStringList parts;
    for (const auto &r : rows)
        parts << r.key + '=' + r.valueText;
    return parts.join(';');
}

// Uses a bar as separator because labels contain spaces and other punctuation.
QString labelsText(const QList<velarc::TelemetryRow> &rows)
{
    QStringList parts;
    for (const auto &r : rows)
        parts << r.label;
    return parts.join('|');
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table for the slot of
// the same name, which then runs once per row and reads its columns with QFETCH; column names and
// types must match on both sides.
class TestCrsfParser : public QObject
{
    Q_OBJECT
private slots:
    void frameSplitOverTwoChunks()
    {
        const QByteArray frame = ref::buildFrame(0x14, ref::linkStatisticsPayload(50, 60, 99, 5, 0, 2, 3, 40, 98, -2));
        // Tries each inner cut, from the address alone up to all but the CRC. The 10-byte payload
        // makes a 14-byte frame, so there are 13 cuts, each with a fresh parser so that no bytes
        // carry over.
        for (int cut = 1; cut < frame.size(); ++cut) {
            CrsfProtocol p;
            Recorder r(p);
            p.feed(frame.left(cut));
            // The cut position is the failure message, since the loop would otherwise not tell
            // which split broke.
            QVERIFY2(r.frames.isEmpty(), qPrintable(QString::number(cut)));
            p.feed(frame.mid(cut));
            QCOMPARE(r.frames.size(), 1);
        }
    }

    void textBeforeFrameIsDropped()
    {
        CrsfProtocol p;
        Recorder r(p);
        const QByteArray frame = ref::buildFrame(0x1E, ref::attitudePayload(1, 2, 3));
        // The text is plain ASCII, below 0x80, so none of it can be taken for an address byte and
        // the parser has to skip it to reach the frame.
        p.feed("ORN-ID:0A1B2C\nCFGMODE OK\n" + frame);
        QCOMPARE(r.frames, asFrames({frame}));
    }

    void bufferOfThreeBytesWaits()
    {
        CrsfProtocol p;
        Recorder r(p);
        p.feed("xyz");
        // Length 2 covers just type and CRC, which makes this the smallest possible frame, four
        // bytes in all. The three noise bytes in front must be gone before it can be recognised.
        p.feed(hex("c8 02 16"));
        QVERIFY(r.frames.isEmpty());
        // Three bytes are never judged; the fourth completes the frame.
        p.feed(QByteArray(1, char(ref::crc8(hex("16")))));
        // The CRC is computed over the type byte alone, as there is no payload; address and length
        // are not part of it. The space after 16 belongs to the empty payload.
        QCOMPARE(r.events, QStringList{"frame 16 "});
    }

    // A bad CRC costs one byte only: a good frame inside the bad one is found.
    void badCrcDropsOneByte()
    {
        // The inner frame is 12 bytes (8 of payload), so the outer length byte is 14, or 0x0E, and
        // its type is 0x7F. Neither can start a frame, so after the outer address is dropped the
        // next start found is the inner frame.
        const QByteArray inner = ref::buildFrame(0x08, ref::batteryPayload(120, 5, 300, 77));
        QByteArray outer = ref::buildFrame(0x7F, inner);
        // XOR with a non-zero value is sure to change the CRC.
        outer[outer.size() - 1] = char(outer[outer.size() - 1] ^ 0x5A);
        const QByteArray after = ref::buildFrame(0x23, ref::carMotionPayload(1, 2, 3, 4));

        CrsfProtocol p;
        Recorder r(p);
        p.feed(outer + after);
        // Had the parser thrown away the whole bad frame, inner would be missing here.
        QCOMPARE(r.frames, asFrames({inner, after}));
        QCOMPARE(r.batteries.size(), 1);
        QCOMPARE(r.batteries[0].remaining, quint8(77));
    }

    // A false start (address byte, big length) holds everything behind it
    // until its length is in and its CRC fails; then the held frames come out
    // in order.
    void falseStartHoldsFramesInOrder()
    {
        QRandomGenerator rng(5);
        // The length byte 0xFA is 250, and address and length add two more bytes.
        const QByteArray falseStart = hex("ee fa"); // needs 252 bytes
        QList<QByteArray> held;
        qsizetype heldBytes = 0;
        while (heldBytes < 200) {
            held << telemetryFrames(rng, 1);
            // Frames over 40 bytes are left out. The loop ends with at most 199 + 40 = 239 held
            // bytes, and with the two bytes of the false start that is 241, so the held frames are
            // complete before byte 252. The generator has moved on, so the next round draws a
            // different frame.
            if (held.last().size() > 40) {
                held.removeLast();
                continue;
            }
            heldBytes += held.last().size();
        }
        QByteArray stream = falseStart;
        for (const auto &f : held)
            stream += f;
        const QList<QByteArray> later = telemetryFrames(rng, 10);
        for (const auto &f : later)
            stream += f;
        // There must be bytes beyond the false start's length, or the last feed would have nothing
        // left to test.
        QVERIFY(stream.size() > 252);

        CrsfProtocol p;
        Recorder r(p);
        // One byte short of the claimed length, the CRC cannot be checked yet, so even the
        // complete frames behind it have to wait.
        p.feed(stream.left(251));
        QVERIFY(r.frames.isEmpty());
        // Byte 252 fails the false start; every frame complete by then comes out.
        p.feed(stream.mid(251, 1));
        const QList<QByteArray> all = held + later;
        QList<QByteArray> completeBy252;
        // Counts from the end of the false start, so end is the stream offset just past each
        // frame. The first frame that ends beyond 252 is still incomplete and stops the search.
        qsizetype end = falseStart.size();
        for (const auto &f : all) {
            end += f.size();
            if (end > 252)
                break;
            completeBy252 << f;
        }
        // Guards the setup: the held frames must all lie within the first 252 bytes.
        QVERIFY(completeBy252.size() >= held.size());
        QCOMPARE(r.frames, asFrames(completeBy252));
        p.feed(stream.mid(252));
        QCOMPARE(r.frames, asFrames(held + later));
    }

    void extendedFrames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("events");
        // Two address bytes and one data byte. Extended types split them into dest, origin and
        // payload, while the plain frame signal still carries all three bytes.
        const QByteArray p = hex("ea ee 01");
        // The extended signal comes before the plain one, and both are sent for the same frame.
        QTest::newRow("0x2B parameter entry") << 0x2B << p << QStringList{"ext 2b ea ee 01", "frame 2b eaee01"};
        QTest::newRow("0x28") << 0x28 << p << QStringList{"ext 28 ea ee 01", "frame 28 eaee01"};
        QTest::newRow("0x29") << 0x29 << p << QStringList{"ext 29 ea ee 01", "frame 29 eaee01"};
        QTest::newRow("0x2C") << 0x2C << p << QStringList{"ext 2c ea ee 01", "frame 2c eaee01"};
        QTest::newRow("0x2D") << 0x2D << p << QStringList{"ext 2d ea ee 01", "frame 2d eaee01"};
        QTest::newRow("0x2E") << 0x2E << p << QStringList{"ext 2e ea ee 01", "frame 2e eaee01"};
        // 0x2A lies between extended types, so a simple range test from 0x28 to 0x2E would fail
        // this row. 0x27 and 0x2F check the edges.
        QTest::newRow("0x2A is not extended") << 0x2A << p << QStringList{"frame 2a eaee01"};
        QTest::newRow("0x27") << 0x27 << p << QStringList{"frame 27 eaee01"};
        QTest::newRow("0x2F") << 0x2F << p << QStringList{"frame 2f eaee01"};
        // Two bytes are the minimum: both addresses are there and the extended payload is empty.
        // With less, only the plain signal is sent.
        QTest::newRow("addresses only") << 0x29 << hex("c8 ea") << QStringList{"ext 29 c8 ea ", "frame 29 c8ea"};
        QTest::newRow("one byte is too short") << 0x2B << hex("ea") << QStringList{"frame 2b ea"};
        QTest::newRow("empty is too short") << 0x2B << QByteArray() << QStringList{"frame 2b "};
    }

    void extendedFrames()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, events);
        CrsfProtocol p;
        Recorder r(p);
        p.feed(ref::buildFrame(quint8(type), payload));
        QCOMPARE(r.events, events);
    }

    void linkStatisticsAndBatterySignals()
    {
        CrsfProtocol p;
        Recorder r(p);
        QSignalSpy linkSpy(&p, &CrsfProtocol::linkStatisticsReceived);
        p.feed(ref::buildFrame(0x14, ref::linkStatisticsPayload(50, 0xCE, 99, -7, 1, 5, 3, 0, 88, 4)));
        p.feed(ref::buildFrame(0x08, ref::batteryPayload(126, 35, 0x012345, 64)));
        // Three bytes are too few for a battery reading, but the CRC is good, so the frame counts
        // as received.
        p.feed(ref::buildFrame(0x08, hex("00 7e 00")));
        // Link and battery signals follow their plain frame signal, the reverse of the extended
        // case. The two adjacent literals join into one string, 007e002301234540: 126, 35, the
        // three capacity bytes 01 23 45, then 0x40 = 64.
        QCOMPARE(r.events, (QStringList{"frame 14 32ce63f9010503005804", "link -50",
                                       "frame 08 007e00230123454" "0", "battery 64", "frame 08 007e00",
                                       "battery 0"}));
        QCOMPARE(linkSpy.size(), 1);
        // Reads the struct back out of a QVariant, which checks that the type also passes through
        // Qt's meta-type system.
        const auto viaSpy = linkSpy.at(0).at(0).value<velarc::LinkStatistics>();
        QCOMPARE(viaSpy, r.links[0]);
        QCOMPARE(viaSpy.uplinkRssiAnt2, -50);
        QCOMPARE(viaSpy.uplinkSnr, qint8(-7));

        QCOMPARE(r.batteries.size(), 2);
        // Voltage and current are sent in tenths: 126 becomes 12.6 and 35 becomes 3.5.
        QCOMPARE(r.batteries[0].voltage, 12.6f);
        QCOMPARE(r.batteries[0].current, 3.5f);
        QCOMPARE(r.batteries[0].capacity, 0x012345);
        QCOMPARE(r.batteries[0].remaining, quint8(64));
        QCOMPARE(r.batteries[1], velarc::BatterySensor{}); // a short payload still reports
    }

    void randomChunkingKeepsFrames_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("maxChunk");
        // bounded(1) can only give 0, so each chunk is exactly one byte.
        QTest::newRow("bytewise") << 1u << 1;
        QTest::newRow("up to 7") << 2u << 7;
        QTest::newRow("up to 64") << 3u << 64;
        QTest::newRow("up to 256") << 4u << 256;
        QTest::newRow("up to 4096") << 5u << 4096;
    }

    void randomChunkingKeepsFrames()
    {
        QFETCH(quint32, seed);
        QFETCH(int, maxChunk);
        QRandomGenerator rng(seed);
        const QList<QByteArray> built = telemetryFrames(rng, 400);
        QByteArray stream;
        for (const auto &f : built)
            stream += f;

        CrsfProtocol p;
        Recorder r(p);
        // The frames run up to 257 bytes, so small chunks spread one frame over many calls, while
        // large chunks hold several frames in one.
        feedInRandomChunks(p, stream, rng, maxChunk);
        QCOMPARE(r.frames, asFrames(built));
    }

    void noiseAndBadCrcsBetweenFrames_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {11u, 12u, 13u, 14u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void noiseAndBadCrcsBetweenFrames()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        const QList<QByteArray> good = telemetryFrames(rng, 300);
        QByteArray stream;
        // Junk goes in front of a good frame and never after the last one, so the stream ends on a
        // complete frame and nothing stays pending.
        for (const auto &f : good) {
            switch (rng.bounded(4)) {
            case 0: // noise and text
                for (int n = int(rng.bounded(12)); n > 0; --n)
                    stream += noiseByte(rng);
                break;
            case 1: { // a frame with a broken CRC, its inner bytes unable to start one
                // With at most 39 payload bytes the length byte is at most 41, so it cannot look
                // like an address. Type and payload are noise bytes too, which leaves nothing
                // inside to start another frame.
                QByteArray payload(int(rng.bounded(40)), '\0');
                for (char &c : payload)
                    c = noiseByte(rng);
                QByteArray bad = ref::buildFrame(quint8(noiseByte(rng)), payload);
                char &crc = bad[bad.size() - 1];
                // A last byte equal to an address would look like a new start and take the good
                // frame's first byte as its length, holding back what follows, so such a value is
                // drawn again.
                do {
                    crc = char(crc ^ char(1 + rng.bounded(255)));
                } while (quint8(crc) == 0xC8 || quint8(crc) == 0xEA || quint8(crc) == 0xEE);
                stream += bad;
                break;
            }
            case 2: // an address byte with a length below 2
                // A length must cover at least type and CRC, so 0 and 1 are impossible and the
                // parser has to drop the address byte instead of waiting.
                stream += QByteArray("\xC8\x01", 2);
                // The size is given because the second byte is zero, which would otherwise end the
                // C string.
                stream += QByteArray("\xEE\x00", 2);
                break;
            default:
                break;
            }
            stream += f;
        }

        CrsfProtocol p;
        Recorder r(p);
        feedInRandomChunks(p, stream, rng, 256);
        QCOMPARE(r.frames, asFrames(good));
    }

    void truncatedFrameAtEnd_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("address only") << 1;
        QTest::newRow("address and length") << 2;
        QTest::newRow("three bytes") << 3;
        // A negative cut counts from the end. The GPS frame has 15 payload bytes and 19 in all, so
        // -1 keeps 18.
        QTest::newRow("all but the CRC") << -1;
    }

    void truncatedFrameAtEnd()
    {
        QFETCH(int, cut);
        QRandomGenerator rng(21);
        const QList<QByteArray> complete = telemetryFrames(rng, 20);
        const QByteArray last = ref::buildFrame(0x02, ref::gpsPayload(473977000, 85000000, 123, 4500, 1400, 11));
        QByteArray stream;
        for (const auto &f : complete)
            stream += f;
        const int keep = cut > 0 ? cut : int(last.size()) + cut;

        CrsfProtocol p;
        Recorder r(p);
        // The incomplete tail must neither hold back the complete frames in front of it nor be
        // thrown away, since the next feed finishes it.
        p.feed(stream + last.left(keep));
        QCOMPARE(r.frames, asFrames(complete));
        p.feed(last.mid(keep));
        QCOMPARE(r.frames, asFrames(complete + QList<QByteArray>{last}));
    }

    // A slot that feeds again while frames are going out only queues its bytes.
    void feedFromSlotKeepsOrder()
    {
        const QByteArray a = ref::buildFrame(0x1E, ref::attitudePayload(1, 1, 1));
        const QByteArray b = ref::buildFrame(0x1E, ref::attitudePayload(2, 2, 2));
        const QByteArray c = ref::buildFrame(0x1E, ref::attitudePayload(3, 3, 3));
        CrsfProtocol p;
        Recorder r(p);
        bool fed = false;
        // Connected after the Recorder, so frame a is already logged when c is fed. The exchange
        // lets only the first frame feed, otherwise each c would feed another one.
        connect(&p, &CrsfProtocol::frameReceived, &p, [&] {
            if (!std::exchange(fed, true))
                p.feed(c);
        });
        // While a is going out, b is already buffered. The nested call must put c behind it,
        // giving a, b, c.
        p.feed(a + b);
        QCOMPARE(r.frames, asFrames({a, b, c}));
    }

    void deletedFromSlotStopsFeeding()
    {
        // Type 0x14 also has a link signal that follows frameReceived, so the parser must notice
        // its deletion before that signal as well as before the next frame.
        const QByteArray a = ref::buildFrame(0x14, ref::linkStatisticsPayload(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
        auto *p = new CrsfProtocol;
        QPointer<CrsfProtocol> watch(p);
        int frames = 0;
        connect(p, &CrsfProtocol::frameReceived, p, [&] {
            ++frames;
            // The slot deletes the parser in the middle of feed, so feed may not touch its members
            // once the emit returns. The test does not delete p again.
            delete p;
        });
        p->feed(a + a + a);
        // QPointer turns null when its object is destroyed, which proves the slot really ran the
        // delete.
        QVERIFY(watch.isNull());
        QCOMPARE(frames, 1);
    }

    void receiverKeepsItsPayload()
    {
        CrsfProtocol p;
        QList<QByteArray> kept;
        // Keeps the payloads past the signal. If they only referred to the parser's buffer, later
        // frames could change them; the different lengths and texts would show that.
        connect(&p, &CrsfProtocol::frameReceived, &p, [&](quint8, const QByteArray &payload) { kept << payload; });
        p.feed(ref::buildFrame(0x40, "first") + ref::buildFrame(0x40, "2nd") + ref::buildFrame(0x40, "third!"));
        QCOMPARE(kept, (QList<QByteArray>{"first", "2nd", "third!"}));
    }

    void linkStatisticsRssi_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("dbm");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("1") << 1 << -1;
        // Bytes 0 to 127 are a magnitude to be negated, while 128 to 255 are already signed: 50
        // gives -50, and 0xCE is 206 - 256 = -50 too. The rows for 127 and 128 sit on either side
        // of the switch.
        QTest::newRow("50 magnitude") << 50 << -50;
        QTest::newRow("127") << 127 << -127;
        QTest::newRow("128 signed") << 128 << -128;
        QTest::newRow("0xCE signed") << 0xCE << -50;
        QTest::newRow("0xFF signed") << 0xFF << -1;
    }

    void linkStatisticsRssi()
    {
        QFETCH(int, byte);
        QFETCH(int, dbm);
        const auto b = quint8(byte);
        // The same byte goes into the three RSSI fields, so they must all follow one rule.
        const auto s = CrsfProtocol::decodeLinkStatistics(ref::linkStatisticsPayload(b, b, 0, 0, 0, 0, 0, b, 0, 0));
        QCOMPARE(s.uplinkRssiAnt1, dbm);
        QCOMPARE(s.uplinkRssiAnt2, dbm);
        QCOMPARE(s.downlinkRssi, dbm);
    }

    void linkStatisticsFields()
    {
        // Each field gets a different value, so swapped fields are noticed. There are ten fields
        // and eleven bytes; the extra ff must be ignored. f6 is 246 - 256 = -10 for the signed
        // SNR.
        const auto s = CrsfProtocol::decodeLinkStatistics(hex("1e 28 64 f6 01 07 05 2d 5f 09 ff"));
        QCOMPARE(s.uplinkRssiAnt1, -30);
        QCOMPARE(s.uplinkRssiAnt2, -40);
        QCOMPARE(s.uplinkLinkQuality, quint8(100));
        QCOMPARE(s.uplinkSnr, qint8(-10));
        QCOMPARE(s.activeAntenna, quint8(1));
        QCOMPARE(s.rfMode, quint8(7));
        QCOMPARE(s.uplinkTxPower, quint8(5));
        QCOMPARE(s.downlinkRssi, -45);
        QCOMPARE(s.downlinkLinkQuality, quint8(95));
        QCOMPARE(s.downlinkSnr, qint8(9));
    }

    void gps_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<int>("altitude");
        // Coordinates are sent in units of 1e-7 degrees, and altitude has 1000 added: 473977000 is
        // 47.3977 and 1408 is 408 m.
        QTest::newRow("zurich") << ref::gpsPayload(473977000, 85000000, 1234, 27050, 1408, 12) << true << 47.3977 << 8.5 << 408;
        QTest::newRow("south west") << ref::gpsPayload(-338688000, -1512093000, 0, 0, 1000, 4) << true << -33.8688 << -151.2093 << 0;
        // Only latitude and longitude both at zero mean no fix; the next row has latitude 0 and is
        // valid. The altitude is still decoded, 0 - 1000 = -1000.
        QTest::newRow("zero is no fix") << ref::gpsPayload(0, 0, 10, 0, 0, 0) << false << 0.0 << 0.0 << -1000;
        QTest::newRow("equator") << ref::gpsPayload(0, 1, 0, 0, 1000, 3) << true << 0.0 << 1e-7 << 0;
        QTest::newRow("latitude 90") << ref::gpsPayload(900000000, 0, 0, 0, 1000, 3) << true << 90.0 << 0.0 << 0;
        // Out of range clears valid but keeps the decoded coordinate. The limits themselves, 90
        // and -180, are accepted.
        QTest::newRow("latitude 91") << ref::gpsPayload(910000000, 0, 0, 0, 1000, 3) << false << 91.0 << 0.0 << 0;
        QTest::newRow("longitude -180") << ref::gpsPayload(1, -1800000000, 0, 0, 1000, 3) << true << 1e-7 << -180.0 << 0;
        QTest::newRow("longitude 181") << ref::gpsPayload(1, 1810000000, 0, 0, 1000, 3) << false << 1e-7 << 181.0 << 0;
        QTest::newRow("16 bytes") << ref::gpsPayload(10, 20, 0, 0, 1000, 3) + "x" << true << 1e-6 << 2e-6 << 0;
    }

    void gps()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, valid);
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(int, altitude);
        const velarc::GpsFix fix = CrsfProtocol::decodeGps(payload);
        QCOMPARE(fix.valid, valid);
        QCOMPARE(fix.latitude, lat);
        QCOMPARE(fix.longitude, lon);
        QCOMPARE(fix.altitudeM, altitude);
        // Comparing with a QByteArray compares the text; two plain char pointers would compare
        // addresses. Speed is in tenths (1234 is 123.4) and heading in hundredths (27050 is
        // 270.5).
        if (QTest::currentDataTag() == QByteArray("zurich")) {
            QCOMPARE(fix.groundSpeedKmh, 123.4f);
            QCOMPARE(fix.headingDeg, 270.5f);
            QCOMPARE(fix.satellites, 12);
        }
    }

    void gForce()
    {
        // Values are thousandths of a g, in the order longitudinal, lateral, vertical. -32768 is
        // the lowest 16-bit value and must keep its sign.
        const auto g = CrsfProtocol::decodeGForce(ref::carMotionPayload(200, 1500, -250, -32768));
        QVERIFY(g.valid);
        QCOMPARE(g.sequence, quint8(200));
        QCOMPARE(g.lonG, 1.5f);
        QCOMPARE(g.latG, -0.25f);
        QCOMPARE(g.vertG, -32.768f);
    }

    void attitudeAndOlderReceiverMotion()
    {
        // Angles are sent in 1/10000 radian: 15708 is 1.5708 rad, about 90.0002 degrees. Such
        // rounded inputs cannot hit the angle exactly, hence the tolerance of 0.01.
        const auto a = CrsfProtocol::decodeAttitude(ref::attitudePayload(15708, -5236, 31416));
        QVERIFY(a.valid);
        QVERIFY(qAbs(a.pitchDeg - 90.0f) < 0.01f);
        QVERIFY(qAbs(a.rollDeg + 30.0f) < 0.01f);
        QVERIFY(qAbs(a.yawDeg - 180.0f) < 0.01f);

        // Big-endian signed 16-bit values with their own scales: 012c is 300, giving 3.00; ff9c is
        // -100, giving -1.00; 000f is 15, giving 1.5.
        const auto m = CrsfProtocol::decodeBatteryFrameMotion(hex("01 2c ff 9c 00 0f"));
        QVERIFY(m.valid);
        QCOMPARE(m.lateralAccel, 3.0f);
        QCOMPARE(m.yawRate, -1.0f);
        QCOMPARE(m.lateralJerk, 1.5f);
    }

    void wrapperCarriesCarMotion_data()
    {
        QTest::addColumn<QByteArray>("wrapper");
        QTest::addColumn<QByteArray>("inner");
        const QByteArray motion = ref::carMotionPayload(7, 100, 200, 300);
        QTest::newRow("car motion") << QByteArray("\x01\xCA", 2) + motion << motion;
        // Both the two tag bytes and the full 7 bytes of motion are needed; otherwise the result
        // is empty, not a shortened payload.
        QTest::newRow("one byte short") << QByteArray("\x01\xCA", 2) + motion.left(6) << QByteArray();
        QTest::newRow("other tag") << QByteArray("\x01\xCB", 2) + motion << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void wrapperCarriesCarMotion()
    {
        QFETCH(QByteArray, wrapper);
        QFETCH(QByteArray, inner);
        QCOMPARE(CrsfProtocol::unwrapCarMotion(wrapper), inner);
    }

    // Every decoder and every row group on a payload one byte short (and empty).
    void shortPayloads_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::newRow("gps 14") << 0x02 << 14 << 1;
        QTest::newRow("gps 0") << 0x02 << 0 << 1;
        QTest::newRow("link 9") << 0x14 << 9 << 1;
        QTest::newRow("link 0") << 0x14 << 0 << 1;
        QTest::newRow("car motion 6") << 0x23 << 6 << 1;
        QTest::newRow("car motion 0") << 0x23 << 0 << 1;
        QTest::newRow("attitude 5") << 0x1E << 5 << 1;
        QTest::newRow("battery 5 mode 0") << 0x08 << 5 << 0;
        QTest::newRow("battery 5 mode 1") << 0x08 << 5 << 1;
        QTest::newRow("battery 5 mode 2") << 0x08 << 5 << 2;
        QTest::newRow("battery 0 mode 1") << 0x08 << 0 << 1;
    }

    void shortPayloads()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(int, mode);
        // The filler is not zero, so a decoder that read part of a short payload would differ from
        // the default struct.
        const QByteArray payload(size, '\x11');
        // Too short means no rows at all, not rows filled with zeros.
        QVERIFY(CrsfProtocol::describeTelemetryFrame(quint8(type), payload, mode).isEmpty());
        switch (type) {
        case 0x02:
            QCOMPARE(CrsfProtocol::decodeGps(payload), velarc::GpsFix{});
            break;
        case 0x14:
            QCOMPARE(CrsfProtocol::decodeLinkStatistics(payload), velarc::LinkStatistics{});
            break;
        case 0x23:
            QCOMPARE(CrsfProtocol::decodeGForce(payload), velarc::GForceSample{});
            break;
        case 0x1E:
            QCOMPARE(CrsfProtocol::decodeAttitude(payload), velarc::AttitudeSample{});
            break;
        case 0x08:
            if (mode == 0)
                QCOMPARE(CrsfProtocol::decodeBatteryFrameMotion(payload), velarc::BatteryFrameMotion{});
            break;
        default:
            break;
        }
        CrsfProtocol p;
        Recorder r(p);
        p.feed(ref::buildFrame(quint8(type), payload));
        // The frame is intact, so it is still reported. For link and battery types the typed
        // signal comes as well, with default values.
        QCOMPARE(r.frames.size(), 1);
        if (type == 0x14)
            QCOMPARE(r.links, QList<velarc::LinkStatistics>{velarc::LinkStatistics{}});
        if (type == 0x08)
            QCOMPARE(r.batteries, QList<velarc::BatterySensor>{velarc::BatterySensor{}});
    }

    void describeRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("rows");

        // 27049 is 270.49 degrees and prints as 270, staying clear of the halfway point at 270.5.
        QTest::newRow("gps fix") << 0x02 << ref::gpsPayload(473977000, 85000000, 1234, 27049, 1408, 12) << 1
                                 << "GPS=47.397700, 8.500000;GSpd=123.4 km/h;Hdg=270 °;GAlt=408 m;Sats=12";
        QTest::newRow("gps no fix") << 0x02 << ref::gpsPayload(0, 0, 0, 0, 0, 0) << 1
                                    << "GPS=No fix;GSpd=0.0 km/h;Hdg=0 °;GAlt=-1000 m;Sats=0";
        QTest::newRow("battery mode 1") << 0x08 << ref::batteryPayload(168, 253, 2200, 81) << 1
                                        << "RxBt=16.8 V;Curr=25.3 A;Capa=2200 mAh;Bat%=81 %";
        // A field with all bits set was not reported and gets no row. Here voltage and capacity
        // drop out, while 0064 is 100, or 10.0 A, and 0x32 is 50 %.
        QTest::newRow("battery mode 1 unreported fields") << 0x08 << hex("ff ff 00 64 ff ff ff 32") << 1
                                                          << "Curr=10.0 A;Bat%=50 %";
        QTest::newRow("battery mode 1 all unreported") << 0x08 << hex("ff ff ff ff ff ff ff ff") << 1 << "";
        // A field is left out only if all its bytes are FF: ff00 is 65280, or 6528.0 V, and 00ffff
        // is a capacity of 65535.
        QTest::newRow("battery mode 1 one FF byte is a value") << 0x08 << hex("ff 00 00 ff 00 ff ff 00") << 1
                                                               << "RxBt=6528.0 V;Curr=25.5 A;Capa=65535 mAh;Bat%=0 %";
        // The same bytes are read as signed G values: 000f gives 1.5 and fff6 is -10, giving -1.0.
        // The 24-bit fffc18 is -1000 in thousandths, giving -1.00, so its sign has to be extended
        // from three bytes.
        QTest::newRow("battery mode 2") << 0x08 << hex("00 0f ff f6 ff fc 18 5a") << 2
                                        << "RxBt=1.5 g;Curr=-1.0 g;Capa=-1.00 g;Bat%=90 %";
        QTest::newRow("battery mode 2 unreported") << 0x08 << hex("ff ff ff ff ff ff ff ff") << 2 << "";
        // Six bytes are motion and the next two are current: 002a is 42, or 4.2 A. The row below
        // has no such bytes and so no Curr.
        QTest::newRow("battery mode 0") << 0x08 << hex("01 2c ff 9c 00 0f 00 2a") << 0
                                        << "latA=3.00 m/s²;yawR=-1.00 rad/s;jerk=1.5 m/s³;Curr=4.2 A";
        QTest::newRow("battery mode 0, 6 bytes") << 0x08 << hex("01 2c ff 9c 00 0f") << 0
                                                 << "latA=3.00 m/s²;yawR=-1.00 rad/s;jerk=1.5 m/s³";
        // Modes 1 and 2 need 8 bytes; anything shorter is read as motion. The lone seventh byte is
        // not enough for a current.
        QTest::newRow("battery mode 1, 7 bytes is motion") << 0x08 << hex("01 2c ff 9c 00 0f 00") << 1
                                                           << "latA=3.00 m/s²;yawR=-1.00 rad/s;jerk=1.5 m/s³";
        QTest::newRow("battery mode 2, 6 bytes is motion") << 0x08 << hex("00 00 00 00 00 00") << 2
                                                           << "latA=0.00 m/s²;yawR=0.00 rad/s;jerk=0.0 m/s³";
        QTest::newRow("battery unknown mode is motion") << 0x08 << hex("00 64 00 00 00 00 00 0a") << 7
                                                        << "latA=1.00 m/s²;yawR=0.00 rad/s;jerk=0.0 m/s³;Curr=1.0 A";
        QTest::newRow("link zeros") << 0x14 << QByteArray(10, '\0') << 1
                                    << "1RSS=0 dBm;2RSS=0 dBm;RQly=0 %;RSNR=0 dB;ANT=0;RFMD=0;TPWR=0 mW;"
                                       "TRSS=0 dBm;TQly=0 %;TSNR=0 dB";
        // The power byte is an index and not a value: 7 means 250 mW and 8 means 50 mW, so the
        // order is not rising. An index past the table is shown as the bare number without a unit.
        QTest::newRow("link values") << 0x14 << hex("32 ce 64 f9 01 05 07 3c 63 08") << 1
                                     << "1RSS=-50 dBm;2RSS=-50 dBm;RQly=100 %;RSNR=-7 dB;ANT=1;RFMD=5;TPWR=250 mW;"
                                        "TRSS=-60 dBm;TQly=99 %;TSNR=8 dB";
        QTest::newRow("link power 8") << 0x14 << hex("00 00 00 00 00 00 08 00 00 00") << 1
                                      << "1RSS=0 dBm;2RSS=0 dBm;RQly=0 %;RSNR=0 dB;ANT=0;RFMD=0;TPWR=50 mW;"
                                         "TRSS=0 dBm;TQly=0 %;TSNR=0 dB";
        QTest::newRow("link power above the table") << 0x14 << hex("00 00 00 00 00 00 09 00 00 00") << 1
                                                    << "1RSS=0 dBm;2RSS=0 dBm;RQly=0 %;RSNR=0 dB;ANT=0;RFMD=0;TPWR=9;"
                                                       "TRSS=0 dBm;TQly=0 %;TSNR=0 dB";
        QTest::newRow("attitude") << 0x1E << ref::attitudePayload(15708, -15708, 0) << 1
                                  << "Ptch=90.0 °;Roll=-90.0 °;Yaw=0.0 °";
        QTest::newRow("car motion") << 0x23 << ref::carMotionPayload(9, 1234, -500, 1000) << 1
                                    << "GLon=1.23 g;GLat=-0.50 g;GVrt=1.00 g";
        QTest::newRow("unknown type") << 0x16 << QByteArray(22, '\0') << 1 << "";
    }

    void describeRows()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(int, mode);
        QFETCH(QString, rows);
        const auto got = CrsfProtocol::describeTelemetryFrame(quint8(type), payload, mode);
        QCOMPARE(rowsText(got), rows);
        for (const auto &row : got) {
            // Decoding leaves the custom label empty and the update time at 0; it must not invent
            // either.
            QVERIFY(row.customLabel.isEmpty());
            QCOMPARE(row.lastUpdateMs, qint64(0));
        }
    }

    void describeLabels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("labels");
        QTest::newRow("gps") << 0x02 << 15 << 1
                             << "GPS · Position|GSpd · GPS speed|Hdg · Course|GAlt · Altitude|Sats · Satellites";
        // The keys stay the same in modes 1 and 2, but the labels change with the meaning of the
        // bytes.
        QTest::newRow("battery mode 1") << 0x08 << 8 << 1
                                        << "RxBt · Battery voltage|Curr · Current|Capa · Used capacity|Bat% · Battery";
        QTest::newRow("battery mode 2") << 0x08 << 8 << 2
                                        << "RxBt · Longitudinal G (radio copy)|Curr · Lateral G (radio copy)|"
                                           "Capa · Vertical G (radio copy)|Bat% · Battery";
        QTest::newRow("battery mode 0") << 0x08 << 8 << 0
                                        << "latA · Lateral accel|yawR · Yaw rate|jerk · Lateral jerk|Curr · Current";
        QTest::newRow("link") << 0x14 << 10 << 1
                              << "1RSS · Up RSSI ant1|2RSS · Up RSSI ant2|RQly · Up link quality|RSNR · Up SNR|"
                                 "ANT · Active antenna|RFMD · RF mode|TPWR · TX power|TRSS · Down RSSI|"
                                 "TQly · Down link quality|TSNR · Down SNR";
        QTest::newRow("attitude") << 0x1E << 6 << 1 << "Ptch · Pitch|Roll · Roll|Yaw · Yaw";
        QTest::newRow("car motion") << 0x23 << 7 << 1
                                    << "GLon · Longitudinal G|GLat · Lateral G|GVrt · Vertical G";
    }

    void describeLabels()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(int, mode);
        QFETCH(QString, labels);
        // Zero bytes count as reported values, so a zero payload of full size brings out the
        // complete set of rows.
        QCOMPARE(labelsText(CrsfProtocol::describeTelemetryFrame(quint8(type), QByteArray(size, '\0'), mode)), labels);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCrsfParser)
#include "tst_crsfparser.moc"
