/*
 * Runs a ReceiverElrsLink without a radio: the tests pass it hand-built device info and parameter
 * entries, and a callback collects the frames it sends. A Bench joins the two sides, its other
 * callbacks reading plain flags that a test can flip. Many tests start with found(), which takes
 * the link from a search to the read of parameter 14, then answer frame by frame and compare ops()
 * with the order expected. Times are cut to milliseconds, so that lost answers, silence and
 * retries run their course within a test.
 */
#include "link/receiverelrslink.h"
#include "sim/crsfreference.h"

#include <QSignalSpy>
#include <QtTest>

using velarc::ReceiverElrsLink;

namespace {

// Frames as the transmitter hands them on: destination, origin, body.
QByteArray payload(quint8 origin, const QByteArray &body)
{
    QByteArray p;
    p.append(char(0xEA));
    p.append(char(origin));
    p.append(body);
    return p;
}

// Twenty bytes with a four-letter serial: the name and its NUL fill 0 to 6, the serial 7 to 10,
// zeros 11 to 15, then major, minor, patch and count stand at 16 to 19. A serial of another length
// shifts all that follows it. The default version gives the "4.5.3" that the tests compare with.
QByteArray deviceInfo(const QByteArray &serial, int count, int major = 4, int minor = 5, int patch = 3)
{
    QByteArray b("Car RX");
    // Appending a string literal stops before its terminator, so the NUL has to be added by
    // itself.
    b.append('\0');
    b.append(serial);
    b.append(QByteArray(4, '\0'));
    b.append(char(0));
    b.append(char(major));
    b.append(char(minor));
    b.append(char(patch));
    b.append(char(count));
    return b;
}

// A 19-byte entry: two leading bytes, two texts that each end in a NUL, the value at offset 14 and
// four closing bytes. The link reports that value back through value() once the entry is complete.
QByteArray textSelection(int value)
{
    QByteArray e;
    e.append(char(0));
    e.append(char(9));
    e.append("Name");
    e.append('\0');
    e.append("Off;On");
    e.append('\0');
    e.append(char(value));
    e.append(char(0));
    e.append(char(1));
    e.append(char(0));
    e.append('\0');
    return e;
}

// remaining tells how many chunks follow this one: 0 completes the entry, 1 makes the link ask for
// the next chunk.
QByteArray chunk(int param, int remaining, const QByteArray &data)
{
    QByteArray b;
    b.append(char(param));
    b.append(char(remaining));
    b.append(data);
    return b;
}

} // namespace

// The link on its own: what it sends, and how it reads what comes back.
class TstReceiverElrsLink : public QObject
{
    Q_OBJECT

    struct Bench
    {
        // The flags and the frame list stand before link, because its callbacks capture this and
        // use them. In this order they are set up before link is built and are still there while
        // it is destroyed.
        bool running = true;
        bool configuring = false;
        bool carLinked = true;
        QList<kivotest::crsf::Frame> sent;
        ReceiverElrsLink link{{[this] { return running; }, [this] { return configuring; },
                               [this] { return carLinked; },
                               [this](const QByteArray &bytes) {
                                   // The splitter lives for one call, so each call must bring
                                   // whole frames; the halves of a frame sent in two calls would
                                   // not be joined. The returned size tells the link that all
                                   // bytes were taken.
                                   kivotest::crsf::FrameSplitter s;
                                   s.push(bytes);
                                   sent += s.takeFrames();
                                   return qint64(bytes.size());
                               }},
                              nullptr};
        Bench()
        {
            ReceiverElrsLink::Timing t;
            // With the ping that startSearch() sends at once, the four repeat delays make the five
            // pings counted in aSearchGivesUpAndTriesAgainWithTheCarLinked().
            t.pingDelaysMs = {20, 20, 20, 20};
            t.lastPingDelayMs = 20;
            t.replyMs = 40;
            t.silenceMs = 150;
            t.livenessTickMs = 20;
            link.setTiming(t);
        }
        // The link handles the frame inside this call, so a test can check state and sent frames
        // right after it, without waiting.
        void info(const QByteArray &body, quint8 origin = 0xC8) { link.onCrsfFrame(0x29, payload(origin, body)); }
        void entry(const QByteArray &body, quint8 origin = 0xC8) { link.onCrsfFrame(0x2B, payload(origin, body)); }
        // The parameter of every read or write sent, as "r14" or "w13=1".
        QStringList ops() const
        {
            // Frames of other types, such as the search's 0x28, are left out, so the size of the
            // list counts reads and writes alone. The casts to quint8 keep bytes from 128 up from
            // turning negative where char is signed.
            QStringList out;
            for (const auto &f : sent) {
                const QByteArray b = f.body();
                if (f.type == 0x2C)
                    out << QStringLiteral("r%1.%2").arg(quint8(b.at(0))).arg(quint8(b.at(1)));
                else if (f.type == 0x2D)
                    out << QStringLiteral("w%1=%2").arg(quint8(b.at(0))).arg(quint8(b.at(1)));
            }
            return out;
        }
        // Found as a V4 receiver with count parameters, reads under way.
        void found(int count = 14)
        {
            // The default count of 14 is the smallest one accepted with the serial ORN4; the "v4
            // with 13" row shows the refusal just below it.
            link.startSearch();
            info(deviceInfo("ORN4", count));
        }
    };

private slots:
    void identification_data();
    void identification();
    void aSecondDeviceInfoWhileReadingIsIgnored();
    void readOrderFollowsTheCount();
    void writesGoBeforeReadsAndReplaceEachOther();
    void entriesAreCheckedBeforeTheyCount();
    void twoChunksParseOnce();
    void endlessChunksEndTheOperation();
    void endlessChunksFailADirectWrite();
    void directWriteOnlyWhileIdle();
    void stoppingEndsADirectWrite();
    void unansweredReadsDropTheReceiver();
    void silenceDropsTheReceiver();
    void aSearchGivesUpAndTriesAgainWithTheCarLinked();
};

// Three outcomes: a fitting device starts the reading, a complete body from a device that does not
// fit ends the search as given up, and a damaged body leaves the search running. The counts 13 and
// 0 lie just under the limits for their serials.
void TstReceiverElrsLink::identification_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("gaveUp");
    QTest::addColumn<bool>("notOurs");
    QTest::newRow("v4") << deviceInfo("ORN4", 14) << int(ReceiverElrsLink::Reading) << false << false;
    QTest::newRow("older") << deviceInfo("ORN1", 1) << int(ReceiverElrsLink::Reading) << false << false;
    QTest::newRow("v4 with 13") << deviceInfo("ORN4", 13) << int(ReceiverElrsLink::Idle) << true << true;
    QTest::newRow("older with 0") << deviceInfo("ORN1", 0) << int(ReceiverElrsLink::Idle) << true << true;
    QTest::newRow("other serial") << deviceInfo("ELRS", 30) << int(ReceiverElrsLink::Idle) << true << true;
    // Keeps 18 of the 20 bytes, so patch and count are missing.
    QTest::newRow("short") << deviceInfo("ORN4", 14).left(18) << int(ReceiverElrsLink::Searching) << false << false;
    // As long as a complete body, so a check of the length alone would let it through.
    QTest::newRow("no NUL") << QByteArray("ORN4ORN4ORN4ORN4ORN4") << int(ReceiverElrsLink::Searching) << false
                            << false;
    QTest::newRow("empty") << QByteArray() << int(ReceiverElrsLink::Searching) << false << false;
}

void TstReceiverElrsLink::identification()
{
    QFETCH(QByteArray, body);
    Bench b;
    QCOMPARE(b.link.state(), ReceiverElrsLink::Idle);
    b.link.startSearch();
    QCOMPARE(b.link.state(), ReceiverElrsLink::Searching);
    // The first ping leaves inside startSearch(), before any timer has run.
    QCOMPARE(b.sent.size(), 1);
    QCOMPARE(b.sent.at(0).type, quint8(0x28));
    QCOMPARE(b.sent.at(0).destination(), quint8(0x00));
    QCOMPARE(b.sent.at(0).origin(), quint8(0xEA));
    QFETCH(bool, notOurs);
    // The expectation must be set before the call that logs. Qt Test fails a test whose expected
    // message never comes, so it is set only for the rows that log it.
    if (notOurs)
        QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] device 0xC8 is Car RX - not a ORN receiver");
    b.info(body);
    QTEST(int(b.link.state()), "state");
    QTEST(b.link.gaveUp(), "gaveUp");
    if (b.link.state() == ReceiverElrsLink::Reading)
        QCOMPARE(b.link.firmware(), QStringLiteral("4.5.3"));
}

void TstReceiverElrsLink::aSecondDeviceInfoWhileReadingIsIgnored()
{
    Bench b;
    b.found(14);
    const qsizetype sent = b.sent.size();
    // Count and version both differ from the first answer, so any part of this one that was taken
    // over would show below.
    b.info(deviceInfo("ORN4", 21, 5, 0, 0));
    QCOMPARE(b.link.paramCount(), 14);
    QCOMPARE(b.link.firmware(), QStringLiteral("4.5.3"));
    QCOMPARE(b.sent.size(), sent);
    // Another origin is not the receiver.
    b.link.reset(false);
    b.link.startSearch();
    // The same body is accepted from 0xC8 in the "v4" row, so the origin alone decides here.
    b.info(deviceInfo("ORN4", 14), 0xEE);
    QCOMPARE(b.link.state(), ReceiverElrsLink::Searching);
}

void TstReceiverElrsLink::readOrderFollowsTheCount()
{
    Bench b;
    b.found(20);
    QStringList expected;
    // The first ten are what a count of 14 gives, as in silenceDropsTheReceiver(). A count of 20
    // adds 15, 18, 19 and 20 at the end.
    for (int p : {14, 1, 3, 4, 7, 8, 9, 10, 12, 5, 15, 18, 19, 20})
        expected << QStringLiteral("r%1.0").arg(p);
    // Answer each read as it comes.
    for (int i = 0; i < expected.size(); ++i) {
        // One more operation per answer: the next read waits for the answer to the last, so a
        // second read in flight would break this count.
        QCOMPARE(b.ops().size(), i + 1);
        const int param = quint8(b.sent.last().body().at(0));
        b.entry(chunk(param, 0, textSelection(0)));
    }
    QCOMPARE(b.ops(), expected);
    QCOMPARE(b.link.state(), ReceiverElrsLink::Ready);
}

void TstReceiverElrsLink::writesGoBeforeReadsAndReplaceEachOther()
{
    Bench b;
    b.found(14); // read of 14 in flight, the rest queued
    b.link.queueWrite(13, 1);
    b.link.queueWrite(8, 0);
    // The replacement does not take over the old place: 13=1, 8=0 becomes 8=0, 13=6, which is why
    // 8 is written first.
    b.link.queueWrite(13, 6); // replaces the first
    b.entry(chunk(14, 0, textSelection(0)));
    // mid() gives an empty list when there is no second operation, so the check fails instead of
    // reading past the end.
    QCOMPARE(b.ops().mid(1, 1), QStringList{"w8=0"});
    // A write is finished by an entry for its parameter, just like a read, and the next write
    // waits for it.
    b.entry(chunk(8, 0, textSelection(0)));
    QCOMPARE(b.ops().mid(2, 1), QStringList{"w13=6"});
    QCOMPARE(b.ops().count(QStringLiteral("w13=1")), 0);
}

void TstReceiverElrsLink::entriesAreCheckedBeforeTheyCount()
{
    Bench b;
    // Nothing in this test returns to the event loop, so no Qt timer can fire and add a repeated
    // read to the counts.
    b.found(14);
    QSignalSpy values(&b.link, &ReceiverElrsLink::valueChanged);
    b.entry(chunk(1, 0, textSelection(1))); // another parameter than the one in flight
    b.entry(chunk(14, 0, textSelection(1)), 0xEE); // another origin
    b.entry(QByteArray(1, char(14))); // too short
    QCOMPARE(b.ops().size(), 1);
    QVERIFY(values.isEmpty());
    // The length is given because the first byte is a NUL, which would otherwise end the text at
    // once.
    b.entry(chunk(14, 0, QByteArray("\x00\x09", 2))); // entry under 3 bytes: done, nothing stored
    QCOMPARE(b.link.value(14), -1);
    QCOMPARE(b.ops().size(), 2); // on to the next read
    QByteArray unterminated = textSelection(1);
    // Eight bytes keep the two leading ones, "Name" with its NUL and the "O" of the options. The
    // entry still ends its read, and the link goes on to parameter 3.
    unterminated.truncate(8); // the options text has no NUL
    b.entry(chunk(1, 0, unterminated));
    QCOMPARE(b.link.value(1), -1);
    b.entry(chunk(3, 0, textSelection(1)));
    QCOMPARE(b.link.value(3), 1);
    QCOMPARE(values.size(), 1);
    b.entry(chunk(3, 0, textSelection(1))); // too late: nothing in flight for it
    QCOMPARE(values.size(), 1);
}

void TstReceiverElrsLink::twoChunksParseOnce()
{
    Bench b;
    b.found(14);
    QSignalSpy values(&b.link, &ReceiverElrsLink::valueChanged);
    const QByteArray e = textSelection(1);
    // Six bytes end right after "Name"; its NUL comes first in the second chunk. So the name has
    // no end until the link has joined both parts.
    b.entry(chunk(14, 1, e.left(6)));
    QVERIFY(values.isEmpty());
    QCOMPARE(b.ops().last(), QStringLiteral("r14.1"));
    b.entry(chunk(14, 0, e.mid(6)));
    QCOMPARE(values.size(), 1);
    QCOMPARE(b.link.value(14), 1);
}

void TstReceiverElrsLink::endlessChunksEndTheOperation()
{
    Bench b;
    b.found(14);
    b.link.queueWrite(13, 1);
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] param 14 sends too many chunks");
    // Every answer claims one more chunk. The first makes the link ask for chunk 1, the 31st for
    // chunk 31, and the 32nd ends the operation instead of asking for chunk 32.
    for (int i = 0; i < ReceiverElrsLink::MaxChunks; ++i)
        b.entry(chunk(14, 1, "abc"));
    QCOMPARE(b.ops().count(QStringLiteral("r14.31")), 1);
    QCOMPARE(b.ops().count(QStringLiteral("r14.32")), 0);
    QCOMPARE(b.link.value(14), -1);
    QCOMPARE(b.ops().last(), QStringLiteral("w13=1")); // what waited behind it goes on
}

void TstReceiverElrsLink::endlessChunksFailADirectWrite()
{
    Bench b;
    QSignalSpy done(&b.link, &ReceiverElrsLink::directWriteDone);
    // No search was started, so the link is Idle, as a direct write requires.
    QVERIFY(b.link.directWrite(1, 1));
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] param 1 sends too many chunks");
    for (int i = 0; i < ReceiverElrsLink::MaxChunks; ++i)
        b.entry(chunk(1, 1, "abc"));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toBool(), false);
    // A failed write reports -1 in place of a value.
    QCOMPARE(done.at(0).at(2).toInt(), -1);
    QVERIFY(!b.link.isBusy());
    QVERIFY(b.link.directWrite(1, 0)); // free again
}

void TstReceiverElrsLink::directWriteOnlyWhileIdle()
{
    Bench b;
    b.link.startSearch();
    QVERIFY(!b.link.directWrite(1, 1));
    b.info(deviceInfo("ORN4", 14));
    QVERIFY(!b.link.directWrite(1, 1));
    // Back to Idle, so the next refusal can come only from the configuring flag.
    b.link.reset(false);
    b.configuring = true;
    QVERIFY(!b.link.directWrite(1, 1));
    b.configuring = false;
    QSignalSpy done(&b.link, &ReceiverElrsLink::directWriteDone);
    QVERIFY(b.link.directWrite(1, 1));
    QVERIFY(!b.link.directWrite(3, 1)); // one at a time
    b.entry(chunk(1, 0, textSelection(1)));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toBool(), true);
    QCOMPARE(done.at(0).at(2).toInt(), 1);
}

void TstReceiverElrsLink::stoppingEndsADirectWrite()
{
    Bench b;
    QSignalSpy done(&b.link, &ReceiverElrsLink::directWriteDone);
    QVERIFY(b.link.directWrite(6, 1));
    b.link.onRunningChanged(false);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toBool(), false);
    QCOMPARE(done.at(0).at(2).toInt(), -1);
    // 200 ms is five times the reply time of 40 ms, enough for a timer left running to show
    // itself.
    QTest::qWait(200); // no resend, no second report
    QCOMPARE(done.size(), 1);
    QCOMPARE(b.ops().size(), 1);
}

void TstReceiverElrsLink::unansweredReadsDropTheReceiver()
{
    Bench b;
    ReceiverElrsLink::Timing t;
    t.replyMs = 30;
    // Silence is put far out of reach, so the missing answers alone can bring the link back to
    // Idle.
    t.silenceMs = 60000;
    b.link.setTiming(t);
    b.found(14);
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] no answer to param 14 - receiver lost");
    QTRY_COMPARE(b.link.state(), ReceiverElrsLink::Idle);
    // The first read and three repeats, then the receiver counts as lost.
    QCOMPARE(b.ops().count(QStringLiteral("r14.0")), 4);
    // Losing a receiver is not the same as giving up a search: from Idle without gaveUp(),
    // noteLinkAlive() starts a new search.
    QVERIFY(!b.link.gaveUp());
}

void TstReceiverElrsLink::silenceDropsTheReceiver()
{
    Bench b;
    b.found(14);
    // This is the whole read list for a count of 14. Once it is answered the link has nothing left
    // to wait for, so the 150 ms of silence ends Ready, not a missing reply.
    for (int p : {14, 1, 3, 4, 7, 8, 9, 10, 12, 5})
        b.entry(chunk(p, 0, textSelection(0)));
    QCOMPARE(b.link.state(), ReceiverElrsLink::Ready);
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] car silent - receiver lost");
    QTRY_COMPARE(b.link.state(), ReceiverElrsLink::Idle);
}

void TstReceiverElrsLink::aSearchGivesUpAndTriesAgainWithTheCarLinked()
{
    Bench b;
    b.link.setRetryIntervalMs(100);
    // The retry interval of 100 ms shows as 0 in whole seconds.
    QTest::ignoreMessage(QtInfoMsg,
                         "[RX-ELRS] no ORN receiver answered (firmware older than 4.3.0?) - retry in 0s");
    b.carLinked = false;
    b.link.noteLinkAlive(); // Idle, not given up: a search starts
    QCOMPARE(b.link.state(), ReceiverElrsLink::Searching);
    QTRY_VERIFY(b.link.gaveUp());
    QCOMPARE(b.sent.size(), 5);
    b.link.noteLinkAlive(); // given up: no new search by itself
    QCOMPARE(b.link.state(), ReceiverElrsLink::Idle);
    // Twice the retry interval, so the retry has come due by then.
    QTest::qWait(200); // the retry finds the car off
    QCOMPARE(b.link.state(), ReceiverElrsLink::Idle);

    b.link.reset(true);
    b.link.startSearch();
    b.carLinked = true;
    QTest::ignoreMessage(QtInfoMsg,
                         "[RX-ELRS] no ORN receiver answered (firmware older than 4.3.0?) - retry in 0s");
    QTRY_VERIFY(b.link.gaveUp());
    // Set before the event loop runs again, so the retry cannot log its message first.
    QTest::ignoreMessage(QtInfoMsg, "[RX-ELRS] searching again");
    QTRY_COMPARE(b.link.state(), ReceiverElrsLink::Searching);
    QVERIFY(!b.link.gaveUp());
}

// The link's timers need an event loop but no window system, so an application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TstReceiverElrsLink)
#include "tst_receiverelrslink.moc"
