/*
 * Checks the addresses that the release functions build for firmware images, manifests and version
 * files. With nothing stored, an address is made from built-in host, account and repository names.
 * Values stored under firmwareSource/ replace these parts one by one, and a stored value that is
 * not a plain name gives way to the default. The addresses follow the settings at the time of the
 * call, so a test has to store its values and sync them before it asks for one.
 */
#include "core/globalconstants.h"
#include "sim/tempenvironment.h"

#include <QSettings>
#include <QtTest>

using namespace velarc;

class TestGlobalConstants : public QObject
{
    Q_OBJECT
private slots:
    void defaultsPointAtTheReservedHost()
    {
        kivotest::TempEnvironment env;
        QCOMPARE(release::receiverFirmwareUrl(),
                 QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/firmware.uf2"));
        QCOMPARE(release::receiverVersionUrl(),
                 QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/VERSION.md"));
        QCOMPARE(release::transmitterFirmwareUrl(),
                 QStringLiteral("https://example.invalid/tessaro/transmitter-firmware/main/firmware.uf2"));
        QCOMPARE(release::transmitterVersionUrl(),
                 QStringLiteral("https://example.invalid/tessaro/transmitter-firmware/main/VERSION.md"));
        // The SoC version file is taken from the master branch, while the other addresses checked
        // here use main.
        QCOMPARE(release::transmitterSocVersionUrl(),
                 QStringLiteral("https://example.invalid/tessaro/transmitter-soc/master/VERSION.md"));
        QCOMPARE(release::receiverV4FolderUrl(),
                 QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/v4/"));
        QVERIFY(release::receiverV4ImageUrl().endsWith(QLatin1String("main/v4/firmware.bin")));
        QVERIFY(release::receiverV4ManifestUrl().endsWith(QLatin1String("main/v4/firmware.json")));
        QVERIFY(release::receiverV4VersionUrl().endsWith(QLatin1String("main/v4/VERSION.md")));
        QCOMPARE(mdnsGroupAddress(), QHostAddress(QStringLiteral("224.0.0.251")));
        QCOMPARE(QString::fromLatin1(SocUpdaterScriptPath), QStringLiteral("/opt/tessaro/update/updater.py"));
    }

    void settingsChooseHostAccountAndRepositories()
    {
        kivotest::TempEnvironment env;
        // Declared after the environment, so it is destroyed before it. sync() then writes the
        // values out before the first address is asked for.
        QSettings s;
        s.setValue("firmwareSource/host", "files.tessaro.test");
        s.setValue("firmwareSource/account", "orn");
        s.setValue("firmwareSource/receiverRepository", "rx_fw");
        s.setValue("firmwareSource/socRepository", "soc.v2");
        s.sync();
        QCOMPARE(release::receiverFirmwareUrl(), QStringLiteral("https://files.tessaro.test/orn/rx_fw/main/firmware.uf2"));
        QCOMPARE(release::transmitterSocVersionUrl(), QStringLiteral("https://files.tessaro.test/orn/soc.v2/master/VERSION.md"));
        // No transmitter repository was stored, so that part keeps its default name although host
        // and account come from the settings.
        QCOMPARE(release::transmitterVersionUrl(),
                 QStringLiteral("https://files.tessaro.test/orn/transmitter-firmware/main/VERSION.md"));
    }

    // A stored value that would change more than a name (a login, a port, a
    // path, a query) reads as the default.
    void garbageSettingsReadAsDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("host with login") << "host" << QVariant("evil.test@example.invalid");
        QTest::newRow("host with path") << "host" << QVariant("evil.test/x");
        QTest::newRow("host with port") << "host" << QVariant("evil.test:8080");
        QTest::newRow("host dots") << "host" << QVariant("..");
        QTest::newRow("host empty") << "host" << QVariant("");
        // The number 42 would convert to the text "42", yet the address must still carry the
        // default host.
        QTest::newRow("host number") << "host" << QVariant(42);
        QTest::newRow("account traversal") << "account" << QVariant("..");
        QTest::newRow("account slash") << "account" << QVariant("a/b");
        QTest::newRow("account query") << "account" << QVariant("a?b=c");
        QTest::newRow("repository hash") << "receiverRepository" << QVariant("x#y");
        QTest::newRow("repository list") << "receiverRepository" << QVariant(QStringList{"a", "b"});
    }
    void garbageSettingsReadAsDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        kivotest::TempEnvironment env;
        QSettings s;
        // A row spoils a single key and leaves the others unset, so the expected result is the
        // complete default address.
        s.setValue("firmwareSource/" + key, value);
        s.sync();
        QCOMPARE(release::receiverFirmwareUrl(),
                 QStringLiteral("https://example.invalid/tessaro/receiver-firmware/main/firmware.uf2"));
    }
};

QTEST_MAIN(TestGlobalConstants)
#include "tst_globalconstants.moc"
