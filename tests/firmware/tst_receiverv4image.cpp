/*
 * Checks what the updater does without a board: judging a firmware file against its JSON
 * description, comparing versions, picking the version and hardware out of received bytes, and
 * finding the flasher's slots by name. The image tests build a valid binary, derive its
 * description, and alter one or the other. The rules have a fixed order, and the first broken one
 * supplies the message: readable JSON, hardware, address, size and digest, version, file length,
 * stack pointer, reset address. A row with several faults pins that order.
 */
#include "firmware/compareversions.h"
#include "firmware/receiverv4flasher.h"
#include "sim/simreceiverv4.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using velarc::ReceiverV4Flasher;

namespace {

// The messages are compared word for word, so a new wording in the loader has to be repeated here.
const QString kTooSmall = QStringLiteral("The firmware file is too small.");
const QString kTooLarge = QStringLiteral("The firmware file is larger than 256 KB.");
const QString kMismatch = QStringLiteral("The firmware file doesn't match its description (corrupted or wrong file).");
const QString kAddress = QStringLiteral("The firmware's flash address is not 0x08000000.");
const QString kNoVersion = QStringLiteral("The firmware description has no version.");
const QString kUnreadable = QStringLiteral("The firmware description (.json) can't be read.");

// Stores the lowest byte first, the order in which the vector table holds its words: 0x08000FFF
// becomes FF 0F 00 08. The caller must make sure that four bytes exist from that offset on.
void putWord(QByteArray &bin, int at, quint32 w)
{
    for (int i = 0; i < 4; ++i)
        bin[at + i] = char(w >> (8 * i));
}

// Returns the description as an object, so that a row can replace or remove single keys. Size and
// digest are taken from the bytes passed in, so it has to be called after the binary has its final
// content.
QJsonObject describe(const QByteArray &bin)
{
    return QJsonDocument::fromJson(kivotest::makeReceiverV4Description(bin, QStringLiteral("2.1.0"))).object();
}

} // namespace

class TestReceiverV4Image : public QObject
{
    Q_OBJECT
private slots:
    // Every rule of the check, in its order: the first failing one is reported.
    void loadImageRules_data()
    {
        QTest::addColumn<int>("binSize");
        QTest::addColumn<qint64>("stackPointer");  // -1: as built
        QTest::addColumn<qint64>("resetVector");   // -1: as built
        QTest::addColumn<QJsonObject>("patch");     // keys replaced in the matching description
        QTest::addColumn<QStringList>("drop");      // keys removed from it
        QTest::addColumn<QByteArray>("rawJson");    // replaces the description when set
        QTest::addColumn<QString>("error");         // empty: accepted

        // Neutral values for the columns a row does not use; the empty byte array means that the
        // generated description is taken.
        const QJsonObject none;
        const QStringList keep;
        const QByteArray described;
        QTest::newRow("accepted") << 4096 << -1LL << -1LL << none << keep << described << QString();
        QTest::newRow("not JSON") << 4096 << -1LL << -1LL << none << keep << QByteArray("{\"hardware\":") << kUnreadable;
        // Valid JSON, but not an object, so it ends in the same message as broken JSON.
        QTest::newRow("JSON array") << 4096 << -1LL << -1LL << none << keep << QByteArray("[]") << kUnreadable;
        QTest::newRow("other hardware")
            << 4096 << -1LL << -1LL << QJsonObject{{"hardware", "ORN-V3-RP2040"}} << keep << described
            << QStringLiteral("This firmware is for \"ORN-V3-RP2040\", not a ORN receiver V4.");
        // The hardware name is compared with case.
        QTest::newRow("hardware in lower case")
            << 4096 << -1LL << -1LL << QJsonObject{{"hardware", "orn-v4-g0b1"}} << keep << described
            << QStringLiteral("This firmware is for \"orn-v4-g0b1\", not a ORN receiver V4.");
        // A missing key reads as an empty string, hence the empty quotes in the message.
        QTest::newRow("hardware missing") << 4096 << -1LL << -1LL << none << QStringList{"hardware"} << described
                                          << QStringLiteral("This firmware is for \"\", not a ORN receiver V4.");
        // Hardware, address, version and file length are all wrong here; the hardware message has
        // to win.
        QTest::newRow("hardware first of several faults")
            << 0 << -1LL << -1LL << QJsonObject{{"hardware", "X"}, {"flash_address", "0"}, {"version", ""}} << keep
            << described << QStringLiteral("This firmware is for \"X\", not a ORN receiver V4.");
        // The text is read as hexadecimal with or without its 0x prefix.
        QTest::newRow("address without prefix")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", "08000000"}} << keep << described << QString();
        // 134217728 is 0x08000000, but the address must be given as text, so the number is
        // refused.
        QTest::newRow("address as a number")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", 134217728}} << keep << described << kAddress;
        QTest::newRow("address elsewhere")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", "0x08004000"}} << keep << described << kAddress;
        QTest::newRow("address not hex")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", "0x0800000G"}} << keep << described << kAddress;
        QTest::newRow("address bare prefix")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", "0x"}} << keep << described << kAddress;
        // 0x0 is valid hexadecimal but the wrong address, and its message comes before the one for
        // the size.
        QTest::newRow("address before size")
            << 4096 << -1LL << -1LL << QJsonObject{{"flash_address", "0x0"}, {"size", 1}} << keep << described << kAddress;
        // The reverse of the address rule: the size must be a JSON number, even when the text
        // holds the right digits.
        QTest::newRow("size as a string")
            << 4096 << -1LL << -1LL << QJsonObject{{"size", "4096"}} << keep << described << kMismatch;
        QTest::newRow("size off by one")
            << 4096 << -1LL << -1LL << QJsonObject{{"size", 4095}} << keep << described << kMismatch;
        // Has the length of a SHA-256 in hex but belongs to other content. Size and digest share
        // one message.
        QTest::newRow("digest of another file")
            << 4096 << -1LL << -1LL << QJsonObject{{"sha256", QString(64, QLatin1Char('0'))}} << keep << described
            << kMismatch;
        QTest::newRow("digest missing") << 4096 << -1LL << -1LL << none << QStringList{"sha256"} << described << kMismatch;
        QTest::newRow("digest before version")
            << 4096 << -1LL << -1LL << QJsonObject{{"sha256", "00"}, {"version", " "}} << keep << described << kMismatch;
        // Blanks are trimmed before the test for an empty version, so two spaces count as no
        // version.
        QTest::newRow("version blank") << 4096 << -1LL << -1LL << QJsonObject{{"version", "  "}} << keep << described
                                       << kNoVersion;
        QTest::newRow("version a number") << 4096 << -1LL << -1LL << QJsonObject{{"version", 2}} << keep << described
                                          << kNoVersion;
        QTest::newRow("version missing") << 4096 << -1LL << -1LL << none << QStringList{"version"} << described
                                         << kNoVersion;
        // The stack pointer and the reset address take 4 bytes each, so a file under 8 bytes is
        // refused before they are read.
        QTest::newRow("empty file") << 0 << -1LL << -1LL << none << keep << described << kTooSmall;
        QTest::newRow("seven bytes") << 7 << -1LL << -1LL << none << keep << described << kTooSmall;
        QTest::newRow("version before size rule")
            << 0 << -1LL << -1LL << QJsonObject{{"version", ""}} << keep << described << kNoVersion;
        // The limit itself is allowed: 256 * 1024 = 262144 passes, one byte more does not.
        QTest::newRow("256 KB") << 262144 << -1LL << -1LL << none << keep << described << QString();
        QTest::newRow("256 KB and one") << 262145 << -1LL << -1LL << none << keep << described << kTooLarge;
        // The stack grows downwards, so its start may lie just past the last RAM byte. Accepted
        // values run from 0x20000001 up to and including 0x20024000.
        QTest::newRow("stack at top of RAM") << 4096 << 0x20024000LL << -1LL << none << keep << described << QString();
        QTest::newRow("stack at RAM base + 1") << 4096 << 0x20000001LL << -1LL << none << keep << described << QString();
        QTest::newRow("stack above RAM")
            << 4096 << 0x20024001LL << -1LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (stack pointer 0x20024001).");
        QTest::newRow("stack at RAM base")
            << 4096 << 0x20000000LL << -1LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (stack pointer 0x20000000).");
        // The reset address is wrong too, as its lowest bit is clear; the stack pointer is judged
        // first.
        QTest::newRow("stack in flash")
            << 4096 << 0x08000000LL << 0x08000000LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (stack pointer 0x08000000).");
        // Bit 0 of the reset address marks Thumb code and must be set. It is not part of the
        // location: 0x080000C1 starts at 0x080000C0.
        QTest::newRow("reset Thumb") << 4096 << -1LL << 0x080000C1LL << none << keep << described << QString();
        QTest::newRow("reset not Thumb")
            << 4096 << -1LL << 0x080000C0LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (reset address 0x080000c0).");
        // Bit 0 is set, so the location below the flash is the sole reason to refuse it.
        QTest::newRow("reset below flash")
            << 4096 << -1LL << 0x07FFFFF1LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (reset address 0x07fffff1).");
        // 4096 bytes end at 0x08000FFF, so code at 0x08001000 would start just behind the image.
        QTest::newRow("reset at image end")
            << 4096 << -1LL << 0x08001001LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (reset address 0x08001001).");
        // Without bit 0 this is 0x08000FFE, the last two bytes of the image.
        QTest::newRow("reset in last halfword")
            << 4096 << -1LL << 0x08000FFFLL << none << keep << described << QString();
        // Without bit 0 the code starts at offset 0xC0, the last byte of a 0xC1-byte image. In the
        // next row the image is one byte shorter and the same offset lies outside.
        QTest::newRow("reset 0xC1 in a 0xC1-byte image")
            << 0xC1 << -1LL << 0x080000C1LL << none << keep << described << QString();
        QTest::newRow("reset 0xC1 in a 0xC0-byte image")
            << 0xC0 << -1LL << 0x080000C1LL << none << keep << described
            << QStringLiteral("Not a ORN receiver firmware (reset address 0x080000c1).");
    }

    void loadImageRules()
    {
        QFETCH(int, binSize);
        QFETCH(qint64, stackPointer);
        QFETCH(qint64, resetVector);
        QFETCH(QJsonObject, patch);
        QFETCH(QStringList, drop);
        QFETCH(QByteArray, rawJson);
        QFETCH(QString, error);

        QByteArray bin = kivotest::makeReceiverV4Image(binSize, QStringLiteral("2.1.0"));
        // A shorter file has no room for the two words, and putWord would write past its end.
        if (binSize >= 8) {
            // The column is wider than 32 bits and signed, so -1 cannot be mistaken for an
            // address.
            if (stackPointer >= 0)
                putWord(bin, 0, quint32(stackPointer));
            if (resetVector >= 0)
                putWord(bin, 4, quint32(resetVector));
        }
        // Described after the words were changed, or the rows about stack and reset would stop at
        // the digest rule.
        QJsonObject desc = describe(bin);
        for (auto it = patch.begin(); it != patch.end(); ++it)
            desc.insert(it.key(), it.value());
        for (const QString &key : drop)
            desc.remove(key);
        const QByteArray json = rawJson.isEmpty() ? QJsonDocument(desc).toJson() : rawJson;

        ReceiverV4Flasher::Image image;
        // Marker texts make it visible when the loader writes to an output it should leave alone.
        image.version = QStringLiteral("untouched");
        QString message = QStringLiteral("untouched");
        const bool ok = ReceiverV4Flasher::loadImage(bin, json, &image, &message);
        QCOMPARE(ok, error.isEmpty());
        if (ok) {
            // Success leaves the error text as it was.
            QCOMPARE(message, QStringLiteral("untouched"));
            QCOMPARE(image.version, QStringLiteral("2.1.0"));
            QCOMPARE(image.size, binSize);
            // The image data may be longer than the file because of padding, so its front part is
            // compared.
            QCOMPARE(image.data.left(binSize), bin);
        } else {
            QCOMPARE(message, error);
            QCOMPARE(image.version, QStringLiteral("untouched"));  // a refused pair leaves out alone
            QVERIFY(image.data.isEmpty());
        }
        // Either pointer may be null.
        QCOMPARE(ReceiverV4Flasher::loadImage(bin, json, nullptr, nullptr), ok);
    }

    // Variations the loader accepts: a digest in capitals, blanks and a line feed around the
    // version, and an unknown key. The version comes back trimmed but keeps its -rc1 suffix.
    void loadImageAcceptsUpperCaseDigestAndTrimsVersion()
    {
        const QByteArray bin = kivotest::makeReceiverV4Image(4096, QStringLiteral("2.1.0"));
        QJsonObject desc = describe(bin);
        desc.insert("sha256", desc.value("sha256").toString().toUpper());
        desc.insert("version", " 2.1.0-rc1\n");
        desc.insert("flash_address", "0x08000000");
        desc.insert("notes", "ignored");
        ReceiverV4Flasher::Image image;
        QString error;
        QVERIFY2(ReceiverV4Flasher::loadImage(bin, QJsonDocument(desc).toJson(), &image, &error), qPrintable(error));
        QCOMPARE(image.version, QStringLiteral("2.1.0-rc1"));
    }

    // Lengths go up to the next multiple of 8, as the STM32G0 programs its flash in double words:
    // 2049 becomes 257 * 8 = 2056, while 2048 stays.
    void loadImagePadsToEightBytes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("padded");
        QTest::newRow("2049") << 2049 << 2056;
        QTest::newRow("2048") << 2048 << 2048;
        QTest::newRow("4095") << 4095 << 4096;
        QTest::newRow("8") << 8 << 8;
        QTest::newRow("9") << 9 << 16;
    }

    void loadImagePadsToEightBytes()
    {
        QFETCH(int, size);
        QFETCH(int, padded);
        const QByteArray bin = kivotest::makeReceiverV4Image(size, QStringLiteral("2.1.0"));
        ReceiverV4Flasher::Image image;
        QVERIFY(ReceiverV4Flasher::loadImage(bin, QJsonDocument(describe(bin)).toJson(), &image, nullptr));
        // Size keeps the length of the file; the padded length is that of the data.
        QCOMPARE(image.size, size);
        QCOMPARE(int(image.data.size()), padded);
        QCOMPARE(image.data.left(size), bin);
        // The fill is 0xFF, the value erased flash reads as. For a multiple of 8 both sides are
        // empty.
        QCOMPARE(image.data.mid(size), QByteArray(padded - size, char(0xFF)));
    }

    // Parts are compared as numbers from the left, and a part that is missing or not a plain
    // number counts as 0.
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("result");
        QTest::newRow("trailing zero part") << "1.2" << "1.2.0" << 0;
        QTest::newRow("numeric, not text") << "1.10" << "1.9" << 1;
        QTest::newRow("older") << "1.9" << "1.10" << -1;
        // The last part, 3-beta, is no number and counts as 0, so the version ranks below 1.2.3.
        QTest::newRow("suffix counts as 0") << "1.2.3-beta" << "1.2.3" << -1;
        QTest::newRow("blanks trimmed") << "  2.0.1 " << "2.0.1" << 0;
        QTest::newRow("both empty") << "" << "" << 0;
        // Splits into 1, an empty part and 2. Dropping the empty part would compare 1.2 with 1.0.2
        // instead.
        QTest::newRow("empty part kept") << "1..2" << "1.0.2" << 0;
        QTest::newRow("leading v is not a number") << "v2" << "1" << -1;
        // The second part is too large to convert and counts as 0, which makes the two equal.
        QTest::newRow("huge part") << "1.99999999999999999999999" << "1.0" << 0;
        QTest::newRow("major decides") << "2.0" << "1.99.99" << 1;
        QTest::newRow("sign is not a digit") << "1.+3" << "1.3" << -1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, result);
        QCOMPARE(velarc::compareVersions(a, b), result);
        // Swapping the arguments must turn the sign around, which also covers the opposite case of
        // each row.
        QCOMPARE(velarc::compareVersions(b, a), -result);
    }

    void firmwareAnswers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("hardware");
        QTest::newRow("both") << QByteArray("\r\nORN:1.4.2\r\nHW:ORN-V4 G0B1 rev 2  \r\n") << "1.4.2" << "ORN-V4 G0B1 rev 2";
        // The tags are found in the middle of a line too. The version ends at the blank, the
        // hardware at the control byte, with its leading blank trimmed. The zero byte is added on
        // its own because it would end a plain string literal.
        QTest::newRow("noise around") << (QByteArray("\x7f") + QByteArray(1, '\0') + "garbageORN:2.0-rc.1 trailing\nxHW: V4\x01") << "2.0-rc.1"
                                      << "V4";
        QTest::newRow("version needs a digit first") << QByteArray("ORN:v1.2\n") << "" << "";
        QTest::newRow("first match wins") << QByteArray("ORN:1.0\nORN:2.0\nHW:a\nHW:b\n") << "1.0" << "a";
        // The byte 0xE9 is outside ASCII and ends the hardware text, so the x behind it is
        // dropped.
        QTest::newRow("Latin-1 stops the hardware run") << QByteArray("HW:V4\xe9x\n") << "" << "V4";
        QTest::newRow("nothing") << QByteArray("\n\n") << "" << "";
    }

    void firmwareAnswers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, version);
        QFETCH(QString, hardware);
        // Both parsers get the same bytes, since one reply may carry both answers in a single
        // buffer.
        QCOMPARE(velarc::parseVersionLine(bytes), version);
        QCOMPARE(velarc::parseHardwareLine(bytes), hardware);
    }

    // A queued call by name finds slot and argument type through these texts at run time, so a
    // renamed slot or type would still compile and fail only when called.
    void imageCrossesThreadsByName()
    {
        ReceiverV4Flasher flasher;
        QCOMPARE(QMetaType::fromName("velarc::ReceiverV4Flasher::Image"), QMetaType::fromType<ReceiverV4Flasher::Image>());
        // The signature must spell out the namespace of the argument type; indexOfSlot gives -1
        // when nothing matches.
        QVERIFY(flasher.metaObject()->indexOfSlot("update(QString,velarc::ReceiverV4Flasher::Image)") >= 0);
        QVERIFY(flasher.metaObject()->indexOfSlot("readBoard(QString)") >= 0);
    }
};

QTEST_GUILESS_MAIN(TestReceiverV4Image)
#include "tst_receiverv4image.moc"
