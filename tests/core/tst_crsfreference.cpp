/*
 * Holds the test codec in kivotest::crsf to fixed bytes, then checks that packing and unpacking
 * undo each other and that the splitter sorts a mixed stream into frames, other bytes and an
 * unfinished rest. The round trip alone would accept a wrong bit layout used on both sides, so it
 * leans on the fixed vectors.
 */
#include "sim/crsfreference.h"

#include <QtTest>

namespace ref = kivotest::crsf;

// The tests' own CRSF codec must itself hit the published vectors, or it
// could agree with a wrong production encoder.
class TestCrsfReference : public QObject
{
    Q_OBJECT
private slots:
    void knownVectors()
    {
        QCOMPARE(ref::crc8("123456789"), std::uint8_t(0xBC));
        ref::Channels centre;
        centre.fill(992);
        QCOMPARE(ref::buildRcChannelsFrame(centre),
                 QByteArray::fromHex("c818 16e0031ff8c0073ef0810f7ce0031ff8c0073ef0810f7c ad"));
        QCOMPARE(ref::buildExtendedFrame(0x28, 0x00, 0xEA, {}), QByteArray::fromHex("c8042800ea54"));
    }

    void channelsRoundTrip()
    {
        ref::Channels c;
        for (int i = 0; i < 16; ++i)
            c[size_t(i)] = (i * 389 + 17) % 2048;
        QCOMPARE(ref::unpackChannels(ref::packChannels(c)), c);
    }

    void splitterSeparatesTextAndFrames()
    {
        const QByteArray ping = ref::buildExtendedFrame(0x28, 0x00, 0xEA, {});
        ref::Channels c{};
        const QByteArray rc = ref::buildRcChannelsFrame(c);
        QByteArray bad = rc;
        bad[25] = char(bad[25] ^ 0x01);
        // The lone header c8 18 16 announces 26 bytes, which would take in the ping, STOP and the
        // first 12 bytes of the next frame; all of those must still come out.
        const QByteArray stream = "START\n" + rc + bad.left(3) + ping + "STOP\n" + rc + rc.left(10);

        ref::FrameSplitter splitter;
        // Single bytes make every frame span many pushes.
        for (char b : stream)
            splitter.push(QByteArrayView(&b, 1));
        const QList<ref::Frame> frames = splitter.takeFrames();
        QCOMPARE(frames.size(), 3);
        QCOMPARE(frames[0].type, std::uint8_t(0x16));
        QCOMPARE(ref::unpackChannels(frames[0].payload), c);
        QVERIFY(frames[1].isExtended());
        QCOMPARE(frames[1].destination(), std::uint8_t(0x00));
        QCOMPARE(frames[1].origin(), std::uint8_t(0xEA));
        QCOMPARE(frames[2], frames[0]);
        QCOMPARE(splitter.takeOther(), "START\n" + bad.left(3) + "STOP\n");
        QCOMPARE(splitter.pending(), rc.left(10));
    }
};

QTEST_GUILESS_MAIN(TestCrsfReference)
#include "tst_crsfreference.moc"
