/*
 * Checks the production CRSF encoder in two ways: against fixed byte strings and numbers, and
 * against the separate codec in kivotest::crsf, so a mistake has to be made twice to go unseen.
 * Many tests are table-driven: a slot ending in _data fills named rows, and QtTest runs the slot
 * of the same name once per row. The tests share no state, and random input comes from fixed
 * seeds, so a failing row fails again with the same bytes.
 */
#include "core/crsfprotocol.h"
#include "sim/crsfreference.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>

using velarc::CrsfProtocol;
namespace ref = kivotest::crsf;

Q_DECLARE_METATYPE(ref::Channels)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray out(n, '\0');
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

} // namespace

// Outgoing frames, byte for byte, against the tests' own encoder, and the
// unit conversions of the channel pipelines.
class TestCrsfProtocol : public QObject
{
    Q_OBJECT
private slots:
    void crcCheckValue()
    {
        QCOMPARE(CrsfProtocol::crc8("123456789"), quint8(0xBC));
        QCOMPARE(CrsfProtocol::crc8(QByteArrayView()), quint8(0));
        QRandomGenerator rng(7);
        for (int i = 0; i < 50; ++i) {
            const QByteArray data = randomBytes(rng, int(rng.bounded(300)));
            QCOMPARE(CrsfProtocol::crc8(data), ref::crc8(data));
        }
    }

    void rcChannelsAtCentre()
    {
        ref::Channels centre;
        centre.fill(992);
        const QByteArray frame = CrsfProtocol::buildRcChannelsFrame(centre);
        // 992 is 0x3E0, packed low bits first: the first byte takes the low eight bits, E0, and
        // the second takes the top three, 011, below the five low zero bits of the next channel,
        // giving 03. The length byte 0x18 is 24: the type, 22 bytes for 16 channels of 11 bits,
        // and the CRC.
        QCOMPARE(frame.toHex(' '), hex("c8 18 16 e0 03 1f f8 c0 07 3e f0 81 0f 7c e0 03 1f f8 c0 07 "
                                       "3e f0 81 0f 7c ad")
                                       .toHex(' '));
    }

    void rcChannelsMatchReference_data()
    {
        QTest::addColumn<ref::Channels>("channels");
        QTest::addColumn<ref::Channels>("sent");

        ref::Channels c;
        c.fill(0);
        QTest::newRow("all zero") << c << c;
        c.fill(2047);
        QTest::newRow("all max") << c << c;
        for (int i = 0; i < 16; ++i)
            c[size_t(i)] = i * 128 + i;
        QTest::newRow("ascending") << c << c;
        for (int i = 0; i < 16; ++i)
            c[size_t(i)] = (i % 2) ? 2047 : 0;
        QTest::newRow("alternating") << c << c;
        for (int i = 0; i < 16; ++i)
            c[size_t(i)] = (i % 3 == 0) ? 172 : (i % 3 == 1 ? 992 : 1811);
        QTest::newRow("esc ends") << c << c;

        // Masking to 11 bits instead of clamping would turn 4000 into 1952 and -1 into 2047; the
        // expected values are 2047 and 0.
        ref::Channels wild{-5, 4000, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                           2048, -1, 0, 2047, 1, 2046, 992, 172, 1811, 100000, -100000, 1023};
        ref::Channels clamped{0, 2047, 0, 2047, 2047, 0, 0, 2047, 1, 2046, 992, 172, 1811, 2047, 0, 1023};
        QTest::newRow("out of range is clamped") << wild << clamped;

        for (quint32 seed : {1u, 2u, 3u, 42u}) {
            QRandomGenerator rng(seed);
            for (int &v : c)
                v = int(rng.bounded(2048));
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(seed))) << c << c;
        }
    }

    void rcChannelsMatchReference()
    {
        QFETCH(ref::Channels, channels);
        QFETCH(ref::Channels, sent);
        const QByteArray frame = CrsfProtocol::buildRcChannelsFrame(channels);
        QCOMPARE(frame.size(), 26);
        QCOMPARE(frame.toHex(' '), ref::buildRcChannelsFrame(sent).toHex(' '));
        // Bytes 3 to 24 are the packed channels, after the three leading bytes and before the CRC.
        // Unpacking them ties the frame to the input values as well as to the reference encoder.
        QCOMPARE(ref::unpackChannels(frame.mid(3, 22)), sent);
    }

    // Every bit of every channel lands at its own place in the bit string.
    void rcChannelsEveryBit()
    {
        for (int ch = 0; ch < 16; ++ch) {
            for (int bit = 0; bit < 11; ++bit) {
                // One bit set among 176. Channel 1, bit 0 is bit 11 of the string, so it belongs
                // in payload byte 1 with the value 0x08.
                ref::Channels c{};
                c[size_t(ch)] = 1 << bit;
                QCOMPARE(CrsfProtocol::buildRcChannelsFrame(c), ref::buildRcChannelsFrame(c));
            }
        }
    }

    void devicePing()
    {
        QCOMPARE(CrsfProtocol::buildDevicePing(0x00, 0xEA).toHex(' '), hex("c8 04 28 00 ea 54").toHex(' '));
        QCOMPARE(CrsfProtocol::buildDevicePing(0xEE, 0xEF), ref::buildExtendedFrame(0x28, 0xEE, 0xEF, {}));
    }

    void extendedFrameMatchesReference_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("destination");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("bodySize");
        QTest::newRow("empty") << 0x28 << 0x00 << 0xEA << 0;
        QTest::newRow("one byte") << 0x2C << 0xEE << 0xEF << 1;
        QTest::newRow("typical") << 0x2D << 0xC8 << 0xEF << 12;
        QTest::newRow("250") << 0x2B << 0xEA << 0xEE << 250;
        // The length byte counts four bytes besides the body, so 251 gives 255, the largest value
        // one byte holds.
        QTest::newRow("251, the longest") << 0x2E << 0xFF << 0x00 << 251;
    }

    void extendedFrameMatchesReference()
    {
        QFETCH(int, type);
        QFETCH(int, destination);
        QFETCH(int, origin);
        QFETCH(int, bodySize);
        QRandomGenerator rng(quint32(bodySize + 11));
        const QByteArray body = randomBytes(rng, bodySize);
        const QByteArray frame =
            CrsfProtocol::buildExtendedFrame(quint8(type), quint8(destination), quint8(origin), body);
        // Six bytes surround the body: start byte, length, type, destination, origin and CRC. The
        // length byte leaves out itself and the byte before it, hence the 4 in the next check.
        QCOMPARE(frame.size(), bodySize + 6);
        QCOMPARE(quint8(frame[1]), quint8(bodySize + 4));
        QCOMPARE(frame, ref::buildExtendedFrame(quint8(type), quint8(destination), quint8(origin), body));
    }

    // A longer body would wrap the length byte and put a corrupt frame on the wire.
    void extendedFrameBodyTooLong_data()
    {
        QTest::addColumn<int>("bodySize");
        // The first size over the limit: 252 + 4 is 256, which would wrap to 0. For 4096 the
        // length would wrap to 4, the same as for a frame with no body.
        QTest::newRow("252") << 252;
        QTest::newRow("253") << 253;
        QTest::newRow("300") << 300;
        QTest::newRow("4096") << 4096;
    }

    void extendedFrameBodyTooLong()
    {
        QFETCH(int, bodySize);
        // QtTest fails the test if the announced warning never comes, so a refusal has to be both
        // logged and returned as an empty array.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("extended frame body"));
        QVERIFY(CrsfProtocol::buildExtendedFrame(0x2D, 0xEE, 0xEF, QByteArray(bodySize, 'x')).isEmpty());
    }

    void parameterRead()
    {
        const QByteArray frame = CrsfProtocol::buildParameterRead(7, 2, 0xEE, 0xEF);
        QCOMPARE(frame, ref::buildExtendedFrame(0x2C, 0xEE, 0xEF, QByteArray("\x07\x02", 2)));
        QCOMPARE(frame.size(), 8);
    }

    void parameterWrite_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("empty value") << QByteArray();
        QTest::newRow("one byte") << QByteArray("\x03", 1);
        // The explicit size keeps the terminating zero, which is part of the value and must reach
        // the frame.
        QTest::newRow("string") << QByteArray("name\0", 5);
        QTest::newRow("250 bytes, body 251") << QByteArray(250, '\xAB');
    }

    void parameterWrite()
    {
        QFETCH(QByteArray, value);
        const QByteArray frame = CrsfProtocol::buildParameterWrite(0x11, value, 0xEE, 0xEF);
        QCOMPARE(frame, ref::buildExtendedFrame(0x2D, 0xEE, 0xEF, QByteArray(1, '\x11') + value));
        QCOMPARE(quint8(frame[1]), quint8(value.size() + 5));
    }

    void parameterWriteOneOption()
    {
        const QByteArray frame = CrsfProtocol::buildParameterWrite(9, QByteArray(1, '\x02'), 0xEE, 0xEF);
        QCOMPARE(frame.left(7), hex("c8 06 2d ee ef 09 02"));
        QCOMPARE(frame.size(), 8);
        // The CRC runs from the type byte on, leaving out the start and length bytes.
        QCOMPARE(quint8(frame[7]), ref::crc8(hex("2d ee ef 09 02")));
    }

    void parameterWriteValueTooLong()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("extended frame body"));
        // The leading body byte counts against the limit: 251 + 1 is 252, so it is the whole body
        // that has to be measured, not the value.
        QVERIFY(CrsfProtocol::buildParameterWrite(1, QByteArray(251, 'v'), 0xEE, 0xEF).isEmpty());
    }

    void readUInt16BE_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("expected");
        const QByteArray six = hex("01 02 03 04 a5 ff");
        QTest::newRow("start") << six << 0 << 0x0102;
        // 0xA5FF is above 32767, so a reader that went through a signed 16-bit type would give a
        // negative number here.
        QTest::newRow("last pair") << six << 4 << 0xA5FF;
        // Only one byte is left, and half a pair must not be read. The result is 0, which a caller
        // cannot tell from two zero bytes.
        QTest::newRow("offset 5 of 6") << six << 5 << 0;
        QTest::newRow("past the end") << six << 6 << 0;
        QTest::newRow("negative offset") << six << -1 << 0;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
    }

    void readUInt16BE()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, offset);
        QFETCH(int, expected);
        QCOMPARE(int(CrsfProtocol::readUInt16BE(bytes, offset)), expected);
    }

    void floatConversions_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("expected");
        const float nan = std::numeric_limits<float>::quiet_NaN();

        // Full scale is 819 steps to each side of 992, so -1 gives 173 and not the 172 that
        // unipolarToCrsf starts from.
        QTest::newRow("bipolarToCrsf -1") << "bipolarToCrsf" << -1.0f << 173;
        QTest::newRow("bipolarToCrsf 0") << "bipolarToCrsf" << 0.0f << 992;
        QTest::newRow("bipolarToCrsf 1") << "bipolarToCrsf" << 1.0f << 1811;
        // 992 - 409.5 is 582.5, expected as 582. For unipolarToCrsf, 0.5 gives 172 + 819.5 =
        // 991.5, expected as 992.
        QTest::newRow("bipolarToCrsf -0.5") << "bipolarToCrsf" << -0.5f << 582;
        QTest::newRow("bipolarToCrsf 7") << "bipolarToCrsf" << 7.0f << 1811;
        QTest::newRow("bipolarToCrsf -7") << "bipolarToCrsf" << -7.0f << 173;
        // Comparisons with NaN are false, so it needs a result of its own: the centre here, the
        // low end for unipolarToCrsf.
        QTest::newRow("bipolarToCrsf NaN") << "bipolarToCrsf" << nan << 992;

        QTest::newRow("unipolarToCrsf 0") << "unipolarToCrsf" << 0.0f << 172;
        QTest::newRow("unipolarToCrsf 0.5") << "unipolarToCrsf" << 0.5f << 992;
        QTest::newRow("unipolarToCrsf 1") << "unipolarToCrsf" << 1.0f << 1811;
        QTest::newRow("unipolarToCrsf -1") << "unipolarToCrsf" << -1.0f << 172;
        QTest::newRow("unipolarToCrsf 2") << "unipolarToCrsf" << 2.0f << 1811;
        QTest::newRow("unipolarToCrsf NaN") << "unipolarToCrsf" << nan << 172;

        QTest::newRow("bipolarTo11Bit -1") << "bipolarTo11Bit" << -1.0f << 0;
        // The values follow (x + 1) * 1023.5 cut towards zero: 1023.5 becomes 1023, and -1.5 gives
        // -511.75 and so -511. Results outside 0 to 2047 are let through; only the int range
        // limits them.
        QTest::newRow("bipolarTo11Bit 0") << "bipolarTo11Bit" << 0.0f << 1023;
        QTest::newRow("bipolarTo11Bit 1") << "bipolarTo11Bit" << 1.0f << 2047;
        QTest::newRow("bipolarTo11Bit 1.5") << "bipolarTo11Bit" << 1.5f << 2558;
        QTest::newRow("bipolarTo11Bit -1.5") << "bipolarTo11Bit" << -1.5f << -511;
        QTest::newRow("bipolarTo11Bit NaN") << "bipolarTo11Bit" << nan << 1023;
        QTest::newRow("bipolarTo11Bit huge") << "bipolarTo11Bit" << 1e30f << std::numeric_limits<int>::max();
        QTest::newRow("bipolarTo11Bit -huge") << "bipolarTo11Bit" << -1e30f << std::numeric_limits<int>::min();
    }

    void floatConversions()
    {
        QFETCH(QString, function);
        QFETCH(float, x);
        QFETCH(int, expected);
        int got = -99999;
        if (function == "bipolarToCrsf")
            got = CrsfProtocol::bipolarToCrsf(x);
        else if (function == "unipolarToCrsf")
            got = CrsfProtocol::unipolarToCrsf(x);
        else
            got = CrsfProtocol::bipolarTo11Bit(x);
        QCOMPARE(got, expected);
    }

    void microsecondConversions_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("expected");
        // The values follow (in - 1500) * 1.6 + 992, held to 0 to 2047: 880 gives exactly 0, and
        // 2200 gives 2112 and so 2047.
        QTest::newRow("microsToCrsf 880") << "microsToCrsf" << 880 << 0;
        QTest::newRow("microsToCrsf 500") << "microsToCrsf" << 500 << 0;
        // Subtracting 1500 from this in int would overflow, so the row needs a function that
        // clamps or widens first.
        QTest::newRow("microsToCrsf INT_MIN") << "microsToCrsf" << std::numeric_limits<int>::min() << 0;
        QTest::newRow("microsToCrsf 988") << "microsToCrsf" << 988 << 173;
        QTest::newRow("microsToCrsf 1500") << "microsToCrsf" << 1500 << 992;
        QTest::newRow("microsToCrsf 2012") << "microsToCrsf" << 2012 << 1811;
        QTest::newRow("microsToCrsf 2200") << "microsToCrsf" << 2200 << 2047;
        QTest::newRow("microsToCrsf INT_MAX") << "microsToCrsf" << std::numeric_limits<int>::max() << 2047;
        // 1500 - 820 * 0.625 is 987.5, expected as 988. Since 988 maps back to 173 above, the two
        // conversions are not exact inverses.
        QTest::newRow("crsfToMicros 172") << "crsfToMicros" << 172 << 988;
        QTest::newRow("crsfToMicros 992") << "crsfToMicros" << 992 << 1500;
        QTest::newRow("crsfToMicros 1811") << "crsfToMicros" << 1811 << 2012;
        QTest::newRow("crsfToMicros 2047") << "crsfToMicros" << 2047 << 2159;
        QTest::newRow("crsfToMicros 0") << "crsfToMicros" << 0 << 880;
    }

    void microsecondConversions()
    {
        QFETCH(QString, function);
        QFETCH(int, in);
        QFETCH(int, expected);
        const int got = function == "microsToCrsf" ? CrsfProtocol::microsToCrsf(in)
                                                   : CrsfProtocol::crsfToMicros(in);
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestCrsfProtocol)
#include "tst_crsfprotocol.moc"
