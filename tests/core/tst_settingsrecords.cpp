/*
 * Pins the values that freshly constructed settings records hold, so a changed default shows up as
 * a named failing row. The bulk is data-driven: defaults_data() pairs each actual value with the
 * expected one, and Qt Test runs defaults() once for each row. The remaining tests build their own
 * records to check the per-axis defaults, the independence of copies, the clamping of channel
 * writes and the round trip through QVariant. No test leaves state behind for another, so they can
 * run alone or in a different order.
 */
#include "core/profile.h"
#include "core/rcchannels.h"

#include <QTest>
#include <QVariant>

using namespace velarc;

// Defaults of freshly constructed records: the values every reader and the
// controller start from.
class TstSettingsRecords : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data();
    void defaults();
    void axisNamesAndNumbers();
    void copiesShareNothing();
    void channelWritesAreClamped();
    void metaTypesAreKnown();
};

// Qt Test pairs this with defaults() by the _data suffix and calls it before the first row. The
// values are copied into the table here, so the local records may die before the rows are run.
void TstSettingsRecords::defaults_data()
{
    // Both columns hold QVariant so that one table can take ints, bools, floats and strings, and
    // one test body can compare them.
    QTest::addColumn<QVariant>("actual");
    QTest::addColumn<QVariant>("expected");

    // The records are made with no arguments and never written to, so each row reads what
    // construction alone left in them.
    const AxisSettings axis;
    const ShifterMapping shifter;
    const HelicopterConfig heli;
    const Profile profile;
    const AxisMapping mapping;
    const ButtonMapping button;

    // Slot 0 is neutral and has no button, written as -1. Slot 1 is reverse on button 7, the first
    // index after the seven gear buttons 0 to 6.
    QTest::newRow("shifter neutral") << QVariant(shifter.buttonIndex[0]) << QVariant(-1);
    QTest::newRow("shifter reverse") << QVariant(shifter.buttonIndex[1]) << QVariant(7);
    // Forward gears sit two slots up from their button: gear 1 is slot 2 with button 0, and gear 7
    // is slot 8 with button 6.
    for (int gear = 1; gear <= 7; ++gear)
        QTest::addRow("shifter gear %d", gear) << QVariant(shifter.buttonIndex[gear + 1]) << QVariant(gear - 1);

    QTest::newRow("axis mapping 0") << QVariant(mapping.map[0]) << QVariant(0);
    QTest::newRow("axis mapping 3") << QVariant(mapping.map[3]) << QVariant(3);
    QTest::newRow("esc mode") << QVariant(axis.escMode) << QVariant(0);
    // The ESC end points lie almost evenly about neutral: 992 - 172 = 820 below and 1811 - 992 =
    // 819 above. Steering, further down, uses a wider span with 1024 as its centre.
    QTest::newRow("esc neutral") << QVariant(axis.escNeutral) << QVariant(992);
    QTest::newRow("esc forward") << QVariant(axis.escFullForward) << QVariant(1811);
    QTest::newRow("esc reverse") << QVariant(axis.escFullReverse) << QVariant(172);
    QTest::newRow("steering centre") << QVariant(axis.steeringCenter) << QVariant(1024);
    QTest::newRow("steering right") << QVariant(axis.steeringRight) << QVariant(2047);
    QTest::newRow("wheel rotation") << QVariant(axis.wheelRotationDeg) << QVariant(900);
    QTest::newRow("decel rate") << QVariant(axis.decelRate) << QVariant(20);
    QTest::newRow("pit limiter value") << QVariant(axis.pitLimiterValue) << QVariant(1200);
    // This array has no slots for neutral or reverse, so gear 7 is index 6 here, while the shifter
    // table keeps it at index 8.
    QTest::newRow("gear limit 7") << QVariant(axis.gearThrottleLimitPercent[6]) << QVariant(100);
    QTest::newRow("reverse button") << QVariant(axis.reverseButtonIndex) << QVariant(-1);
    QTest::newRow("soft start") << QVariant(axis.softStartEnabled) << QVariant(true);
    QTest::newRow("soft start secs") << QVariant(axis.softStartDurationSec) << QVariant(30);
    QTest::newRow("soft start floor") << QVariant(axis.softStartFloorPercent) << QVariant(10);
    QTest::newRow("stuck throttle") << QVariant(axis.stuckThrottleDetectionEnabled) << QVariant(true);
    QTest::newRow("spike rejection") << QVariant(axis.throttleSpikeRejectionEnabled) << QVariant(true);

    QTest::newRow("button index") << QVariant(button.buttonIndex) << QVariant(-1);
    QTest::newRow("button channel") << QVariant(button.channel) << QVariant(3);
    QTest::newRow("button output") << QVariant(button.outputValue) << QVariant(2047);
    QTest::newRow("button rate") << QVariant(button.rateUnitsPerSec) << QVariant(1024);
    QTest::newRow("button max") << QVariant(button.maxValue) << QVariant(2047);

    QTest::newRow("heli x axis") << QVariant(heli.inputs.joystick.xAxis) << QVariant(0);
    QTest::newRow("heli y axis") << QVariant(heli.inputs.joystick.yAxis) << QVariant(4);
    QTest::newRow("heli throttle axis") << QVariant(heli.inputs.throttle.axis) << QVariant(5);
    QTest::newRow("heli pedal axis") << QVariant(heli.inputs.pedals.axis) << QVariant(3);
    // The second pedal axis starts at -1, meaning none is assigned; axis 0 is a real axis, as the
    // joystick's x axis shows.
    QTest::newRow("heli pedal axis2") << QVariant(heli.inputs.pedals.axis2) << QVariant(-1);
    QTest::newRow("heli calib roll") << QVariant(heli.calibration.roll.name) << QVariant(QStringLiteral("Roll"));
    QTest::newRow("heli calib pitch") << QVariant(heli.calibration.pitch.name) << QVariant(QStringLiteral("Pitch"));
    QTest::newRow("heli calib throttle") << QVariant(heli.calibration.throttle.name) << QVariant(QStringLiteral("Throttle"));
    QTest::newRow("heli calib rudder") << QVariant(heli.calibration.rudder.name) << QVariant(QStringLiteral("Rudder"));
    QTest::newRow("heli channel rudder") << QVariant(heli.channels.rudder) << QVariant(3);
    QTest::newRow("heli arm at idle") << QVariant(heli.fly.armAtIdle) << QVariant(true);
    QTest::newRow("heli soft start secs") << QVariant(heli.fly.softStartSec) << QVariant(3);
    QTest::newRow("heli arm channel") << QVariant(heli.fly.arm.channel) << QVariant(4);
    // The two pulse lengths lie 512 either side of 1500, so swapping on and off would reverse
    // arming without changing the travel.
    QTest::newRow("heli arm on") << QVariant(heli.fly.arm.onUs) << QVariant(2012);
    QTest::newRow("heli arm off") << QVariant(heli.fly.arm.offUs) << QVariant(988);
    QTest::newRow("heli arm enabled") << QVariant(heli.fly.arm.enabled) << QVariant(false);
    QTest::newRow("heli dual rates") << QVariant(heli.fly.dualRates.enabled) << QVariant(true);
    QTest::newRow("heli beginner") << QVariant(heli.fly.dualRates.beginnerPct) << QVariant(60);
    QTest::newRow("heli sport") << QVariant(heli.fly.dualRates.sportPct) << QVariant(80);
    QTest::newRow("heli 3d") << QVariant(heli.fly.dualRates.threeDPct) << QVariant(100);
    QTest::newRow("heli motor channel") << QVariant(heli.fly.motorChannel) << QVariant(5);
    // Walking over addresses gives both curves the same rows. The pointer comparison picks the
    // label, which keeps the row names of the two curves apart.
    for (const auto *curve : {&heli.fly.pitchCurve, &heli.fly.throttleCurve}) {
        const char *which = curve == &heli.fly.pitchCurve ? "pitch" : "throttle";
        QTest::addRow("heli %s curve enabled", which) << QVariant(curve->enabled) << QVariant(false);
        // The default curve is a straight line: point 0 is 0, point 1 is 0.25, point 2 is 0.5.
        // Steps of a quarter are exact in binary, so no rounding enters the comparison.
        for (int i = 0; i < HeliCurve::PointCount; ++i)
            QTest::addRow("heli %s curve point %d", which, i) << QVariant(curve->points[i]) << QVariant(i * 0.25f);
    }

    QTest::newRow("profile vehicle") << QVariant(profile.vehicleType) << QVariant(QStringLiteral("rc_car"));
    QTest::newRow("profile baud") << QVariant(profile.deviceConnections.bridge.baudRate) << QVariant(115200);
    QTest::newRow("profile led count") << QVariant(profile.ledSettings.ledCount) << QVariant(8);
    QTest::newRow("profile led brightness") << QVariant(profile.ledSettings.brightness) << QVariant(99);
    QTest::newRow("profile led active") << QVariant(profile.ledSettings.activePercentage) << QVariant(100);
    QTest::newRow("profile led power") << QVariant(profile.ledSettings.powerOn) << QVariant(true);
    QTest::newRow("profile led power button") << QVariant(profile.ledSettings.powerButtonIndex) << QVariant(-1);
    QTest::newRow("profile led mode") << QVariant(profile.ledSettings.mode) << QVariant(0);
    // The colour parts are converted to int so that the variant holds a plain number, the same
    // type as the expected value.
    QTest::newRow("profile led red") << QVariant(int(profile.ledSettings.globalColor.r)) << QVariant(0);
    QTest::newRow("profile led green") << QVariant(int(profile.ledSettings.globalColor.g)) << QVariant(255);
    QTest::newRow("profile led blue") << QVariant(int(profile.ledSettings.globalColor.b)) << QVariant(0);
    QTest::newRow("profile discover") << QVariant(profile.telemetryDiscover) << QVariant(true);
    QTest::newRow("profile auto start") << QVariant(profile.autoStartEnabled) << QVariant(false);
    QTest::newRow("profile caps osd") << QVariant(profile.receiverCaps.osdOnBoard) << QVariant(-1);
    QTest::newRow("profile caps top") << QVariant(profile.receiverCaps.hudTopOnBoard) << QVariant(-1);
    QTest::newRow("profile caps accel") << QVariant(profile.receiverCaps.hudAccelOnBoard) << QVariant(-1);
    QTest::newRow("profile caps brake") << QVariant(profile.receiverCaps.hudBrakeOnBoard) << QVariant(-1);
    // The f suffix matters: 0.35 has no exact binary form, so a double literal would differ from
    // the stored float.
    QTest::newRow("profile ffb strength") << QVariant(profile.wheelFfb.strength) << QVariant(0.35f);
    QTest::newRow("profile ffb centering") << QVariant(profile.wheelFfb.centering) << QVariant(0.5f);
    QTest::newRow("profile ffb native") << QVariant(profile.wheelFfb.nativeCentering) << QVariant(1.0f);
    QTest::newRow("profile ffb smoothing") << QVariant(profile.wheelFfb.feel.smoothing) << QVariant(0.5f);
    QTest::newRow("profile ffb cornering") << QVariant(profile.wheelFfb.feel.cornering) << QVariant(1.0f);
    QTest::newRow("receiver initialized") << QVariant(profile.receiverSettings.initialized) << QVariant(false);
    QTest::newRow("receiver gps enabled") << QVariant(profile.receiverSettings.gpsEnabled) << QVariant(true);
    QTest::newRow("receiver motion rate") << QVariant(profile.receiverSettings.motionRateHz) << QVariant(20);
    QTest::newRow("receiver hud top") << QVariant(profile.receiverSettings.hudTopKmh) << QVariant(60);
    QTest::newRow("receiver hud accel") << QVariant(profile.receiverSettings.hudAccelKmhS) << QVariant(30);
    QTest::newRow("receiver hud brake") << QVariant(profile.receiverSettings.hudBrakeKmhS) << QVariant(60);
    QTest::newRow("profile created") << QVariant(profile.createdAt.isValid()) << QVariant(false);
    // The size is a qsizetype, so the expected zero is given that type too instead of a plain int.
    QTest::newRow("profile no mappings") << QVariant(profile.buttonMappings.mappings.size()) << QVariant(qsizetype(0));
    // The temporary zone lives until the end of this statement, long enough for its value to be
    // copied into the row.
    QTest::newRow("zone end") << QVariant(LedZone().endPercent) << QVariant(100);
}

// Runs once for each row. A failure is reported with the row's name, so those names should stay
// unique.
void TstSettingsRecords::defaults()
{
    QFETCH(QVariant, actual);
    QFETCH(QVariant, expected);
    QCOMPARE(actual, expected);
}

void TstSettingsRecords::axisNamesAndNumbers()
{
    const AxisSettings s;
    // The order is part of the check: the position in this list is the axis number. It must have
    // an entry for each axis, since the loop indexes it up to AxisCount.
    const QStringList names{"Steering", "Throttle", "Brake", "Clutch"};
    for (int i = 0; i < AxisSettings::AxisCount; ++i) {
        const AxisConfig &a = s.axes[i];
        QCOMPARE(a.name, names[i]);
        QCOMPARE(a.inverted, false);
        QCOMPARE(a.useCalibration, false);
        QCOMPARE(a.maxOutput, 1.0f);
        QCOMPARE(a.curveExponent, 2.0f);
        QCOMPARE(a.inputMin, -1.0f);
        QCOMPARE(a.inputMax, 1.0f);
        // Float comparison in Qt Test has a tolerance relative to the operands, so against zero
        // nothing but zero passes.
        QCOMPARE(a.deadzone, 0.0f);
        QCOMPARE(a.minOutput, 0.0f);
        QCOMPARE(a.curve, 0);
        QCOMPARE(a.expo, 0.0f);
        QCOMPARE(a.inputCenter, 0.0f);
    }
}

void TstSettingsRecords::copiesShareNothing()
{
    Profile a;
    a.buttonMappings.mappings.append(ButtonMapping{});
    a.ledSettings.ledColors.append(LedColor{});
    // Qt lists share their storage after a copy and separate on the first write. The writes to b
    // below must therefore leave a untouched, even in the list nested inside a mapping.
    Profile b = a;
    b.buttonMappings.mappings[0].extraButtons.append(5);
    b.ledSettings.ledColors[0].color.r = 9;
    b.axisSettings.axes[0].name = QStringLiteral("x");
    QVERIFY(a.buttonMappings.mappings[0].extraButtons.isEmpty());
    QCOMPARE(a.ledSettings.ledColors[0].color.r, quint8(0));
    QCOMPARE(a.axisSettings.axes[0].name, QStringLiteral("Steering"));
    // Goes through operator== on purpose: records that differ in nested lists and names must not
    // compare equal.
    QVERIFY(!(a == b));
}

void TstSettingsRecords::channelWritesAreClamped()
{
    RcChannels ch;
    // Channels start at 0, the bottom of the range, and not at a centre value such as 992.
    for (int i = 0; i < RcChannels::Count; ++i)
        QCOMPARE(ch[i], 0);
    // Writes are held to 0 to 2047: 5000 becomes 2047, -3 becomes 0, and 992 passes unchanged.
    ch.set(0, 5000);
    ch.set(1, -3);
    ch.set(2, 992);
    ch.set(16, 100); // out of range: ignored
    QCOMPARE(ch[0], 2047);
    QCOMPARE(ch[1], 0);
    QCOMPARE(ch[2], 992);
    // Reading past the end gives 0 and not the 100 written above, so an ignored write leaves no
    // trace.
    QCOMPARE(ch.value(16), 0);
}

void TstSettingsRecords::metaTypesAreKnown()
{
    QVERIFY(QMetaType::fromType<AxisSettings>().isValid());
    // Putting a record into a variant and taking it out again must give back an equal one; a
    // failed conversion would yield a default record.
    const QVariant v = QVariant::fromValue(HelicopterConfig{});
    QCOMPARE(v.value<HelicopterConfig>(), HelicopterConfig{});
    QCOMPARE(QVariant::fromValue(Profile{}).value<Profile>().vehicleType, QStringLiteral("rc_car"));
}

QTEST_GUILESS_MAIN(TstSettingsRecords)
#include "tst_settingsrecords.moc"
