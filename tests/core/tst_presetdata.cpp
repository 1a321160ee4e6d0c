/*
 * Exercises the way settings travel as JSON presets, from the plain reading and capturing
 * functions of PresetData up to the controller that applies them. The first tests pass settings
 * and JSON straight to those functions; the later ones build a ControllerRig and work through its
 * controller. A controls preset goes on top of the current settings, so a missing key changes
 * nothing, while an ffb preset replaces the whole record and a missing key falls back to its
 * default. Axis mappings load only onto a device of the same product name. The last test sends
 * both kinds through the profile manager's store.
 */
#include "core/inputdevice.h"
#include "core/presetdata.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::AxisConfig;
using velarc::AxisMapping;
using velarc::AxisSettings;
using velarc::DeviceConnection;
using velarc::DeviceConnections;
using velarc::FfbFeel;
using velarc::PresetData;
using velarc::VelarcController;
using velarc::WheelFfbSettings;
using velarc::platform::EffectKind;
using velarc::platform::VirtualGameControllers;

namespace {

// Malformed text gives an empty object without any complaint, so a typing error in a row's JSON
// would behave like an empty preset.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Settings without the start-up filters, so transmission starts plainly.
AxisSettings direct(AxisSettings s)
{
    s.softStartEnabled = false;
    s.stuckThrottleDetectionEnabled = false;
    s.throttleSpikeRejectionEnabled = false;
    return s;
}

// Entries 1 and 2 of the map are exchanged and two axes are inverted, so the mapping stands apart
// from one that simply counts up.
AxisMapping swappedPedals()
{
    AxisMapping m;
    m.map = {0, 2, 1, 5};
    m.inverted = {true, false, true, false};
    m.presetName = QStringLiteral("Custom");
    return m;
}

// Builds the entry by hand in the shape a capture writes, so the tests pin the key names;
// captureShapes() compares it with the real output.
QJsonObject mappingEntry(const QString &product, bool custom, const AxisMapping &m)
{
    return QJsonObject{{"productName", product}, {"custom", custom}, {"axisMapping", m.toJson()}};
}

// The full message is compared, with %1 as the reason; a change to the wording in the controller
// has to be made here too.
const QString kSafety =
    QStringLiteral("Transmission stopped for safety: %1. Verify the pedals and press Start Transmission again.");

} // namespace

// Preset data of the kinds "controls" and "ffb": what is captured, how a
// preset is read back (malformed values take the readers' defaults), and the
// controller's apply with its safety stop and device checks.
class TestPresetData : public QObject
{
    Q_OBJECT

private slots:
    // A missing key keeps the base value. A present but unusable one takes the reader's default,
    // 900 for the rotation and 0 for the angle, and not the base's 540 or 200. A whole rotation
    // out of range is clamped instead: 3000 becomes 2520 and 45 becomes 90.
    void readControlsAxes_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<int>("rotation");   // expected wheelRotationDeg
        QTest::addColumn<int>("angle");      // expected steeringAngleDeg
        QTest::addColumn<int>("axesTaken");  // axes replaced from the front

        // The base has rotation 540, angle 200 and every axis with deadzone 0.3.
        QTest::newRow("empty changes nothing") << QJsonObject{} << 540 << 200 << 0;
        QTest::newRow("rotation 3000") << json(R"({"wheelRotationDeg": 3000})") << 2520 << 200 << 0;
        QTest::newRow("rotation 45") << json(R"({"wheelRotationDeg": 45})") << 90 << 200 << 0;
        QTest::newRow("rotation 1080") << json(R"({"wheelRotationDeg": 1080})") << 1080 << 200 << 0;
        QTest::newRow("rotation not whole") << json(R"({"wheelRotationDeg": 720.5})") << 900 << 200 << 0;
        QTest::newRow("rotation text") << json(R"({"wheelRotationDeg": "720"})") << 900 << 200 << 0;
        QTest::newRow("rotation null") << json(R"({"wheelRotationDeg": null})") << 900 << 200 << 0;
        // Whole, but too large for an int, so it counts as unusable and gives 900, not the upper
        // limit of 2520.
        QTest::newRow("rotation huge") << json(R"({"wheelRotationDeg": 1e12})") << 900 << 200 << 0;
        QTest::newRow("angle -10") << json(R"({"steeringAngleDeg": -10})") << 540 << 0 << 0;
        QTest::newRow("angle 270") << json(R"({"steeringAngleDeg": 270})") << 540 << 270 << 0;
        QTest::newRow("angle not whole") << json(R"({"steeringAngleDeg": 3.5})") << 540 << 0 << 0;
        QTest::newRow("angle bool") << json(R"({"steeringAngleDeg": true})") << 540 << 0 << 0;
        QTest::newRow("axes not an array") << json(R"({"axes": {"0": {"deadzone": 0.1}}})") << 540 << 200 << 0;
        QTest::newRow("axes empty") << json(R"({"axes": []})") << 540 << 200 << 0;
        QTest::newRow("two axes") << json(R"({"axes": [{"deadzone": 0.1}, {"deadzone": 0.1}]})") << 540 << 200 << 2;
        // There are four axes; the fifth and sixth elements are dropped.
        QTest::newRow("six axes") << json(R"({"axes": [{"deadzone": 0.1}, {"deadzone": 0.1}, {"deadzone": 0.1},
                                             {"deadzone": 0.1}, {"deadzone": 0.1}, {"deadzone": 0.1}]})")
                                  << 540 << 200 << 4;
    }

    void readControlsAxes()
    {
        QFETCH(QJsonObject, data);
        QFETCH(int, rotation);
        QFETCH(int, angle);
        QFETCH(int, axesTaken);
        AxisSettings base;
        base.wheelRotationDeg = 540;
        base.steeringAngleDeg = 200;
        // Two fields outside the preset, set so that the checks at the end can tell whether the
        // base was carried over.
        base.escMode = AxisSettings::EscModeCustom;
        base.pitLimiterEnabled = true;
        // 0.3 marks an axis still from the base, 0.1 one taken from the data.
        for (AxisConfig &a : base.axes)
            a.deadzone = 0.3f;

        const AxisSettings s = PresetData::readControlsAxes(base, data);
        QCOMPARE(s.wheelRotationDeg, rotation);
        QCOMPARE(s.steeringAngleDeg, angle);
        for (int i = 0; i < AxisSettings::AxisCount; ++i) {
            QCOMPARE(s.axes[size_t(i)].name, base.axes[size_t(i)].name);
            QCOMPARE(s.axes[size_t(i)].deadzone, i < axesTaken ? 0.1f : 0.3f);
        }
        // Nothing else belongs to a controls preset.
        QCOMPARE(s.escMode, AxisSettings::EscModeCustom);
        QVERIFY(s.pitLimiterEnabled);
    }

    // An element replaces its axis as a whole and is not merged into it: the inverted flag set on
    // axis 0 is lost although the data never mentions it. Axes past the end of the array keep
    // their base values.
    void axisEntriesReadLikeTheProfile()
    {
        AxisSettings base;
        base.axes[0].inverted = true;
        base.axes[1].curve = AxisConfig::Exponential;
        // Names in the data are ignored; a malformed element is an axis of defaults.
        const AxisSettings s = PresetData::readControlsAxes(
            base, json(R"({"axes": [{"name": "Brake", "deadzone": "x", "maxOutput": 0.8}, 17]})"));
        // Built from defaults plus the one valid key; the text given as deadzone falls back to the
        // default.
        AxisConfig steering(QStringLiteral("Steering"));
        steering.maxOutput = 0.8f;
        QCOMPARE(s.axes[0], steering);
        QCOMPARE(s.axes[1], AxisConfig(QStringLiteral("Throttle")));
        QCOMPARE(s.axes[2], base.axes[2]);
    }

    void captureShapes()
    {
        AxisSettings axes;
        axes.axes[3].expo = 0.25f;
        axes.wheelRotationDeg = 1080;
        axes.steeringAngleDeg = 360;
        axes.escNeutral = 1000;
        DeviceConnections none;
        none.shifter.productName = QStringLiteral("Shifter"); // not part of the preset
        QJsonObject o = PresetData::captureControls(axes, none);
        // keys() comes back sorted, which fixes the order of the expected list. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(o.keys(), (QStringList{"axes", "steeringAngleDeg", "wheelRotationDeg"}));
        QCOMPARE(o.value("wheelRotationDeg").toInt(), 1080);
        QCOMPARE(o.value("steeringAngleDeg").toInt(), 360);
        const QJsonArray array = o.value("axes").toArray();
        QCOMPARE(array.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(AxisConfig::fromJson(array.at(i).toObject()), axes.axes[size_t(i)]);
        QCOMPARE(array.at(2).toObject().value("name").toString(), QStringLiteral("Brake"));

        // A device is written when anything identifies it.
        DeviceConnections some;
        // A vendor id alone is enough to get an entry, here with an empty product name and a
        // default mapping.
        some.wheelBase.vendorId = 0x346e;
        some.pedals.uniqId = QStringLiteral("usb-1");
        some.pedals.productName = QStringLiteral("Pedals X");
        some.pedals.axisMapping = swappedPedals(); // written even when not custom
        o = PresetData::captureControls(axes, some);
        QCOMPARE(o.value("wheelBase").toObject(), mappingEntry(QString(), false, AxisMapping{}));
        QCOMPARE(o.value("pedals").toObject(), mappingEntry(QStringLiteral("Pedals X"), false, swappedPedals()));
        QCOMPARE(VelarcController::deviceAxisMappingJson(some.pedals), o.value("pedals").toObject());
    }

    // Kind names match exactly: other letter case, a trailing blank or an empty name is refused. A
    // refused call returns false, or an empty object for a capture, and touches neither the
    // settings nor the note.
    void kinds()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        const AxisSettings before = c.axisSettings();
        const WheelFfbSettings ffbBefore = c.wheelFfbSettings();
        for (const QString &kind : {QStringLiteral("FFB"), QStringLiteral("Controls"), QStringLiteral(""),
                                    QStringLiteral("ffb "), QStringLiteral("esc")}) {
            QVERIFY(c.capturePresetData(kind).isEmpty());
            QString note = QStringLiteral("kept");
            // Holds a key of each real kind, so a name wrongly accepted as either would change the
            // settings compared below.
            QVERIFY(!c.applyPresetData(kind, json(R"({"strength": 1, "wheelRotationDeg": 180})"), &note));
            QCOMPARE(note, QStringLiteral("kept"));
        }
        QCOMPARE(c.axisSettings(), before);
        QCOMPARE(c.wheelFfbSettings(), ffbBefore);
        QVERIFY(!c.capturePresetData(QStringLiteral("ffb")).isEmpty());
        QVERIFY(!c.capturePresetData(QStringLiteral("controls")).isEmpty());
    }

    // Captures a record, applies an empty preset to wipe it, then applies the capture to bring it
    // back.
    void ffbRoundTrip()
    {
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        // The profile is written after a delay; 20 ms keeps the wait at the end short.
        c.setWheelFfbSaveDelayMs(20);
        c.setWheelFfbStrength(0.8f);
        c.setWheelFfbCentering(0.25f);
        c.setWheelFfbNativeCentering(0.0f);
        c.setWheelFfbAutoEngage(true);
        c.setWheelFfbFeel(FfbFeel{1.5f, 0.5f, 2.0f, 0.9f});
        const WheelFfbSettings set = c.wheelFfbSettings();
        const QJsonObject data = c.capturePresetData(QStringLiteral("ffb"));
        QCOMPARE(data, set.toJson());

        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), QJsonObject{}));
        QCOMPARE(c.wheelFfbSettings(), WheelFfbSettings{}); // missing keys: the record's defaults
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), data));
        QCOMPARE(c.wheelFfbSettings(), set);
        // Written once, through the delayed save.
        QTRY_COMPARE(c.profileManager()->activeWheelFfb(), set);
    }

    // Each field is judged alone: one bad value takes its default or limit without spoiling its
    // neighbours.
    void ffbMalformedValues_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<WheelFfbSettings>("expected");
        WheelFfbSettings d;
        // The 1 for autoEngage is no boolean and the array no object, so this row ends at the
        // defaults throughout.
        QTest::newRow("wrong types") << json(R"({"strength": "high", "centering": null, "autoEngage": 1,
                                               "feel": [1, 2]})")
                                     << d;
        // Numbers out of range stop at the nearest limit: strength 7 gives 1, centering -1 gives
        // 0, cornering 9 gives 2, smoothing 4 gives 1.
        WheelFfbSettings clamped;
        clamped.strength = 1.0f;
        clamped.centering = 0.0f;
        clamped.nativeCentering = 0.0f;
        clamped.feel = FfbFeel{2.0f, 0.0f, 1.0f, 1.0f};
        QTest::newRow("out of range") << json(R"({"strength": 7, "centering": -1, "nativeCentering": -0.5,
                                                "feel": {"cornering": 9, "weight": -3, "smoothing": 4}})")
                                      << clamped;
        WheelFfbSettings part;
        part.strength = 0.6f;
        part.feel.bumps = 0.4f;
        QTest::newRow("some keys") << json(R"({"strength": 0.6, "feel": {"bumps": 0.4}})") << part;
    }

    void ffbMalformedValues()
    {
        QFETCH(QJsonObject, data);
        QFETCH(WheelFfbSettings, expected);
        ControllerRig rig(false);
        VelarcController &c = rig.controller();
        // Set beforehand so that a reader keeping old values where the data is missing or
        // malformed would be caught.
        c.setWheelFfbStrength(0.1f);
        c.setWheelFfbAutoEngage(true);
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), data));
        QCOMPARE(c.wheelFfbSettings(), expected);
    }

    void ffbReachesTheWheel()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        auto &v = VirtualGameControllers::instance();

        // Off: the wheel's own centring takes the native value at once.
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), json(R"({"nativeCentering": 0})")));
        QVERIFY(!v.autoCenter(rig.wheel));
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), json(R"({"nativeCentering": 0.4})")));
        QVERIFY(v.autoCenter(rig.wheel));

        // On: the spring takes the centering at once, or stops at 0.
        QVERIFY(c.enableWheelFfb());
        // While force feedback is on, the spring does the centring: 0.9 arrives as a coefficient
        // of 9000, and the wheel's own centring stays off in spite of nativeCentering 1.
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), json(R"({"centering": 0.9, "nativeCentering": 1})")));
        QCOMPARE(v.effectParameters(rig.wheel, EffectKind::Spring)->condition.positiveCoefficient, 9000);
        QVERIFY(!v.autoCenter(rig.wheel));
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), json(R"({"centering": 0})")));
        QVERIFY(!v.isEffectPlaying(rig.wheel, EffectKind::Spring));
    }

    // Captures a changed set, overwrites the settings and the wheel base mapping, and applies the
    // capture again. Afterwards the axes, both angles and that mapping must be back, and the rest
    // must still hold the overwritten values.
    void controlsRoundTrip()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        AxisSettings set = c.axisSettings();
        // Each axis gets a change of its own, so axes mixed up or left out on the way would show.
        set.axes[0].deadzone = 0.05f;
        set.axes[0].useCalibration = true;
        set.axes[0].inputMin = -0.9f;
        set.axes[1].curve = AxisConfig::Logarithmic;
        set.axes[2].maxOutput = 0.7f;
        set.axes[3].inverted = true;
        set.wheelRotationDeg = 540;
        set.steeringAngleDeg = 270;
        c.setAxisSettings(set);
        // Setting a mapping through the controller marks it as custom, which is what lets the
        // preset load it later.
        c.setWheelBaseAxisMapping(swappedPedals());
        const QJsonObject data = c.capturePresetData(QStringLiteral("controls"));
        QCOMPARE(data.keys(), (QStringList{"axes", "pedals", "steeringAngleDeg", "wheelBase", "wheelRotationDeg"}));
        QCOMPARE(data.value("wheelBase").toObject(), mappingEntry(ControllerRig::WheelName, true, swappedPedals()));
        QCOMPARE(data.value("pedals").toObject().value("custom").toBool(), false);

        // Change everything, including what a controls preset does not hold.
        AxisSettings other;
        other.escMode = AxisSettings::EscModeCustom;
        other.escNeutral = 1000;
        other.reverseEnabled = true;
        c.setAxisSettings(other);
        c.setWheelBaseAxisMapping(AxisMapping{});

        // The note is written only when a mapping is refused, so the caller's text must come back
        // unchanged.
        QString note = QStringLiteral("untouched");
        QVERIFY(c.applyPresetData(QStringLiteral("controls"), data, &note));
        QCOMPARE(note, QStringLiteral("untouched"));
        AxisSettings expected = other;
        expected.axes = set.axes;
        expected.wheelRotationDeg = 540;
        expected.steeringAngleDeg = 270;
        QCOMPARE(c.axisSettings(), expected);
        // Compared without waiting: unlike the ffb values, these are in the profile as soon as the
        // call returns.
        QCOMPARE(c.profileManager()->activeAxisSettings(), expected);
        QCOMPARE(c.wheelBase()->axisMapping(), swappedPedals());
        const DeviceConnection wheel = c.profileManager()->activeDeviceConnections().wheelBase;
        QVERIFY(wheel.hasCustomAxisMapping);
        QCOMPARE(wheel.axisMapping, swappedPedals());
        // The pedals entry was not custom: their mapping is left alone.
        QVERIFY(!c.profileManager()->activeDeviceConnections().pedals.hasCustomAxisMapping);
    }

    // An entry loads when it is custom and its product name is that of the connected device,
    // whatever the letter case. A custom entry for another device is skipped and named in the
    // note; one that is not custom is skipped in silence.
    void deviceMappings_data()
    {
        QTest::addColumn<QString>("wheelProduct"); // empty: no entry
        QTest::addColumn<bool>("wheelCustom");
        QTest::addColumn<QString>("pedalsProduct");
        QTest::addColumn<bool>("pedalsCustom");
        QTest::addColumn<bool>("wheelApplied");
        QTest::addColumn<bool>("pedalsApplied");
        QTest::addColumn<QString>("note"); // "-": left as it was

        const QString w = ControllerRig::WheelName;
        const QString p = ControllerRig::PedalsName;
        QTest::newRow("both match") << w << true << p << true << true << true << "-";
        QTest::newRow("letter case differs") << w.toUpper() << true << p.toLower() << true << true << true << "-";
        QTest::newRow("both foreign") << "Other Wheel" << true << "Other Pedals" << true << false << false
                                      << "Axis mapping for the wheel base and pedals was not loaded: it was saved "
                                         "for a different device.";
        QTest::newRow("foreign pedals") << w << true << "Other Pedals" << true << true << false
                                        << "Axis mapping for the pedals was not loaded: it was saved for a "
                                           "different device.";
        QTest::newRow("foreign wheel") << "Other Wheel" << true << QString() << false << false << false
                                       << "Axis mapping for the wheel base was not loaded: it was saved for a "
                                          "different device.";
        QTest::newRow("not custom, names match") << w << false << p << false << false << false << "-";
        QTest::newRow("not custom, foreign") << "Other Wheel" << false << "Other Pedals" << false << false << false
                                             << "-";
    }

    void deviceMappings()
    {
        QFETCH(QString, wheelProduct);
        QFETCH(bool, wheelCustom);
        QFETCH(QString, pedalsProduct);
        QFETCH(bool, pedalsCustom);
        QFETCH(bool, wheelApplied);
        QFETCH(bool, pedalsApplied);
        QFETCH(QString, note);
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        const AxisMapping wheelBefore = c.wheelBase()->axisMapping();
        const AxisMapping pedalsBefore = c.pedals()->axisMapping();
        // Differs from the wheel's mapping, so an entry applied to the wrong device would show.
        AxisMapping forPedals = swappedPedals();
        forPedals.map = {3, 1, 2, 0};

        QJsonObject data = json(R"({"axes": [{"deadzone": 0.2}], "wheelRotationDeg": 720})");
        if (!wheelProduct.isEmpty())
            data.insert("wheelBase", mappingEntry(wheelProduct, wheelCustom, swappedPedals()));
        if (!pedalsProduct.isEmpty())
            data.insert("pedals", mappingEntry(pedalsProduct, pedalsCustom, forPedals));

        // Marks a note that was not written to; the rows expect it where no mapping is refused.
        QString text = QStringLiteral("-");
        QVERIFY(c.applyPresetData(QStringLiteral("controls"), data, &text));
        QCOMPARE(text, note);
        // The note is optional. The second apply repeats the first, so the checks below have to
        // hold after both.
        QVERIFY(c.applyPresetData(QStringLiteral("controls"), data, nullptr));
        // The axes and rotation load whatever happens to the mappings.
        QCOMPARE(c.axisSettings().axes[0].deadzone, 0.2f);
        QCOMPARE(c.axisSettings().wheelRotationDeg, 720);
        QCOMPARE(c.wheelBase()->axisMapping(), wheelApplied ? swappedPedals() : wheelBefore);
        QCOMPARE(c.pedals()->axisMapping(), pedalsApplied ? forPedals : pedalsBefore);
        const DeviceConnections remembered = c.profileManager()->activeDeviceConnections();
        QCOMPARE(remembered.wheelBase.hasCustomAxisMapping, wheelApplied);
        QCOMPARE(remembered.pedals.hasCustomAxisMapping, pedalsApplied);
        // The profile goes on naming the connected wheel, not the name or the spelling found in
        // the preset.
        QCOMPARE(remembered.wheelBase.productName, ControllerRig::WheelName);
    }

    // A mapping entry that is no object, is empty or has a custom flag other than a real true is
    // ignored without a note, and the call still succeeds.
    void malformedMappingEntries()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        const AxisMapping before = c.wheelBase()->axisMapping();
        // The product name in the last two texts is that of the rig's wheel, so the custom flag
        // alone decides.
        for (const char *text : {R"({"wheelBase": "MOZA R5 Base"})", R"({"wheelBase": {}})",
                                 R"({"wheelBase": {"productName": "MOZA R5 Base", "custom": "true"}})",
                                 R"({"wheelBase": {"productName": "MOZA R5 Base", "custom": 1}})"}) {
            QString note = QStringLiteral("-");
            QVERIFY(c.applyPresetData(QStringLiteral("controls"), json(text), &note));
            QCOMPARE(note, QStringLiteral("-"));
            QCOMPARE(c.wheelBase()->axisMapping(), before);
        }
        // Custom with a malformed mapping: the mapping reader's defaults.
        QVERIFY(c.applyPresetData(QStringLiteral("controls"),
                                  json(R"({"wheelBase": {"productName": "moza r5 base", "custom": true,
                                           "axisMapping": {"map": "x", "inverted": [true]}}})")));
        // The map given as text falls back to the default, and the one-element inverted list sets
        // the first axis and leaves the others at their defaults.
        AxisMapping expected;
        expected.inverted[0] = true;
        QCOMPARE(c.wheelBase()->axisMapping(), expected);
    }

    // A controls preset can change what a pedal does, so a running transmission is stopped when
    // one is applied and has to be started again by an explicit call.
    void controlsStopTransmissionFirst()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        c.setAxisSettings(direct(c.axisSettings()));
        c.startTransmission();
        QVERIFY2(c.isRunning(), qPrintable(rig.errors.join('\n')));
        // Emptied so that the comparison after the stop sees that one message and nothing from the
        // start.
        rig.errors.clear();
        // Even a preset that changes nothing stops the car.
        QVERIFY(c.applyPresetData(QStringLiteral("controls"), QJsonObject{}));
        QVERIFY(!c.isRunning());
        QCOMPARE(rig.errors, QStringList{kSafety.arg(QStringLiteral("controls preset loaded"))});

        // An ffb preset leaves a running car alone.
        c.startTransmission();
        QVERIFY(c.isRunning());
        QVERIFY(c.applyPresetData(QStringLiteral("ffb"), json(R"({"strength": 0.9})")));
        QVERIFY(c.isRunning());
        c.stopTransmission();
    }

    // With no wheel or pedals remembered in the profile, their keys are left out, not written as
    // empty objects.
    void captureWithoutRememberedDevices()
    {
        ControllerRig rig(false);
        const QJsonObject o = rig.controller().capturePresetData(QStringLiteral("controls"));
        QCOMPARE(o.keys(), (QStringList{"axes", "steeringAngleDeg", "wheelRotationDeg"}));
    }

    // Through the profile manager's preset store and back, as the panel does it.
    void storedPresetsRoundTrip()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        VelarcController &c = rig.controller();
        velarc::ProfileManager *pm = c.profileManager();
        AxisSettings set = c.axisSettings();
        set.axes[1].expo = 0.4f;
        set.wheelRotationDeg = 900;
        c.setAxisSettings(set);
        c.setWheelFfbStrength(0.55f);
        // The same name is used for both kinds; the returned id, checked below for being empty, is
        // what finds each preset again.
        const QString controls = pm->saveUserPreset("controls", "Track A", c.capturePresetData("controls"));
        const QString ffb = pm->saveUserPreset("ffb", "Track A", c.capturePresetData("ffb"));
        QVERIFY(!controls.isEmpty() && !ffb.isEmpty());

        // Overwritten first, so the values checked at the end can come only from the store.
        c.setAxisSettings(AxisSettings{});
        c.setWheelFfbStrength(0.1f);
        // The kind comes from the stored preset as well, so it must survive the round trip along
        // with the data.
        QVERIFY(c.applyPresetData(pm->userPreset(controls)->kind, pm->userPreset(controls)->data));
        QVERIFY(c.applyPresetData(pm->userPreset(ffb)->kind, pm->userPreset(ffb)->data));
        QCOMPARE(c.axisSettings().axes, set.axes);
        QCOMPARE(c.wheelFfbSettings().strength, 0.55f);
    }
};

QTEST_GUILESS_MAIN(TestPresetData)
#include "tst_presetdata.moc"
