/*
 * Checks the value types that describe a receiver: equality of settings, what the firmware version
 * and sensors imply, and the stepping of the HUD speed values. Most checks are table driven: a
 * slot ending in _data fills the rows, and Qt Test runs the slot of the same name once for each
 * row. The last slot has no table and sweeps a range of values through the settings and the step
 * table, which must agree.
 */
#include "core/receiversettings.h"

#include <QTest>

#include <functional>

using velarc::HudSpeedRows;
using velarc::ReceiverCaps;
using velarc::ReceiverSettings;

using SettingsEdit = std::function<void(ReceiverSettings &)>;
// Qt Test stores column values by meta type, so the function type has to be declared before it
// serves as a column. The macro belongs at global scope.
Q_DECLARE_METATYPE(SettingsEdit)

class TstReceiverSettings : public QObject
{
    Q_OBJECT
private slots:
    void equalityComparesTheSettingsOnly_data();
    void equalityComparesTheSettingsOnly();
    void retryIntervalFollowsTheFirmware_data();
    void retryIntervalFollowsTheFirmware();
    void v4ByHardwareOrFirmware_data();
    void v4ByHardwareOrFirmware();
    void hudStepIndexes_data();
    void hudStepIndexes();
    void stepTableAgreesWithTheSnapping();
};

// Each row changes one field of a default object, so the value written must differ from that
// field's default: gpsEnabled is set to false because it starts as true. Only initialized may
// differ and still compare equal. A new field that counts as a setting needs a row here.
void TstReceiverSettings::equalityComparesTheSettingsOnly_data()
{
    QTest::addColumn<SettingsEdit>("edit");
    QTest::addColumn<bool>("equal");
    QTest::newRow("initialized") << SettingsEdit([](ReceiverSettings &s) { s.initialized = true; }) << true;
    QTest::newRow("gpsEnabled") << SettingsEdit([](ReceiverSettings &s) { s.gpsEnabled = false; }) << false;
    QTest::newRow("gpsRateHz") << SettingsEdit([](ReceiverSettings &s) { s.gpsRateHz = 5; }) << false;
    QTest::newRow("gpsTelem") << SettingsEdit([](ReceiverSettings &s) { s.gpsTelem = false; }) << false;
    QTest::newRow("imuTelem") << SettingsEdit([](ReceiverSettings &s) { s.imuTelem = false; }) << false;
    QTest::newRow("motionTelem") << SettingsEdit([](ReceiverSettings &s) { s.motionTelem = false; }) << false;
    QTest::newRow("motionRateHz") << SettingsEdit([](ReceiverSettings &s) { s.motionRateHz = 25; }) << false;
    QTest::newRow("osdEnabled") << SettingsEdit([](ReceiverSettings &s) { s.osdEnabled = true; }) << false;
    QTest::newRow("motionSensors") << SettingsEdit([](ReceiverSettings &s) { s.motionSensors = true; }) << false;
    QTest::newRow("hudTopKmh") << SettingsEdit([](ReceiverSettings &s) { s.hudTopKmh = 65; }) << false;
    QTest::newRow("hudAccelKmhS") << SettingsEdit([](ReceiverSettings &s) { s.hudAccelKmhS = 35; }) << false;
    QTest::newRow("hudBrakeKmhS") << SettingsEdit([](ReceiverSettings &s) { s.hudBrakeKmhS = 70; }) << false;
}

void TstReceiverSettings::equalityComparesTheSettingsOnly()
{
    QFETCH(SettingsEdit, edit);
    QFETCH(bool, equal);
    ReceiverSettings a;
    ReceiverSettings b;
    edit(b);
    QCOMPARE(a == b, equal);
    // Both operators are checked, so they cannot drift apart.
    QCOMPARE(a != b, !equal);
}

void TstReceiverSettings::retryIntervalFollowsTheFirmware_data()
{
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<int>("ms");
    QTest::newRow("4.3.0") << "4.3.0" << 10000;
    QTest::newRow("4.3") << "4.3" << 10000;
    QTest::newRow("5.0") << "5.0" << 10000;
    QTest::newRow("4.2.9") << "4.2.9" << 60000;
    QTest::newRow("4 alone") << "4" << 60000;
    QTest::newRow("3.9.9") << "3.9.9" << 60000;
    QTest::newRow("empty") << "" << 60000;
    QTest::newRow("5 and empty minor") << "5." << 10000;
    QTest::newRow("words") << "abc.def" << 60000;
}

void TstReceiverSettings::retryIntervalFollowsTheFirmware()
{
    QFETCH(QString, firmware);
    ReceiverCaps caps;
    caps.firmware = firmware;
    QTEST(caps.elrsRetryIntervalMs(), "ms");
}

// One sensor or a major version of 4 is enough. An imu outweighs firmware 1.0, while 3.99 stays
// below 4 however large its minor is.
void TstReceiverSettings::v4ByHardwareOrFirmware_data()
{
    QTest::addColumn<bool>("imu");
    QTest::addColumn<bool>("gps");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("v4");
    QTest::newRow("older firmware") << false << false << "1.9.2" << false;
    QTest::newRow("v4 firmware") << false << false << "4.5.3" << true;
    QTest::newRow("gps, no firmware") << false << true << "" << true;
    QTest::newRow("imu, old firmware") << true << false << "1.0" << true;
    QTest::newRow("nothing") << false << false << "" << false;
    QTest::newRow("major 3") << false << false << "3.99" << false;
    QTest::newRow("not a number") << false << false << "x.5" << false;
}

void TstReceiverSettings::v4ByHardwareOrFirmware()
{
    QFETCH(bool, imu);
    QFETCH(bool, gps);
    QFETCH(QString, firmware);
    ReceiverCaps caps;
    caps.imu = imu;
    caps.gps = gps;
    caps.firmware = firmware;
    QTEST(caps.isV4(), "v4");
}

// The first row fits steps of 5 starting at 10: (60 - 10) / 5 = 10 and (150 - 10) / 5 = 28. Values
// outside the range land on the first or last index. For the brake row 15 lies halfway between 10
// and 20 and goes up to index 1.
void TstReceiverSettings::hudStepIndexes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("back");
    QTest::newRow("top 60") << 0 << 60 << 10 << 60;
    QTest::newRow("accel 30") << 1 << 30 << 5 << 30;
    QTest::newRow("brake 60") << 2 << 60 << 5 << 60;
    QTest::newRow("top below") << 0 << -40 << 0 << 10;
    QTest::newRow("top above") << 0 << 400 << 28 << 150;
    QTest::newRow("brake 15 rounds up") << 2 << 15 << 1 << 20;
}

void TstReceiverSettings::hudStepIndexes()
{
    QFETCH(int, row);
    QFETCH(int, value);
    QFETCH(int, index);
    QFETCH(int, back);
    QCOMPARE(HudSpeedRows[row].indexOf(value), index);
    // Going back from the index gives the snapped value, not the input: 400 returns as 150.
    QCOMPARE(HudSpeedRows[row].valueOf(index), back);
}

void TstReceiverSettings::stepTableAgreesWithTheSnapping()
{
    QCOMPARE(HudSpeedRows[0].valueOf(40), 150); // past the end: the last step
    // An index of -1 is handed back as it is, unlike one past the end.
    QCOMPARE(HudSpeedRows[0].valueOf(-1), -1);
    QCOMPARE(HudSpeedRows[0].maximum(), 150);
    QCOMPARE(HudSpeedRows[1].maximum(), 100);
    QCOMPARE(HudSpeedRows[2].maximum(), 200);
    // Every value snaps to the value of its own index.
    for (const auto &row : HudSpeedRows) {
        // The sweep starts below zero and ends above the largest maximum, 200, so it covers
        // clamping as well as rounding.
        for (int v = -20; v <= 230; ++v) {
            ReceiverSettings s;
            // wanted is a pointer to member, so each row picks its own field of the settings.
            s.*row.wanted = v;
            s.snapHudSpeeds();
            QCOMPARE(s.*row.wanted, row.valueOf(row.indexOf(v)));
        }
    }
}

QTEST_GUILESS_MAIN(TstReceiverSettings)
#include "tst_receiversettings.moc"
