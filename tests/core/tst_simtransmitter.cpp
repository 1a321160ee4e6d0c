/*
 * Drives the simulated transmitter from the other end of its pseudo-terminal and checks both
 * directions of the traffic. Bytes written through Slave are split by the simulator into frames,
 * text lines and stray bytes, which the tests then read from its records. Replies and telemetry
 * come back through Slave::readUntil() and are taken apart with the reference code. The simulator
 * reads independently of the test's event loop, so a test has to wait for a record before checking
 * it, and uses QTRY macros for signals, which need the event loop. Each test makes its own
 * simulator first and opens the port by its name afterwards.
 */
#include "core/serialportlister.h"
#include "sim/crsfreference.h"
#include "sim/simtransmitter.h"
#include "sim/simtransmitterport.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <array>

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using kivotest::SimClock;
using kivotest::SimTransmitter;
namespace ref = kivotest::crsf;
using namespace std::chrono_literals;

namespace {

// The program's end of the cable, in plain POSIX so nothing of the program's
// own port code is involved.
class Slave
{
public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read or write from hanging the test. A failed open leaves -1 in m_fd, which isOpen()
    // reports.
    explicit Slave(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~Slave()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // Makes one attempt and does not retry. As the descriptor does not block, a full terminal
    // gives a short or failed write, and both return false.
    bool write(const QByteArray &bytes) const
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    }

    // Reads until cond(all bytes so far) holds or the time is up.
    bool readUntil(const std::function<bool(const QByteArray &)> &cond, int timeoutMs = 2000)
    {
        const auto deadline = SimClock::now() + std::chrono::milliseconds(timeoutMs);
        // The condition is tried before the clock, so bytes kept from an earlier call can satisfy
        // it with no further read, even with no time left.
        while (!cond(m_data)) {
            // The cast cuts off fractions: with 0.4 ms left this is 0 and the wait ends, so poll()
            // never gets a negative timeout, which would wait for ever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SimClock::now());
            if (left <= 0ms)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the top, where the deadline decides
            // whether to go on.
            if (::poll(&p, 1, int(left.count())) <= 0)
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            // End of file, a hang-up or a read error ends the wait at once instead of running to
            // the deadline.
            if (n <= 0)
                return cond(m_data);
            m_data.append(buf, qsizetype(n));
        }
        return true;
    }
    // The count is a total since the port was opened, not the number of new lines. A caller
    // wanting one more line passes lines().size() + 1.
    bool readLines(int n, int timeoutMs = 2000)
    {
        return readUntil([n](const QByteArray &d) { return d.count('\n') >= n; }, timeoutMs);
    }
    QByteArray data() const { return m_data; }
    QList<QByteArray> lines() const
    {
        // Splitting leaves one piece behind the last line feed: "a\nb" gives "a" and "b", and the
        // unfinished "b" is dropped. Empty data still gives one empty piece, so removeLast() has
        // something to remove.
        QList<QByteArray> out = m_data.split('\n');
        out.removeLast(); // after the last line feed
        return out;
    }

private:
    int m_fd = -1;
    // Grows over the life of the port and is never cleared, which is why the tests count totals or
    // look at the end.
    QByteArray m_data;
};

// Gives neighbouring channels different values, so swapped or shifted channels show. With offset
// 172, channel 0 is 172, channel 1 is 299, and channel 15 wraps from 2077 to 29. Another offset
// gives another frame, which lets tests tell frames apart.
ref::Channels rampChannels(int offset)
{
    ref::Channels c{};
    for (int i = 0; i < ref::kChannels; ++i)
        c[size_t(i)] = (offset + i * 127) % 2048;
    return c;
}

// Works on a copy and flips one bit of the last byte, where the CRC sits. The length stays right,
// so the splitter still sees a complete frame. The frame must not be empty.
QByteArray badCrc(QByteArray frame)
{
    frame[frame.size() - 1] = char(frame.back() ^ 0x01);
    return frame;
}

// Reads size bytes, most significant first, and applies two's complement when asked. FB 1E gives
// 64286 unsigned and 64286 - 65536 = -1250 signed. A signed read must stay below 8 bytes, or the
// last shift would reach the width of the type.
std::int64_t be(const QByteArray &b, int at, int size, bool isSigned)
{
    std::uint64_t v = 0;
    // Without the cast, a byte from 0x80 up could be sign-extended where char is signed and set
    // all the higher bits of v.
    for (int i = 0; i < size; ++i)
        v = (v << 8) | std::uint8_t(b.at(at + i));
    if (isSigned && (v & (std::uint64_t(1) << (size * 8 - 1))))
        return std::int64_t(v) - (std::int64_t(1) << (size * 8));
    return std::int64_t(v);
}

} // namespace

// Lets a list of byte arrays serve as a column type in the test tables below.
Q_DECLARE_METATYPE(QList<QByteArray>)

class TestSimTransmitter : public QObject
{
    Q_OBJECT
private slots:
    void rcFrameIsDecodedWithItsTime()
    {
        SimTransmitter sim;
        QVERIFY(sim.isValid());
        Slave slave(sim.portName());
        QVERIFY(slave.isOpen());

        const ref::Channels channels = rampChannels(172);
        // The two clock readings enclose the write and the wait, so the frame's time stamp has to
        // fall between them.
        const auto before = SimClock::now();
        QVERIFY(slave.write(ref::buildRcChannelsFrame(channels)));
        QVERIFY(sim.waitForRcFrames(1));
        const auto after = SimClock::now();
        const auto rc = sim.lastRcFrame();
        QVERIFY(rc);
        QCOMPARE(rc->channels, channels);
        QVERIFY(rc->at >= before && rc->at <= after);
        QCOMPARE(sim.frameCount(0x16), 1);
        // With one good frame and neither bad nor stray bytes, the whole write is accounted for.
        QCOMPARE(sim.badCrcCount(), 0);
        QCOMPARE(sim.strayByteCount(), 0);
    }

    // The reader keeps its own time while the test thread does not run its
    // event loop at all.
    void timestampsHoldWhileTestThreadIsBusy()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        constexpr int kFrames = 5;
        constexpr auto kGap = 50ms;
        std::vector<SimClock::time_point> written;
        // The writer is joined before the list of times is read, so the two threads need no lock.
        std::thread writer([&] {
            for (int i = 0; i < kFrames; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(kGap); // the pace of the simulated program
                // The time is taken before the write, so a correct arrival stamp cannot be earlier
                // than it.
                written.push_back(SimClock::now());
                slave.write(ref::buildRcChannelsFrame(rampChannels(i)));
            }
        });
        writer.join();
        const auto joined = SimClock::now();
        QVERIFY(sim.waitForRcFrames(kFrames));
        const QList<kivotest::SimRcFrame> frames = sim.rcFrames();
        QCOMPARE(frames.size(), kFrames);
        for (int i = 0; i < kFrames; ++i) {
            QCOMPARE(frames.at(i).channels, rampChannels(i));
            QVERIFY(frames.at(i).at >= written.at(size_t(i)));
        }
        // Stamped when they came, not when this thread got back to its event
        // loop: the first well before the writer ended, and spread out like
        // the writes (bounds loose enough for a loaded machine).
        QVERIFY(frames.first().at + 2 * kGap < joined);
        // Four gaps of 50 ms spread the writes over about 200 ms; half of that, 100 ms, is
        // demanded here.
        QVERIFY(frames.last().at - frames.first().at > (kFrames - 1) * kGap / 2);
    }

    // Each chunk is a separate write. The other columns give what the whole stream must yield,
    // including the number of bytes that belong to neither a frame nor a line.
    void streamIsSplit_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("goodFrames");
        QTest::addColumn<int>("badFrames");
        QTest::addColumn<int>("stray");

        const QByteArray rc = ref::buildRcChannelsFrame(rampChannels(3));
        // Its body holds C8 04 28 00 ..: a splitter that steps one byte after a
        // bad CRC would count a second bad frame inside it.
        const QByteArray nested = badCrc(ref::buildFrame(0x2D, QByteArray::fromHex("eeefc8042800ea54")));

        QTest::newRow("lines") << QList<QByteArray>{"START\nSTOP\n"} << QStringList{"START", "STOP"} << 0 << 0 << 0;
        QTest::newRow("line over chunks") << QList<QByteArray>{"CFGMO", "DE O", "N\n"} << QStringList{"CFGMODE ON"}
                                          << 0 << 0 << 0;
        // The frame is lifted out and the text on both sides joins up: "WAL" and "KRF" become one
        // line, so binary data must not end a line already begun.
        QTest::newRow("frame inside a line")
            << QList<QByteArray>{"WAL" + rc + "KRF\n"} << QStringList{"WALKRF"} << 1 << 0 << 0;
        // The cuts fall after byte 1 and after byte 11, so the splitter has to keep a partial
        // frame between reads. Text follows directly in the last chunk.
        QTest::newRow("frame over chunks") << QList<QByteArray>{rc.left(1), rc.mid(1, 10), rc.mid(11) + "ID\n"}
                                           << QStringList{"ID"} << 1 << 0 << 0;
        QTest::newRow("keepalives") << QList<QByteArray>{"\n", "\n"} << QStringList{"", ""} << 0 << 0 << 0;
        QTest::newRow("carriage return kept") << QList<QByteArray>{"STOP\r\n"} << QStringList{"STOP\r"} << 0 << 0 << 0;
        QTest::newRow("bad crc skipped whole") << QList<QByteArray>{nested + rc + "STOP\n"} << QStringList{"STOP"} << 1
                                               << 1 << 0;
        // A length of 1 is too short to hold a type and a CRC, so the C8 and its length count as
        // stray along with the two bytes before them.
        QTest::newRow("binary noise") << QList<QByteArray>{QByteArray("\x01\x02\xC8\x01", 4) + "STOP\n"}
                                      << QStringList{"STOP"} << 0 << 0 << 4;
        // 0x3F is 63, one over the limit, so the C8 alone is dropped. The length byte is also the
        // character '?', and it becomes the start of the text line.
        QTest::newRow("length over 62") << QList<QByteArray>{QByteArray("\xC8\x3F", 2) + "START\n"}
                                        << QStringList{"?START"} << 0 << 0 << 1;
    }

    void streamIsSplit()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QFETCH(int, goodFrames);
        QFETCH(int, badFrames);
        QFETCH(int, stray);

        SimTransmitter sim;
        Slave slave(sim.portName());
        QByteArray all;
        for (const QByteArray &c : chunks) {
            // Each chunk must have arrived before the next is written. Otherwise two writes could
            // reach the simulator in one read and the cut under test would vanish.
            all += c;
            QVERIFY(slave.write(c));
            QVERIFY(sim.waitUntil([&] { return sim.received().size() == all.size(); }));
        }
        QCOMPARE(sim.received(), all);
        QCOMPARE(sim.lineTexts(), lines);
        QCOMPARE(sim.frames().size(), goodFrames);
        QCOMPARE(sim.badCrcCount(), badFrames);
        QCOMPARE(sim.strayByteCount(), qint64(stray));
        // A keepalive is an empty line, so the expected number follows from the lines column: 2 in
        // the keepalives row and 0 in the others.
        QCOMPARE(sim.keepaliveCount(), int(lines.count(QString())));
    }

    void commandsSetState()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        QSignalSpy config(&sim, &SimTransmitter::configModeChanged);
        QSignalSpy started(&sim, &SimTransmitter::startedChanged);

        QVERIFY(slave.write("CFGMODE ON\n"));
        QVERIFY(sim.waitForLine("CFGMODE ON"));
        QVERIFY(sim.isConfigMode());
        // Two commands in one write are handled in order, so waiting for the second also covers
        // the first.
        QVERIFY(slave.write("CFGMODE OFF\nSTART\n"));
        QVERIFY(sim.waitForLine("START"));
        QVERIFY(!sim.isConfigMode());
        QVERIFY(sim.isStarted());
        // Only the exact command counts.
        QVERIFY(slave.write("STOP \n"));
        QVERIFY(sim.waitForLine("STOP "));
        QVERIFY(sim.isStarted());
        // The mark sits after every line so far. Searches from it cannot find the earlier START,
        // which the next check proves with a zero timeout.
        const qsizetype mark = sim.lineCount();
        QVERIFY(!sim.waitForLine("START", 0, mark));
        QVERIFY(slave.write("STOP\n"));
        QVERIFY(sim.waitForLine("STOP", 2000, mark));
        QVERIFY(!sim.isStarted());

        // The signals are delivered by the event loop, hence the retry. The last change is a
        // started one, so once it has arrived the config signals have too and can be compared
        // directly.
        QTRY_COMPARE(started.size(), 2);
        QCOMPARE(config.size(), 2);
        QCOMPARE(config.at(0).at(0).toBool(), true);
        QCOMPARE(config.at(1).at(0).toBool(), false);
        QCOMPARE(started.at(0).at(0).toBool(), true);
        QCOMPARE(started.at(1).at(0).toBool(), false);
    }

    // firstAnswered is the number of the first query that gets a reply, counted from 1. An empty
    // entry in answers means that query stays unanswered.
    void idIsAnswered_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("firstAnswered");
        QTest::addColumn<QList<QByteArray>>("answers"); // after each of three queries

        QTest::newRow("every query") << "AB12" << false << 1
                                     << QList<QByteArray>{"ORN-ID:AB12", "ORN-ID:AB12", "ORN-ID:AB12"};
        QTest::newRow("blanks kept") << "  ab12 " << false << 1
                                     << QList<QByteArray>{"ORN-ID:  ab12 ", "ORN-ID:  ab12 ", "ORN-ID:  ab12 "};
        QTest::newRow("from the second") << "AB12" << false << 2
                                         << QList<QByteArray>{QByteArray(), "ORN-ID:AB12", "ORN-ID:AB12"};
        QTest::newRow("silent") << "AB12" << true << 1 << QList<QByteArray>{QByteArray(), QByteArray(), QByteArray()};
    }

    void idIsAnswered()
    {
        QFETCH(QString, id);
        QFETCH(bool, silent);
        QFETCH(int, firstAnswered);
        QFETCH(QList<QByteArray>, answers);

        SimTransmitter sim;
        sim.setDeviceId(id);
        sim.setIdSilent(silent);
        sim.setIdFirstAnsweredQuery(firstAnswered);
        Slave slave(sim.portName());
        QSignalSpy queries(&sim, &SimTransmitter::idQueryReceived);
        for (int i = 0; i < answers.size(); ++i) {
            QVERIFY(slave.write("ID\n"));
            // Waits for the query to be counted, which happens whether or not it is answered. The
            // number is the total so far, hence i + 1.
            QVERIFY(sim.waitForIdQueries(i + 1));
            if (answers.at(i).isEmpty()) {
                // Nothing comes back: the next query's answer (if any) must be alone.
                QVERIFY(!slave.readLines(int(slave.lines().size()) + 1, 50));
            } else {
                // Asks for one line more than is already held, so an old reply cannot be taken for
                // the new one.
                QVERIFY(slave.readLines(int(slave.lines().size()) + 1));
                QCOMPARE(slave.lines().constLast(), answers.at(i));
            }
        }
        QCOMPARE(sim.idQueryCount(), answers.size());
        QTRY_COMPARE(queries.size(), answers.size());
        // The signal carries the running query number, so the last of the three must carry 3.
        QCOMPARE(queries.constLast().at(0).toInt(), int(answers.size()));
    }

    void idAnswerCanBeLate()
    {
        SimTransmitter sim;
        sim.setIdAnswerDelay(80);
        Slave slave(sim.portName());
        // The clock starts before the write, so the measured time includes the full delay. There
        // is no upper bound, and a slow machine cannot fail the test.
        const auto sent = SimClock::now();
        QVERIFY(slave.write("ID\n"));
        QVERIFY(slave.readLines(1));
        QVERIFY(SimClock::now() - sent >= 80ms);
        QCOMPARE(slave.lines(), QList<QByteArray>{"ORN-ID:" + sim.deviceId().toLatin1()});
    }

    void walkIsAnswered()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        QVERIFY(slave.write("CFGMODE ON\nWALKRF\n"));
        QVERIFY(slave.readUntil([](const QByteArray &d) { return d.contains("WALK: done\n"); }));
        const QList<QByteArray> lines = slave.lines();
        // One opening line, twelve field lines and one closing line.
        QCOMPARE(lines.size(), 14);
        QCOMPARE(lines.first(), QByteArray("WALK: starting"));
        QCOMPARE(lines.last(), QByteArray("WALK: done"));
        // Entry bytes as a module reports them: parent, type, name, NUL, body.
        QVERIFY(lines.contains("FIELD 1: 00 09 50 61 63 6B 65 74 20 52 61 74 65 00 "
                               "35 30 48 7A 3B 31 30 30 48 7A 20 46 75 6C 6C 3B 31 35 30 48 7A 3B 32 35 30 48 7A 3B "
                               "33 33 33 48 7A 20 46 75 6C 6C 3B 35 30 30 48 7A 00 03 00 05 03 00"));
        // Parent and child agree in both directions: field 8 ends with 09 0A, and fields 9 and 10
        // below name 08 as their parent.
        QVERIFY(lines.contains("FIELD 8: 00 0B 57 69 46 69 20 43 6F 6E 6E 65 63 74 69 76 69 74 79 00 09 0A FF"));
        QVERIFY(lines.contains("FIELD 9: 08 0D 45 6E 61 62 6C 65 20 57 69 46 69 00 00 C8 00"));
        QVERIFY(lines.contains("FIELD 10: 08 0D 45 6E 61 62 6C 65 20 52 78 20 57 69 46 69 00 00 C8 00"));
        QCOMPARE(sim.walkRequestCount(), 1);
        QVERIFY(sim.isConfigMode());

        // A write of Packet Rate's option 5 shows in the next walk.
        QVERIFY(slave.write(ref::buildExtendedFrame(0x2D, 0xEE, 0xEF, QByteArray::fromHex("0105"))));
        // In the payload 0105 the first byte is the field number and the rest is the value, as the
        // checks on the recorded write confirm.
        QVERIFY(sim.waitForParameterWrites(1));
        const kivotest::SimParameterWrite w = sim.parameterWrites().constFirst();
        QCOMPARE(w.destination, std::uint8_t(0xEE));
        QCOMPARE(w.origin, std::uint8_t(0xEF));
        QCOMPARE(w.fieldId, std::uint8_t(1));
        QCOMPARE(w.value, QByteArray::fromHex("05"));
        // The write changes the simulator's own entry, and this is what carries the new value into
        // the walk that follows.
        QCOMPARE(sim.walkEntries().constFirst().value, 5);
        QVERIFY(slave.write("WALKRF\n"));
        // The first walk is still in the data, so a plain search for the closing line would
        // succeed at once; counting to 2 waits for the second walk.
        QVERIFY(slave.readUntil([](const QByteArray &d) { return d.count("WALK: done\n") == 2; }));
        // The last 13 lines are the second walk without its opening line, so the first of them is
        // field 1. Its value byte is now 05 where the first walk had 03.
        QVERIFY(slave.lines().last(13).constFirst().endsWith(" 00 05 00 05 03 00"));
    }

    void walkCanBePacedAndScripted()
    {
        SimTransmitter sim;
        // A scripted walk is sent as given, including a failed read and a gap in the field
        // numbers, which the built-in entries would not produce.
        sim.setWalkLines({"WALK: starting", "FIELD 3: (read failed)", "FIELD 4: 00 0D 42 69 6E 64 00", "WALK: done"});
        sim.setWalkLineInterval(40);
        sim.setLineTerminator("\r\n");
        Slave slave(sim.portName());
        QVERIFY(slave.write("WALKRF\n"));
        QVERIFY(slave.readLines(1));
        const auto first = SimClock::now();
        QVERIFY(slave.readLines(4));
        // Three more lines at 40 ms take about 120 ms. The bound is 80 ms because the clock starts
        // when the first line is read, which may be later than when it was sent.
        QVERIFY(SimClock::now() - first >= 80ms);
        // lines() splits at the line feed alone, so the carriage return stays visible at the end
        // of each line.
        QCOMPARE(slave.lines(), (QList<QByteArray>{"WALK: starting\r", "FIELD 3: (read failed)\r",
                                                   "FIELD 4: 00 0D 42 69 6E 64 00\r", "WALK: done\r"}));
    }

    void telemetryFramesAreWellFormed()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        kivotest::SimLinkStatistics link;
        link.uplinkRssiAnt1 = -50;
        link.uplinkLinkQuality = 87;
        kivotest::SimGps gps;
        gps.altitudeM = -12;
        kivotest::SimAttitude attitude{90.0, -45.0, 180.0};
        kivotest::SimMotion motion{0.5, -1.25, 1.0};
        QVERIFY(sim.sendLinkStatistics(link));
        QVERIFY(sim.sendGps(gps));
        QVERIFY(sim.sendAttitude(attitude));
        QVERIFY(sim.sendCarMotion(7, motion));
        QVERIFY(sim.sendWrappedCarMotion(8, motion));
        QVERIFY(sim.sendBattery({7.4, 3.2, 450, 76}));
        QVERIFY(sim.sendBatteryGCopy({0.5, -1.2, 1.0}, 50));
        QVERIFY(sim.sendLegacyMotion(-2.5, 0.75, 1.5, 4.2));
        QVERIFY(sim.sendBadCrcFrame(0x14, SimTransmitter::linkStatisticsPayload(link)));
        // Sent last as an end marker: once it has arrived, everything sent before it has arrived
        // too.
        QVERIFY(sim.sendLine("ORN-ID:X"));

        QVERIFY(slave.readUntil([](const QByteArray &d) { return d.endsWith("ORN-ID:X\n"); }));
        QByteArray other;
        const QList<ref::Frame> frames = ref::splitFrames(slave.data(), &other);
        QCOMPARE(frames.size(), 8);
        for (const ref::Frame &f : frames)
            QCOMPARE(f.address, std::uint8_t(SimTransmitter::kDefaultTelemetryAddress));
        // The broken frame is left over whole, then the line.
        QVERIFY(other.endsWith("ORN-ID:X\n"));
        // The broken frame has 14 bytes: address, length and type, 10 of payload, and the CRC. The
        // text line with its line feed has 9.
        QCOMPARE(other.size(), 14 + 9);

        const QByteArray ls = frames.at(0).payload;
        QCOMPARE(frames.at(0).type, std::uint8_t(0x14));
        QCOMPARE(ls.size(), 10);
        // Signal strength travels without its sign, so -50 is sent as 50.
        QCOMPARE(std::uint8_t(ls.at(0)), std::uint8_t(50));
        QCOMPARE(std::uint8_t(ls.at(2)), std::uint8_t(87));

        const QByteArray g = frames.at(1).payload;
        QCOMPARE(frames.at(1).type, std::uint8_t(0x02));
        QCOMPARE(g.size(), 15);
        QCOMPARE(be(g, 0, 4, true), 473768870);
        QCOMPARE(be(g, 4, 4, true), 85416940);
        QCOMPARE(be(g, 8, 2, false), 125);
        QCOMPARE(be(g, 10, 2, false), 9000);
        // Altitude is sent with 1000 added, which keeps it unsigned: -12 becomes 988.
        QCOMPARE(be(g, 12, 2, false), 988);
        QCOMPARE(int(std::uint8_t(g.at(14))), 9);

        const QByteArray a = frames.at(2).payload;
        QCOMPARE(frames.at(2).type, std::uint8_t(0x1E));
        QCOMPARE(a.size(), 6);
        // Angles are sent in radians times 10000: 90 degrees is 1.5708 and gives 15708. 180
        // degrees gives 31416, which still fits a signed 16-bit value.
        QCOMPARE(be(a, 0, 2, true), 15708);
        QCOMPARE(be(a, 2, 2, true), -7854);
        QCOMPARE(be(a, 4, 2, true), 31416);

        const QByteArray m = frames.at(3).payload;
        QCOMPARE(frames.at(3).type, std::uint8_t(0x23));
        // The sequence number comes first, then three signed values in thousandths: 0.5 is 500 or
        // 01f4, -1.25 is -1250 or fb1e, and 1.0 is 1000 or 03e8.
        QCOMPARE(m, QByteArray::fromHex("07" "01f4" "fb1e" "03e8"));
        QCOMPARE(frames.at(4).type, std::uint8_t(0x50));
        // Two leading bytes are followed by the same 7 bytes that a plain car-motion frame
        // carries, here with sequence number 8.
        QCOMPARE(frames.at(4).payload.size(), 9);
        QCOMPARE(std::uint8_t(frames.at(4).payload.at(1)), std::uint8_t(0xCA));
        QCOMPARE(frames.at(4).payload.mid(2), QByteArray::fromHex("08" "01f4" "fb1e" "03e8"));

        QCOMPARE(frames.at(5).type, std::uint8_t(0x08));
        // The first two values are in tenths: 7.4 is 74 or 004a, and 3.2 is 32 or 0020. Then 450
        // follows in three bytes and 76 in one.
        QCOMPARE(frames.at(5).payload, QByteArray::fromHex("004a" "0020" "0001c2" "4c"));
        // The scales differ within one frame: 0.5 and -1.2 go out in tenths as 5 and -12, while
        // 1.0 goes out in thousandths as 1000.
        QCOMPARE(frames.at(6).payload, QByteArray::fromHex("0005" "fff4" "0003e8" "32"));
        // Here -2.5 and 0.75 are sent in hundredths as -250 and 75, and 1.5 and 4.2 in tenths as
        // 15 and 42.
        QCOMPARE(frames.at(7).payload, QByteArray::fromHex("ff06" "004b" "000f" "00" "2a"));
    }

    void telemetryStreamMixesTextAndBadCrc()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        kivotest::SimStreamOptions options;
        // 250 per second means one tick every 4 ms, the period used for the elapsed time below.
        options.rateHz = 250;
        options.lineEvery = 4;
        options.badCrcEvery = 6;
        options.frameTypes = {0x14, 0x23};
        const auto start = SimClock::now();
        sim.startTelemetryStream(options);
        QVERIFY(sim.isStreaming());
        QVERIFY(sim.waitUntil([&] { return sim.streamStats().frames + sim.streamStats().badCrc >= 48; }));
        const auto elapsed = SimClock::now() - start;
        // Stopped before the numbers are copied, so the copy is final and can be compared with
        // what the port receives.
        sim.stopTelemetryStream();
        const kivotest::SimStreamStats stats = sim.streamStats();
        // 48 ticks at 4 ms cannot come sooner than 47 periods.
        QVERIFY(elapsed >= 47 * 4ms - 2ms);
        // The simulator's own splitter reads back exactly what the counts say.
        const auto tally = [](const QByteArray &d) {
            // Made anew on each call, because the condition gets all bytes so far and not just the
            // new ones; a kept splitter would count the early bytes again.
            kivotest::SimWireSplitter splitter;
            std::array<qint64, 3> n{};
            for (const auto &e : splitter.push(d))
                ++n[size_t(e.kind)];
            return n;
        };
        using Event = kivotest::SimWireSplitter::Event;
        QVERIFY(slave.readUntil([&](const QByteArray &d) {
            const auto n = tally(d);
            return n[Event::Frame] == stats.frames && n[Event::BadCrc] == stats.badCrc && n[Event::Line] == stats.lines;
        }));
        // Whole-number division gives the completed groups: after exactly 48 ticks there are 8
        // broken frames, 12 lines and 40 good frames.
        QCOMPARE(stats.badCrc, (stats.frames + stats.badCrc) / 6);
        QCOMPARE(stats.lines, (stats.frames + stats.badCrc) / 4);
        QCOMPARE(stats.dropped, 0);
        QByteArray other;
        const QList<ref::Frame> frames = ref::splitFrames(slave.data(), &other);
        QCOMPARE(frames.size(), stats.frames);
        QVERIFY(other.contains("INFO: telemetry 1\n"));
        QVERIFY(other.contains("INFO: telemetry " + QByteArray::number(stats.lines) + "\n"));
        // Car-motion sequence numbers count up across the stream. Every broken
        // frame falls on an odd tick, a car-motion one, and shows as a gap.
        int expected = 0;
        int lost = 0;
        int good = 0;
        for (const ref::Frame &f : frames) {
            QVERIFY(f.type == 0x14 || f.type == 0x23);
            if (f.type != 0x23)
                continue;
            const int sequence = std::uint8_t(f.payload.at(0));
            // The sequence number is one byte and would wrap after 256 car-motion frames. About 24
            // are expected here, so a number going down means wrong order.
            QVERIFY(sequence >= expected);
            // If 0 and 1 arrive and 2 was broken, the next good frame is 3 while 2 is expected,
            // which adds one lost frame.
            lost += sequence - expected;
            expected = sequence + 1;
            ++good;
        }
        // A broken frame on the very last tick leaves no gap behind it.
        const int sent = good + int(stats.badCrc);
        // With 48 ticks, 16 good and 8 broken make 24 sent. The last one is broken, so expected
        // stops at 23 and lost at 7; the difference of 1 brings the sum to 8.
        QCOMPARE(lost + (sent - expected), int(stats.badCrc));
    }

    void unplugAndReplugKeepTheName()
    {
        SimTransmitter sim;
        // Declared after the simulator it points to, so it is destroyed first.
        kivotest::SimTransmitterPort listed(&sim);
        QCOMPARE(velarc::SerialPortLister::extraPorts(), QList<velarc::SerialPortEntry>{listed.entry()});
        QCOMPARE(listed.entry().portName, sim.portName());
        QCOMPARE(listed.entry().description, QStringLiteral("ORN Transmitter"));
        // The port name is a link to the real terminal. This is what allows the name to stay the
        // same when the terminal behind it is replaced.
        QCOMPARE(QFileInfo(sim.portName()).symLinkTarget(), sim.slavePath());

        QSerialPort port(sim.portName());
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        QSignalSpy config(&sim, &SimTransmitter::configModeChanged);
        port.write("CFGMODE ON\n");
        QVERIFY(sim.waitForLine("CFGMODE ON"));
        QVERIFY(sim.isConfigMode());

        QSignalSpy plugged(&sim, &SimTransmitter::pluggedChanged);
        sim.unplug();
        QVERIFY(!sim.isPlugged());
        QVERIFY(!sim.isConfigMode());
        // unplug() has delivered its signals by the time it returns, so these counts are compared
        // without a retry.
        QCOMPARE(config.size(), 2); // "on" (delivered by unplug if still queued), then the reset
        QCOMPARE(config.at(1).at(0).toBool(), false);
        QCOMPARE(plugged.size(), 1);
        QVERIFY(!QFileInfo::exists(sim.portName()));
        QVERIFY(velarc::SerialPortLister::extraPorts().isEmpty());
        // Sending with the cable out reports failure instead of keeping the text for later.
        QVERIFY(!sim.sendLine("ORN-ID:lost"));
        // The program's port sees the cable go.
        QTRY_VERIFY_WITH_TIMEOUT(port.error() != QSerialPort::NoError, 3000);
        port.close();

        QVERIFY(sim.replug());
        QCOMPARE(plugged.size(), 2);
        QVERIFY(QFileInfo::exists(sim.portName()));
        // The link must lead to the terminal in use now, so slavePath() is asked again and not
        // remembered from before.
        QCOMPARE(QFileInfo(sim.portName()).symLinkTarget(), sim.slavePath());
        QCOMPARE(velarc::SerialPortLister::extraPorts().size(), 1);

        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.write("ID\n");
        QVERIFY(sim.waitForIdQueries(1));
        // QSerialPort fills its buffer from the event loop, and a reply may come in pieces.
        // Waiting for the line feed makes sure readLine() gets a whole line.
        QTRY_VERIFY(port.bytesAvailable() > 0 && port.peek(64).contains('\n'));
        QCOMPARE(port.readLine(), "ORN-ID:" + sim.deviceId().toLatin1() + "\n");
        // The recorded lines survive the unplugging, so both the command before it and the query
        // after it are listed.
        QCOMPARE(sim.lineTexts(), (QStringList{"CFGMODE ON", "ID"}));
    }

    void badCrcIsCountedAndSignalled()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        QSignalSpy bad(&sim, &SimTransmitter::badCrcFrameReceived);
        const QByteArray broken = badCrc(ref::buildRcChannelsFrame(rampChannels(9)));
        // The good frame sits between two broken ones in a single write, so the splitter has to
        // find its place again after the first and still notice the second.
        QVERIFY(slave.write(broken + ref::buildRcChannelsFrame(rampChannels(10)) + broken));
        QVERIFY(sim.waitForBadCrc(2));
        QVERIFY(sim.waitForRcFrames(1));
        QCOMPARE(sim.badCrcCount(), 2);
        QCOMPARE(sim.badCrcFrames(), (QList<QByteArray>{broken, broken}));
        QCOMPARE(sim.lastRcFrame()->channels, rampChannels(10));
        // The counter is already right at this point, but the signals still have to pass through
        // the event loop.
        QTRY_COMPARE(bad.size(), 2);
        sim.clearRecords();
        QCOMPARE(sim.badCrcCount(), 0);
        QCOMPARE(sim.rcFrameCount(), 0);
    }

    void signalsComeOnTheOwnersThread()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        QThread *seen = nullptr;
        QStringList lines;
        // Passing this as the context ties the lambda to the test object's thread, so Qt queues
        // the call when the signal is emitted from another one.
        connect(&sim, &SimTransmitter::lineReceived, this, [&](const QString &l) {
            seen = QThread::currentThread();
            lines.append(l);
        });
        QSignalSpy rc(&sim, &SimTransmitter::rcFrameReceived);
        QVERIFY(slave.write("START\n" + ref::buildRcChannelsFrame(rampChannels(1))));
        // Both arrive through the event loop, so each is waited for before the thread noted in the
        // lambda is checked.
        QTRY_COMPARE(rc.size(), 1);
        QTRY_COMPARE(lines, QStringList{"START"});
        QCOMPARE(seen, QThread::currentThread());
        QCOMPARE(rc.at(0).at(0).value<kivotest::SimRcFrame>().channels, rampChannels(1));
    }

    void responderAnswersFrames()
    {
        SimTransmitter sim;
        // Called with a received frame, and what it returns is sent back. An empty list means no
        // reply, so types other than 0x28 stay unanswered.
        sim.setFrameResponder([](const kivotest::SimFrame &f) -> QList<QByteArray> {
            if (f.type != 0x28)
                return {};
            // The explicit length of 7 keeps the NUL at the end; built from the bare literal, the
            // array would stop before it.
            return {ref::buildExtendedFrame(0x29, 0xEF, 0xEE, QByteArray("ORN TX\0", 7))};
        });
        Slave slave(sim.portName());
        QVERIFY(slave.write(ref::buildExtendedFrame(0x28, 0x00, 0xEA, {})));
        // Waits until a complete frame can be split off, since the reply may arrive in parts.
        QVERIFY(slave.readUntil([](const QByteArray &d) { return ref::splitFrames(d).size() == 1; }));
        const ref::Frame f = ref::splitFrames(slave.data()).constFirst();
        QCOMPARE(f.type, std::uint8_t(0x29));
        QCOMPARE(f.body(), QByteArray("ORN TX\0", 7));
    }

    // A reply larger than the pseudo-terminal holds goes out whole and in
    // order while the program reads.
    void largeSendWaitsForTheReader()
    {
        SimTransmitter sim;
        Slave slave(sim.portName());
        QByteArray big;
        // Gives 108890 bytes of numbered lines, so a lost, repeated or swapped piece changes the
        // content and not just the length.
        for (int i = 0; i < 20000; ++i)
            big += QByteArray::number(i) + '\n';
        std::atomic<bool> done{false};
        // Reading has to run beside the send: sendBytes() waits for room, and on a single thread
        // nobody would empty the terminal. Until the join, the reader alone touches slave.
        std::thread reader([&] {
            done = slave.readUntil([&](const QByteArray &d) { return d.size() >= big.size(); }, 5000);
        });
        const bool sent = sim.sendBytes(big);
        // The join comes before the checks. A failing QVERIFY returns at once, and destroying a
        // thread that has not been joined would end the whole program.
        reader.join();
        QVERIFY(sent);
        QVERIFY(done);
        QCOMPARE(slave.data(), big);
    }
};

// Runs with a core application and no display, which still provides the event loop that the signal
// checks depend on.
QTEST_GUILESS_MAIN(TestSimTransmitter)
#include "tst_simtransmitter.moc"
