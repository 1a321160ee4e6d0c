// The pieces of the update flows that the dialogs and the API share: the
// version line, the UF2 check, the boot drive, the returning port, the SoC
// release version and the release locations.

#include "firmware/firmwareversionline.h"
#include "firmware/releaselocations.h"
#include "firmware/returningport.h"
#include "firmware/socreleaseversion.h"
#include "firmware/uf2drive.h"
#include "firmware/uf2image.h"
#include "sim/tempenvironment.h"
#include "sim/uf2builder.h"

#include <QSettings>
#include <QStorageInfo>
#include <QtTest>

using namespace velarc;

namespace {

// Checks the decisions behind the update flows as plain functions, mostly through tables of rows:
// which lines count as versions or replies, which UF2 images are whole and for this chip, which
// drive or port is the board, and which release addresses are accepted. The UF2 rows start from
// one good image and change a single field with poke, so that each refusal has one cause. The
// drive lister and the settings are shared by the whole process, so tests that change them work on
// a replacement or a temporary environment.
void poke(QByteArray &b, int at, quint32 v)
{
    // Lowest byte first, as UF2 stores its fields: 477 is 0x1DD and goes in as DD 01 00 00. All
    // four bytes from at onwards must lie inside the array.
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

} // namespace

class TestFirmwareModel : public QObject
{
    Q_OBJECT
private slots:
    void versionLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("isVersion");
        QTest::addColumn<QString>("version");
        QTest::newRow("prefixed") << "ORN:1.4.2" << true << "1.4.2";
        // After the prefix the rest is trimmed and taken as it is. It need not look like a version
        // and may even be empty.
        QTest::newRow("prefixed, blanks") << "ORN:  2.0 beta " << true << "2.0 beta";
        QTest::newRow("prefixed, empty") << "ORN:" << true << "";
        // The prefix must be the very first characters, in capitals. Blanks in front are forgiven
        // for a bare version only.
        QTest::newRow("prefix after a blank") << " ORN:1.0.0" << false << "";
        QTest::newRow("prefix lower case") << "orn:1.0.0" << false << "";
        // Without the prefix a line must be exactly three numbers once trimmed. Anything looser
        // could take other output of the board for its version.
        QTest::newRow("bare") << "1.2.3" << true << "1.2.3";
        QTest::newRow("bare with blanks") << "  1.2.3 \t" << true << "1.2.3";
        QTest::newRow("letter in front") << "v1.2.3" << false << "";
        QTest::newRow("two numbers") << "1.2" << false << "";
        QTest::newRow("suffix") << "1.2.3-rc1" << false << "";
        QTest::newRow("four numbers") << "1.2.3.4" << false << "";
        QTest::newRow("chatter") << "LED_COMMIT_OK" << false << "";
    }
    void versionLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, isVersion);
        QFETCH(QString, version);
        QString got = QStringLiteral("untouched");
        QCOMPARE(readFirmwareVersionLine(line, &got), isVersion);
        // What a refused line leaves in got is not checked, so the version column is only a filler
        // in those rows.
        if (isVersion)
            QCOMPARE(got, version);
    }

    void uf2Check_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("valid");
        const QByteArray good = kivotest::buildUf2(kivotest::uf2Filler(3000));
        QTest::newRow("good") << good << true;
        QTest::newRow("one block") << kivotest::buildUf2(kivotest::uf2Filler(10)) << true;
        kivotest::Uf2Options noFamily;
        noFamily.familyIdPresent = false;
        // A block without a family id counts as meant for this chip.
        QTest::newRow("no family id") << kivotest::buildUf2(kivotest::uf2Filler(600), noFamily) << true;
        kivotest::Uf2Options otherChip;
        otherChip.familyId = 0x68ED2B88;
        QTest::newRow("other chip only") << kivotest::buildUf2(kivotest::uf2Filler(600), otherChip) << false;
        // One file may carry images for several chips. A complete set of blocks for this one is
        // enough.
        QTest::newRow("other chip and this one")
            << kivotest::buildUf2(kivotest::uf2Filler(600), otherChip) + kivotest::buildUf2(kivotest::uf2Filler(10))
            << true;
        QTest::newRow("empty") << QByteArray() << false;
        // The size is no longer a multiple of 512, since the last block keeps only 412 of its
        // bytes.
        QTest::newRow("cut short") << good.left(good.size() - 100) << false;
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html><html><body>Not here</body></html>") << false;
        // Exactly one block long, so the length gives nothing away and the magic numbers have to
        // refuse it.
        QByteArray html512(512, ' ');
        html512.replace(0, 6, "<html>");
        QTest::newRow("512 bytes of text") << html512 << false;
        QByteArray badStart = good;
        // Byte 516 is the second word of block 1. A check that looked at block 0 alone would let
        // this image through.
        poke(badStart, 512 + 4, 0x12345678);
        QTest::newRow("second magic of block 1") << badStart << false;
        QByteArray badEnd = good;
        // Byte 1532 is the last word of block 2, where the closing magic number stands.
        poke(badEnd, 1024 + 508, 0);
        QTest::newRow("end magic of block 2") << badEnd << false;
        QByteArray bigPayload = good;
        // Byte 16 holds the payload size. A block has 32 bytes of header and 4 of closing magic,
        // which leaves 476 for data, so 477 would run into the magic number and 476 just fits.
        poke(bigPayload, 16, 477);
        QTest::newRow("payload 477") << bigPayload << false;
        QByteArray maxPayload = good;
        poke(maxPayload, 16, 476);
        QTest::newRow("payload 476") << maxPayload << true;
        QByteArray blockNo = good;
        // Byte 20 holds the block number. Numbers start at 0 and must stay below the count stored
        // at byte 24.
        poke(blockNo, 20, 12);
        QTest::newRow("block number past count") << blockNo << false;
        for (const auto &[name, image] : kivotest::partialUf2Images(good))
            QTest::newRow(name) << image << false;
        QTest::newRow("joined with another chip's image") << kivotest::joinedWithOtherChip(good) << true;
        // Only this chip's blocks must all be there.
        kivotest::Uf2Options other;
        other.familyId = 0x68ED2B88;
        // Two whole blocks of a longer image: the other chip's set has gaps, which must not matter
        // for this chip.
        const QByteArray otherPart = kivotest::buildUf2(kivotest::uf2Filler(1200), other).left(2 * 512);
        QTest::newRow("another chip's part cut short") << otherPart + good << true;
        // The cut falls on a block boundary, so each remaining block is well formed. Only the
        // count inside the blocks tells that some are missing.
        QTest::newRow("this chip's part cut short")
            << kivotest::buildUf2(kivotest::uf2Filler(600), other) + good.left(4 * 512) << false;
        kivotest::Uf2Options untagged;
        untagged.familyIdPresent = false;
        QTest::newRow("untagged, cut on a block boundary")
            << kivotest::buildUf2(kivotest::uf2Filler(1200), untagged).left(2 * 512) << false;
        QByteArray huge = kivotest::buildUf2(kivotest::uf2Filler(10));
        // The count is the largest 32-bit value in a tiny file. It has to be held against the real
        // size before anything is computed from it, as the count times 512 no longer fits 32 bits.
        poke(huge, 24, 0xFFFFFFFF);
        QTest::newRow("a count far past the file") << huge << false;
    }
    void uf2Check()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, valid);
        QCOMPARE(Uf2Image::isValid(image), valid);
    }

    void uf2DriveIsTheFirstVolumeNamedRpiRp2()
    {
        QCOMPARE(findUf2Drive({}), QString());
        QCOMPARE(findUf2Drive({{"home", "/"}, {"DATA", "/media/data"}}), QString());
        // Case is ignored and list order decides, so the lower-case name at /media/a wins over the
        // exact spelling behind it.
        QCOMPARE(findUf2Drive({{"home", "/"}, {"rpi-rp2", "/media/a"}, {"RPI-RP2", "/media/b"}}),
                 QStringLiteral("/media/a"));
        // The whole name has to match; a name that merely begins the same way is another drive.
        QCOMPARE(findUf2Drive({{"RPI-RP2X", "/media/x"}}), QString());
        // The lister is replaced for the whole process. The empty one set below brings the
        // system's own list back, or the invented drive would show up in later lookups.
        setVolumeLister([] { return QList<MountedVolume>{{"RPI-RP2", "/run/media/me/RPI-RP2"}}; });
        QCOMPARE(findUf2Drive(), QStringLiteral("/run/media/me/RPI-RP2"));
        setVolumeLister({});
        // The system's own list again, whatever this machine has mounted.
        QStringList system;
        for (const QStorageInfo &s : QStorageInfo::mountedVolumes())
            system << s.rootPath();
        QStringList listed;
        for (const MountedVolume &v : mountedVolumes())
            listed << v.rootPath;
        QCOMPARE(listed, system);
        QVERIFY(!listed.contains(QStringLiteral("/run/media/me/RPI-RP2")));
    }

    void returningPortByNameOrIds()
    {
        const QList<SerialPortEntry> before{{"/dev/ttyS0", "", "", 0, 0}, {"/dev/ttyACM0", "RP2040", "", 0x2341, 0x5E}};
        RememberedPort port;
        // Looks the name up in the list and keeps that entry's vendor and product ids, the last
        // two fields, for the time when the name has changed.
        port.remember("/dev/ttyACM0", before);
        QCOMPARE(port.vendorId, quint16(0x2341));
        QCOMPARE(port.productId, quint16(0x5E));

        QVERIFY(!port.findReturning({{"/dev/ttyS0", "", "", 0, 0}}));
        // The name is gone but the ids match, so the port is taken as returned and the remembered
        // name moves on to ttyACM1.
        QVERIFY(port.findReturning({{"/dev/ttyS0", "", "", 0, 0}, {"/dev/ttyACM1", "RP2040", "", 0x2341, 0x5E}}));
        QCOMPARE(port.name, QStringLiteral("/dev/ttyACM1"));
        // The ids are zero now, so this match rests on the name alone, and on the new name.
        QVERIFY(port.findReturning({{"/dev/ttyACM1", "", "", 0, 0}}));

        RememberedPort unknown;
        unknown.remember("/dev/ttyACM0", {{"/dev/ttyACM0", "", "", 0, 0}});
        // Zero ids mean unknown. Two ports without ids must not be matched as equal, or any such
        // port would pass for the board.
        QVERIFY(!unknown.findReturning({{"/dev/ttyACM1", "", "", 0, 0}}));
        QVERIFY(unknown.findReturning({{"/dev/ttyACM0", "", "", 0, 0}}));

        // Not listed at all: the ids stay as they were.
        RememberedPort kept;
        kept.vendorId = 7;
        kept.productId = 9;
        kept.remember("/dev/none", before);
        QCOMPARE(kept.vendorId, quint16(7));
    }

    void socVersionsWithControlCharactersAreNotSendable_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("sendable");
        QTest::newRow("plain") << "2.1.0" << true;
        // Holds both ends of the accepted range, "!" (0x21) and "~" (0x7E). A blank, 0x20, lies
        // just below it and is refused.
        QTest::newRow("every printable") << "!~2.1.0-rc1+build.7_(beta)" << true;
        QTest::newRow("words") << "2.1.0 beta (build 7)" << false;
        QTest::newRow("space") << " " << false;
        // Emptiness is no reason for refusal here: the check looks only for characters that may
        // not be sent.
        QTest::newRow("empty") << "" << true;
        // A line break inside the version would send what follows it as a line of its own, here a
        // second command.
        QTest::newRow("line feed") << "2.1.0\nSOC_OTA_REBOOT" << false;
        QTest::newRow("carriage return") << "2.1.0\rX" << false;
        QTest::newRow("tab") << "2.1.0\t" << false;
        // Put together from parts, because a NUL inside a plain literal would end the string
        // there.
        QTest::newRow("nul") << QString(QStringLiteral("2.1") + QChar(0) + QStringLiteral("0")) << false;
        QTest::newRow("delete") << QString(QStringLiteral("2.1") + QChar(0x7F)) << false;
        QTest::newRow("unit separator") << QString(QChar(0x1F)) << false;
        QTest::newRow("non-ascii") << QString::fromUtf8("2.1\u00e9") << false;
        QTest::newRow("C1 control") << QString::fromUtf8("2.0.0\u0085X") << false;
        QTest::newRow("line separator") << QString::fromUtf8("2.0.0\u2028Y") << false;
        QTest::newRow("no-break space") << QString::fromUtf8("2.0.0\u00a0") << false;
        // QString holds this character as two surrogates, both far above 0x7E, so a check of
        // single QChars refuses it too.
        QTest::newRow("outside the BMP") << QString::fromUtf8("2.0.0\U0001F600") << false;
    }
    void socVersionsWithControlCharactersAreNotSendable()
    {
        QFETCH(QString, version);
        QFETCH(bool, sendable);
        QCOMPARE(isSendableSocVersion(version), sendable);
    }

    void socReplies_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        // The line is trimmed first and the value after the colon once more, so neither the
        // padding nor the carriage return survives.
        QTest::newRow("version, padded") << "  SOC_VER: 2.1.0 \r" << int(SocReply::Version) << "2.1.0";
        // "unknown" is still a version reply. Its meaning is left to socVerifyOutcome.
        QTest::newRow("nothing installed") << "SOC_VER:unknown" << int(SocReply::Version) << "unknown";
        QTest::newRow("progress") << "SOC_AUTO_PROGRESS:Writing 40%" << int(SocReply::Progress) << "Writing 40%";
        QTest::newRow("done") << "SOC_AUTO_DONE:ok" << int(SocReply::Done) << "ok";
        QTest::newRow("error") << "SOC_UPDATE_ERROR:No network" << int(SocReply::Error) << "No network";
        // Without the colon it is only the command coming back, not an answer.
        QTest::newRow("command echo") << "SOC_VER" << int(SocReply::Other) << "";
        QTest::newRow("not at the start") << "log SOC_AUTO_DONE:ok" << int(SocReply::Other) << "";
        QTest::newRow("other") << "ORN:1.2.3" << int(SocReply::Other) << "";
    }

    void socReplies()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const SocReply r = readSocReply(line);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.value, value);
    }

    void socVerifyOutcomes_data()
    {
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("outcome");
        // The release text comes from a file, so its line break is cut before the comparison.
        QTest::newRow("the release") << "2.1.0" << "2.1.0\n" << "2.0.0" << int(SocVerifyOutcome::Latest);
        // Neither the release nor the earlier version: something was installed, though not what
        // was expected.
        QTest::newRow("another newer one") << "2.1.1" << "2.1.0" << "2.0.0" << int(SocVerifyOutcome::Changed);
        QTest::newRow("unchanged") << "2.0.0" << "2.1.0" << "2.0.0" << int(SocVerifyOutcome::Unverified);
        // Differs from the earlier version, but "unknown" is no evidence of an update and must not
        // count as Changed.
        QTest::newRow("now unknown") << "unknown" << "2.1.0" << "2.0.0" << int(SocVerifyOutcome::Unverified);
        QTest::newRow("first install") << "2.1.0" << "2.1.0" << "unknown" << int(SocVerifyOutcome::Latest);
    }

    void socVerifyOutcomes()
    {
        QFETCH(QString, reported);
        QFETCH(QString, latest);
        QFETCH(QString, before);
        QFETCH(int, outcome);
        QCOMPARE(int(socVerifyOutcome(reported, latest, before)), outcome);
    }

    void releaseLocationsDefaultToHttpsAndRefuseUnsafeSettings()
    {
        kivotest::TempEnvironment env;
        // Read before any key is set, so these are the built-in locations. They serve below as
        // what a refused setting falls back to.
        const ReleaseLocations d = ReleaseLocations::fromSettings();
        QCOMPARE(d.receiver, QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/"));
        QCOMPARE(d.transmitter, QStringLiteral("https://example.invalid/tessaro/transmitter-firmware/main/"));
        QCOMPARE(d.transmitterSoc, QStringLiteral("https://example.invalid/tessaro/transmitter-soc/master/"));
        QCOMPARE(d.receiverV4, QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/v4/"));

        QSettings s;
        s.setValue("firmware/receiverUrl", "https://files.example.invalid/rx");
        s.setValue("firmware/transmitterUrl", "http://127.0.0.1:8123/tx/");
        s.setValue("firmware/transmitterSocUrl", "http://files.example.invalid/soc/");
        s.setValue("firmware/receiverV4Url", "https://files.example.invalid/rx/v5/");
        s.sync();
        const ReleaseLocations l = ReleaseLocations::fromSettings();
        // The missing slash is added, because file names are appended straight to the base.
        QCOMPARE(l.receiver, QStringLiteral("https://files.example.invalid/rx/"));
        // Plain HTTP is accepted for the loopback address, which is what the dialog tests rely on
        // for their release server.
        QCOMPARE(l.transmitter, QStringLiteral("http://127.0.0.1:8123/tx/"));
        QCOMPARE(l.transmitterSoc, d.transmitterSoc); // plain HTTP off this machine
        QCOMPARE(l.receiverV4, d.receiverV4);         // not a "v4/" folder

        // Each entry breaks one rule: user data, a query, a fragment, a scheme other than HTTP, no
        // host, or nothing at all. With a query or fragment in the base, an appended file name
        // would no longer be part of the path.
        for (const char *bad : {"https://me:pw@files.example.invalid/", "https://files.example.invalid/?a=b",
                                "https://files.example.invalid/#x", "file:///etc/", "ftp://files.example.invalid/",
                                "/relative/path/", ""})
            QVERIFY2(ReleaseLocations::normalizedBase(QString::fromLatin1(bad)).isEmpty(), bad);
    }
};

QTEST_MAIN(TestFirmwareModel)
#include "tst_firmwaremodel.moc"
