/*
 * Runs InputDevice against in-memory virtual controllers, from raw axis, button and hat values up
 * to mapped roles, device loss and access levels. A typical test plugs a device in through vgc(),
 * opens it by its position in the enumeration, changes raw values or scripts failures by the id it
 * got back, then polls and compares. New raw values reach InputDevice through poll(), so a test
 * that skips the poll sees old readings. The virtual controllers are one shared instance and the
 * window handle is static, which is why both are reset before each test row. Debouncing, rest
 * tracking and the pedal check count polls, not time, so the exact number of polls matters.
 */
#include "core/inputdevice.h"
#include "platform/virtualgamecontrollers.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velarc;
using namespace velarc::platform;

// Run directly, the binary still reads virtual controllers.
static const bool s_virtualBackend = qputenv("KIVO_INPUT_BACKEND", "virtual");

namespace {

VirtualGameControllers &vgc()
{
    return VirtualGameControllers::instance();
}

// Returns the id that the setters of the virtual backend take; InputDevice::open() takes a
// position instead, which follows the order of adding. Only the instance name is set here, and the
// combined pedal tests rely on the preset being found from that name alone.
QUuid addDevice(const QString &name, bool ffb = false)
{
    VirtualDeviceSpec s;
    s.instanceName = name;
    s.forceFeedback = ffb;
    return vgc().addDevice(s);
}

// No waiting is needed between polls, because the counters under test advance once per poll
// whatever time has passed.
void pollTimes(InputDevice &d, int n)
{
    for (int i = 0; i < n; ++i)
        d.poll();
}

// The raw value whose normalised, deadzoned reading is v.
int rawFor(double v)
{
    // Undoes the 0.02 deadzone and then the scaling around the middle of 0 to 65535, which is
    // 32767.5. For v = 0.5, n is 0.51 and the raw value 49479; 1 gives 65535 and -1 gives 0. Zero
    // is treated apart because copysign would otherwise push it to the edge of the deadzone, n =
    // 0.02; it gives 32768.
    const double n = v == 0 ? 0 : std::copysign(std::abs(v) * 0.98 + 0.02, v);
    return int(std::lround(n * 32767.5 + 32767.5));
}

// The absolute tolerance covers the rounding of raw values to whole numbers, where one step is
// about 0.00003, and the six decimals of the expected values. A relative comparison would be too
// strict close to zero.
bool near(float a, float b)
{
    return std::abs(a - b) < 1e-4f;
}

} // namespace

// Reading one game controller: normalised axes with the first-movement gate,
// debounced buttons, hats, presets and the combined pedal axis, rest
// tracking, open, loss and re-open.
class TestInputDevice : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, and a failed check here keeps the row from running.
    // The window handle needs its own reset because it belongs to InputDevice and not to the
    // virtual controllers.
    void init()
    {
        QVERIFY(s_virtualBackend);
        QCOMPARE(gameControllerBackend(), GameControllerBackend::Virtual);
        vgc().reset();
        InputDevice::setWindowHandle(0);
    }

    // Each row feeds its raw values to one axis, one value per poll, and lists the reading
    // expected after each. Axis 0 shows plain normalisation, axis 5 the gate that holds an
    // untouched pedal at -1. The middle, 32767.5, lies between two whole numbers, so both
    // neighbours must read exactly 0 through the deadzone.
    void axisNormalisation_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QList<int>>("raws");
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("steering at 32767") << 0 << QList<int>{32767} << QList<float>{0};
        QTest::newRow("steering at 32768") << 0 << QList<int>{32768} << QList<float>{0};
        QTest::newRow("steering low") << 0 << QList<int>{0} << QList<float>{-1};
        QTest::newRow("steering high") << 0 << QList<int>{65535} << QList<float>{1};
        // 49151 lies 0.499992 above the middle; taking off the deadzone and stretching the rest
        // gives (0.499992 - 0.02) / 0.98 = 0.489788. The stretch is what lets full travel still
        // reach 1.
        QTest::newRow("steering three quarters") << 0 << QList<int>{49151} << QList<float>{0.489788f};
        QTest::newRow("inside the deadzone") << 0 << QList<int>{33400} << QList<float>{0};
        // The reading grows from 0 at the edge of the deadzone instead of jumping to 0.03: 33751
        // is 0.030015 above the middle, which leaves 0.0102 after the same formula. The row
        // before, 33400, is at 0.0193 and still inside.
        QTest::newRow("just past the deadzone") << 0 << QList<int>{33751} << QList<float>{0.010218f};
        QTest::newRow("outside the range clamps") << 0 << QList<int>{70000, -100} << QList<float>{1, -1};
        QTest::newRow("untouched pedal at the middle") << 5 << QList<int>{32767, 32767} << QList<float>{-1, -1};
        // 36000 is about 0.099 off the middle, well past the deadzone, yet the pedal keeps reading
        // -1. The band of the gate is therefore wider than the deadzone and must not be replaced
        // by it.
        QTest::newRow("untouched pedal wobbles within the band")
            << 5 << QList<int>{32767, 36000} << QList<float>{-1, -1};
        // 40000 is about 0.22 off the middle, enough to count as movement, and that same poll
        // already returns the real value. The gate then stays open: going back to 32767 reads 0
        // and not -1.
        QTest::newRow("first movement passes and opens the gate")
            << 5 << QList<int>{32767, 40000, 32767} << QList<float>{-1, 0.204818f, 0};
        // Both a closed gate and a real raw 0 read -1, so the first poll cannot tell them apart.
        // The second value does: at the middle an open gate gives 0, a closed one would still give
        // -1.
        QTest::newRow("untouched at the bottom counts as moved")
            << 5 << QList<int>{0, 32767} << QList<float>{-1, 0};
    }

    void axisNormalisation()
    {
        QFETCH(int, index);
        QFETCH(QList<int>, raws);
        QFETCH(QList<float>, expected);
        const QUuid id = addDevice(QStringLiteral("Test Wheel"));
        InputDevice d;
        QVERIFY(d.open(0));
        // Steering passes from the start, before any poll. If it were gated like a pedal, an
        // untouched wheel would read full left instead of straight ahead.
        QCOMPARE(d.axisMoved(0), true);
        QCOMPARE(d.axisMoved(5), false);
        // One device serves the whole row, so the gate state built up by one raw value carries
        // into the next, which the pedal rows depend on.
        for (int i = 0; i < raws.size(); ++i) {
            vgc().setAxis(id, index, raws[i]);
            d.poll();
            QVERIFY2(near(d.axis(index), expected[i]),
                     qPrintable(QStringLiteral("poll %1: %2").arg(i).arg(d.axis(index))));
        }
        // An index outside 0 to 7 reads a neutral 0, not the -1 of an untouched pedal.
        QCOMPARE(d.axis(-1), 0.0f);
        QCOMPARE(d.axis(8), 0.0f);
    }

    // Each character is one poll: the left string is what the button really does, the right one
    // what button() must report after that poll. A change is taken over on the fourth poll in a
    // row that differs from the reported state, so "1111" gives "0001". Press and release follow
    // the same rule.
    void debounce_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QString>("debounced");
        QTest::newRow("three polls of flicker") << "1110000" << "0000000";
        QTest::newRow("held four polls") << "1111" << "0001";
        QTest::newRow("three polls of release after a hold") << "11110001111" << "00011111111";
        // The press is reported at position 3 and the release at position 7, the fourth 0. The two
        // final 1s are too few to press it again.
        QTest::newRow("four polls of release") << "1111000011" << "0001111000";
        QTest::newRow("alternating") << "10101010" << "00000000";
        // The 0 at position 2 discards the two polls counted so far. Counting begins again at
        // position 3 and reaches four at position 6; a counter that merely paused would have
        // pressed two polls earlier.
        QTest::newRow("interrupted count starts over") << "1101111" << "0000001";
    }

    void debounce()
    {
        QFETCH(QString, readings);
        QFETCH(QString, debounced);
        const QUuid id = addDevice(QStringLiteral("Shifter"));
        InputDevice d;
        QVERIFY(d.open(0));
        for (int i = 0; i < readings.size(); ++i) {
            vgc().setButton(id, 7, readings[i] == QLatin1Char('1'));
            d.poll();
            QVERIFY2(d.button(7) == (debounced[i] == QLatin1Char('1')), qPrintable(QStringLiteral("poll %1").arg(i)));
        }
        // The neighbours of button 7 and both ends of the range must stay up, which shows that the
        // counters are kept per button. Indexes just outside 0 to 127 read as not pressed.
        for (int b : {0, 6, 8, 127})
            QVERIFY(!d.button(b));
        QVERIFY(!d.button(-1));
        QVERIFY(!d.button(128));
    }

    // Raw hats are in hundredths of a degree and come out as whole degrees, with -1 for centred.
    // Up is 0, so a caller has to test for -1 and not for zero.
    void hats_data()
    {
        QTest::addColumn<uint>("raw");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("degrees");
        QTest::newRow("right") << 9000u << 0 << 90;
        QTest::newRow("up") << 0u << 1 << 0;
        // Whole-number division, not rounding: 35999 / 100 is 359. Rounding would give 360, a
        // second name for up.
        QTest::newRow("hundredths drop") << 35999u << 3 << 359;
        QTest::newRow("centred 0xFFFF") << 0xFFFFu << 0 << -1;
        QTest::newRow("centred 0xFFFFFFFF") << 0xFFFFFFFFu << 2 << -1;
        // The lower 16 bits alone decide whether a hat is centred. Comparing the full value with
        // 0xFFFF would let 0x1FFFF through as an angle of 1310 degrees.
        QTest::newRow("low word 0xFFFF") << 0x1FFFFu << 0 << -1;
        QTest::newRow("index 4") << 9000u << 4 << -1;
        QTest::newRow("index -1") << 9000u << -1 << -1;
    }

    void hats()
    {
        QFETCH(uint, raw);
        QFETCH(int, index);
        QFETCH(int, degrees);
        const QUuid id = addDevice(QStringLiteral("Joystick"));
        InputDevice d;
        QVERIFY(d.open(0));
        // The index is clamped so that the backend gets an existing hat even in the rows that ask
        // for a wrong one. Index 4 turns hat 3 and index -1 turns hat 0, so an implementation that
        // clamped as well would return 90 and fail.
        vgc().setPov(id, std::clamp(index, 0, 3), raw);
        d.poll();
        QCOMPARE(d.pov(index), degrees);
    }

    // The position in a map is the role: 0 steering, 1 throttle, 2 brake and 3 a further one. The
    // value is the device axis that feeds it, or -1 for none. In the combined preset throttle and
    // brake both name axis 4. Matching ignores case, and the order of the checks matters when a
    // name fits several presets.
    void presets_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QList<int>>("map");
        QTest::addColumn<QList<bool>>("inverted");
        QTest::addColumn<bool>("combined");
        const QList<bool> none{false, false, false, false};
        const QList<bool> pedals{false, true, true, true};
        const QList<int> ps3{0, 4, 4, -1};
        const QList<int> logitech{0, 5, 3, 4};
        const QList<int> thrustmaster{0, 4, 3, 6};
        QTest::newRow("Logitech and PS3 in mixed case") << "LOGITECH g29 Ps3 Wheel" << "Logitech (PS3/PS4)" << ps3
                                                        << none << true;
        QTest::newRow("Driving Force and PS3") << "Driving Force GT ps3" << "Logitech (PS3/PS4)" << ps3 << none
                                               << true;
        // Only the literal PS3 in the name selects the combined pedals. This name says PlayStation
        // 4 and gets separate, inverted pedals, although the combined preset carries PS4 in its
        // title.
        QTest::newRow("G923 without PS3") << "G923 Racing Wheel for PlayStation 4" << "Logitech" << logitech << pedals
                                          << false;
        QTest::newRow("G27") << "G27 Racing Wheel" << "Logitech" << logitech << pedals << false;
        QTest::newRow("Thrustmaster") << "Thrustmaster T300RS Racing wheel" << "Thrustmaster" << thrustmaster
                                      << pedals << false;
        QTest::newRow("tx with its space") << "TX Racing Wheel" << "Thrustmaster" << thrustmaster << pedals << false;
        // The match for this wheel includes the space after "tx". Without it the letters inside
        // PTX1 would select Thrustmaster and move throttle and brake to the wrong axes.
        QTest::newRow("tx without a space") << "PTX1 Wheel" << "Generic" << logitech << pedals << false;
        QTest::newRow("T248") << "T248" << "Thrustmaster" << thrustmaster << pedals << false;
        // This name also contains Logitech and G29, so the MOZA check has to come first. In the
        // other order the pedals would be read from axes 5 and 3 and inverted.
        QTest::newRow("MOZA before Logitech") << "MOZA R9 Base (Logitech G29 mode)" << "MOZA / Fanatec"
                                              << QList<int>{0, 1, 2, 3} << none << false;
        QTest::newRow("Fanatec") << "FANATEC CSL DD" << "MOZA / Fanatec" << QList<int>{0, 1, 2, 3} << none << false;
        QTest::newRow("anything else") << "Simagic Alpha Mini" << "Generic" << logitech << pedals << false;
        QTest::newRow("no name") << "" << "Generic" << logitech << pedals << false;
    }

    void presets()
    {
        QFETCH(QString, product);
        QFETCH(QString, preset);
        QFETCH(QList<int>, map);
        QFETCH(QList<bool>, inverted);
        QFETCH(bool, combined);
        const AxisMapping m = InputDevice::axisMappingPreset(product);
        QCOMPARE(m.presetName, preset);
        QCOMPARE(QList<int>(m.map.begin(), m.map.end()), map);
        QCOMPARE(QList<bool>(m.inverted.begin(), m.inverted.end()), inverted);
        QCOMPARE(m.combinedPedals, combined);
        QCOMPARE(m.combinedPedalsCenter, 0.0f);

        // Open takes the preset of the product name.
        VirtualDeviceSpec s;
        s.instanceName = QStringLiteral("Instance");
        // The row without a name concerns the lookup alone: its device gets a filler name, and the
        // comparison after opening is left out for it.
        s.productName = product.isEmpty() ? QStringLiteral("x") : product;
        vgc().addDevice(s);
        InputDevice d;
        QVERIFY(d.open(0));
        if (!product.isEmpty())
            QCOMPARE(d.axisMapping(), m);
        // The preset comes from the product name, but the name shown to callers is the instance
        // name.
        QCOMPARE(d.deviceName(), QStringLiteral("Instance"));
    }

    // With the centre c clamped, throttle is 2 * (s - c) / (1 - c) - 1 and brake is 2 * (c - s) /
    // (c + 1) - 1, each held at -1 or above. A shared value of 0.5 with centre 0 gives throttle 0
    // and brake -1. A centre of 0.5 with the axis at 0 gives brake 2 * 0.5 / 1.5 - 1 = -0.333333.
    void combinedPedals_data()
    {
        QTest::addColumn<double>("shared");
        QTest::addColumn<float>("center");
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        QTest::newRow("released") << 0.0 << 0.0f << false << -1.0f << -1.0f;
        QTest::newRow("full throttle") << 1.0 << 0.0f << false << 1.0f << -1.0f;
        QTest::newRow("full brake") << -1.0 << 0.0f << false << -1.0f << 1.0f;
        QTest::newRow("half throttle") << 0.5 << 0.0f << false << 0.0f << -1.0f;
        QTest::newRow("swapped sides") << 1.0 << 0.0f << true << -1.0f << 1.0f;
        QTest::newRow("off-centre rest") << 0.0 << 0.5f << false << -1.0f << -0.333333f;
        // Brake is 2 * 0.95 / 1.95 - 1 = -0.025641. With the centre left at 2 the throttle span 1
        // - c would be negative, and at exactly 1 it would be zero.
        QTest::newRow("centre clamped to 0.95") << 0.0 << 2.0f << false << -1.0f << -0.025641f;
        QTest::newRow("centre clamped, full") << 1.0 << 2.0f << false << 1.0f << -1.0f;
    }

    void combinedPedals()
    {
        QFETCH(double, shared);
        QFETCH(float, center);
        QFETCH(bool, swapped);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        InputDevice d;
        QVERIFY(d.open(0));
        AxisMapping m;
        m.map = {0, 4, 4, -1};
        // For a combined axis the inversion flag of the throttle swaps the two sides; it does not
        // negate a finished reading.
        m.inverted = {false, swapped, false, false};
        m.combinedPedals = true;
        m.combinedPedalsCenter = center;
        // Setting a combined mapping also opens the gate of the shared axis. Otherwise the
        // untouched axis would read -1, which here means full brake.
        d.setAxisMapping(m);
        QVERIFY(d.axisMoved(4));   // the shared axis never reads the untouched -1
        vgc().setAxis(id, 4, rawFor(shared));
        d.poll();
        QVERIFY2(near(d.mappedAxis(1), throttle), qPrintable(QString::number(d.mappedAxis(1))));
        QVERIFY2(near(d.mappedAxis(2), brake), qPrintable(QString::number(d.mappedAxis(2))));
        QCOMPARE(d.throttle(), d.mappedAxis(1));
        QCOMPARE(d.brake(), d.mappedAxis(2));
        QCOMPARE(d.mappedAxis(3), 0.0f);
    }

    void mappedRoles()
    {
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        InputDevice d;
        QVERIFY(d.open(0));
        AxisMapping m;
        m.map = {1, 5, 3, -1};
        m.inverted = {true, true, false, true};
        d.setAxisMapping(m);
        // Even axes go to -1 and odd ones to 1, so taking a neighbouring axis or missing an
        // inversion changes the sign and shows up.
        for (int i = 0; i < 8; ++i)
            vgc().setAxis(id, i, i % 2 ? 65535 : 0);
        d.poll();
        QCOMPARE(d.mappedAxis(0), -1.0f);   // axis 1 at 1, inverted
        QCOMPARE(d.steering(), -1.0f);
        QCOMPARE(d.mappedAxis(1), -1.0f);   // axis 5 at 1, inverted
        QCOMPARE(d.mappedAxis(2), 1.0f);    // axis 3 at 1
        QCOMPARE(d.mappedAxis(3), 0.0f);    // map -1
        // Roles 4 to 7 have no entry in the map and pass straight through to the axis of the same
        // number.
        for (int role = 4; role < 8; ++role)
            QCOMPARE(d.mappedAxis(role), d.axis(role));
        QCOMPARE(d.mappedAxis(8), 0.0f);
        QCOMPARE(d.mappedAxis(-1), 0.0f);
        QCOMPARE(d.property("steering").toFloat(), d.mappedAxis(0));
    }

    void combinedPedalsCheck_data()
    {
        QTest::addColumn<double>("rest");
        QTest::addColumn<bool>("kept");
        QTest::newRow("rests at the declared centre") << 0.0 << true;
        QTest::newRow("rests within tolerance") << 0.4 << true;
        QTest::newRow("rests at -1") << -1.0 << false;
        QTest::newRow("rests at 1") << 1.0 << false;
    }

    void combinedPedalsCheck()
    {
        QFETCH(double, rest);
        QFETCH(bool, kept);
        const QUuid id = addDevice(QStringLiteral("Logitech Driving Force PS3"));
        InputDevice d;
        QVERIFY(d.open(0));
        QVERIFY(d.axisMapping().combinedPedals);
        // The check falls on the 30th poll after opening: 29 polls must leave the mapping alone
        // whatever the axis does, and the next one decides. A rest value of 0.4 is near enough to
        // the declared centre 0, while -1 and 1 are too far and switch the combined mode off.
        vgc().setAxis(id, 4, rawFor(rest));
        pollTimes(d, 29);
        QVERIFY(d.axisMapping().combinedPedals);
        // ignoreMessage both hides the warning and demands it: the test fails if that exact text
        // does not arrive. It has to be registered before the poll that logs.
        if (!kept)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("InputDevice: combinedPedals disabled — axis 4 rests at %1 "
                                                           "but preset declares center 0 (preset likely misapplied)")
                                                .arg(rest)));
        d.poll();
        QCOMPARE(d.axisMapping().combinedPedals, kept);
        // The check ran once; later polls change nothing.
        vgc().setAxis(id, 4, rawFor(-1));
        // The axis now sits where a check would reject it, and 40 polls are more than another
        // round of 30, so a repeated check would be noticed.
        pollTimes(d, 40);
        QCOMPARE(d.axisMapping().combinedPedals, kept);
    }

    void combinedPedalsCheckRestartsWithMapping()
    {
        const QUuid id = addDevice(QStringLiteral("Logitech Driving Force PS3"));
        InputDevice d;
        QVERIFY(d.open(0));
        vgc().setAxis(id, 4, 0);
        pollTimes(d, 20);
        d.setAxisMapping(InputDevice::axisMappingPreset(QStringLiteral("logitech ps3")));
        // Together with the 20 polls before the new mapping this makes 49, well past 30, and the
        // mode is still on. The count therefore starts again with each mapping, and the following
        // poll is the 30th of the new one.
        pollTimes(d, 29);
        QVERIFY(d.axisMapping().combinedPedals);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("combinedPedals disabled")));
        d.poll();
        QVERIFY(!d.axisMapping().combinedPedals);
    }

    void restTracking()
    {
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        InputDevice d;
        QVERIFY(d.open(0));
        // Each step holds one axis value for some polls and names the flag expected at the end;
        // state carries over from step to step. The flag changes after 15 steady polls. The poll
        // of a jump is not one of them, so after the move to 1.0 it takes 1 + 14 + 1 polls. At 0.5
        // the flag keeps its old value, false in one step and true in the other, which stops it
        // from flapping.
        struct Step
        {
            double value;
            int polls;
            bool centered;
        };
        const Step steps[] = {
            {0.0, 14, false},    // 14 steady polls are not enough
            {0.0, 1, true},      // the 15th is
            {1.0, 1, true},      // a jump keeps the flag but restarts the count
            {1.0, 14, true},
            {1.0, 1, false},     // steady and far off centre
            {0.5, 30, false},    // in between leaves it
            {0.2, 15, false},
            {0.2, 1, true},
            {0.5, 20, true},
        };
        for (const Step &s : steps) {
            vgc().setAxis(id, 0, rawFor(s.value));
            pollTimes(d, s.polls);
            QCOMPARE(d.axisCentered(0), s.centered);
        }
        // Slow drift counts as steady.
        for (int i = 0; i < 20; ++i) {
            // The value creeps by 0.04 * 0.2 = 0.008 per poll, from 0.8 to 0.952. The first poll
            // is a jump from 0.5, which leaves 19 steady ones, enough to clear the flag that the
            // last step left set.
            vgc().setAxis(id, 0, rawFor(0.8 + 0.04 * i * 0.2));
            d.poll();
        }
        QVERIFY(!d.axisCentered(0));

        // An axis that never moved is never tracked.
        pollTimes(d, 20);
        QVERIFY(!d.axisMoved(2));
        QVERIFY(!d.axisCentered(2));
        QVERIFY(!d.axisCentered(8));
        QVERIFY(!d.axisMoved(-1));
    }

    void openOutOfRange()
    {
        for (const char *n : {"A", "B", "C"})
            addDevice(QLatin1String(n));
        // The indexes 0 to 2 exist, so 3 is the first one past the end. A wrong index is refused
        // before open() closes anything, hence no signals, whereas a valid open reports the closed
        // state first.
        InputDevice d;
        QSignalSpy connected(&d, &InputDevice::connectedChanged);
        QSignalSpy name(&d, &InputDevice::deviceNameChanged);
        QVERIFY(!d.open(5));
        QVERIFY(!d.open(3));
        QVERIFY(!d.open(-1));
        QCOMPARE(connected.count(), 0);
        QCOMPARE(name.count(), 0);
        QVERIFY(!d.isConnected());
    }

    void enumerateAndReopen()
    {
        VirtualDeviceSpec wheel;
        wheel.instanceName = QStringLiteral("Wheel Base");
        wheel.productName = QStringLiteral("Fanatec Wheel");
        wheel.vendorId = 0x0eb7;
        wheel.productId = 0x0020;
        wheel.axisCount = 6;
        wheel.buttonCount = 32;
        wheel.povCount = 1;
        wheel.forceFeedback = true;
        const QUuid w = vgc().addDevice(wheel);
        const QUuid p = addDevice(QStringLiteral("Pedals"));
        const QUuid s = addDevice(QStringLiteral("Shifter"));

        // Enumeration keeps the order in which the devices were added, and its index is the number
        // that open() expects.
        const QList<InputDeviceInfo> list = InputDevice::enumerateDevices();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].index, 0);
        QCOMPARE(list[0].instanceName, QStringLiteral("Wheel Base"));
        QCOMPARE(list[0].productName, QStringLiteral("Fanatec Wheel"));
        QCOMPARE(list[0].axisCount, 6);
        QCOMPARE(list[0].buttonCount, 32);
        QCOMPARE(list[0].povCount, 1);
        QVERIFY(list[0].hasForceFeedback);
        QCOMPARE(list[0].instanceGuid, w);
        QCOMPARE(list[0].productGuid, productGuid(0x0eb7, 0x0020));
        QCOMPARE(list[1].index, 1);
        QCOMPARE(list[1].instanceGuid, p);
        QVERIFY(!list[1].hasForceFeedback);
        QCOMPARE(list[2].instanceGuid, s);
        QCOMPARE(vgc().openHandles(w), 0);   // the capability read let go again

        QStringList log;   // outlives the device, whose destructor still reports the close
        InputDevice d;
        connect(&d, &InputDevice::connectedChanged, this,
                [&log](bool c) { log << QStringLiteral("connected %1").arg(c); });
        connect(&d, &InputDevice::deviceNameChanged, this, [&log](const QString &n) { log << "name " + n; });
        QVERIFY(d.open(1));
        // open() goes through the close path even when nothing was open, so listeners get the
        // closed state first and then the new one. In both halves the connection signal comes
        // before the name.
        QCOMPARE(log, QStringList({"connected 0", "name ", "connected 1", "name Pedals"}));
        QVERIFY(d.isConnected());
        QCOMPARE(d.property("connected").toBool(), true);
        QCOMPARE(d.property("deviceName").toString(), QStringLiteral("Pedals"));
        QCOMPARE(d.deviceInfo().index, 1);
        QCOMPARE(d.deviceInfo().instanceGuid, p);

        vgc().setAxis(p, 5, 0);
        d.poll();
        QVERIFY(d.axisMoved(5));
        vgc().setButton(p, 3, true);
        // Four polls are what the debouncing needs before the press counts. The press is there to
        // show, after the switch to another device, that no button stays stuck.
        pollTimes(d, 4);
        QVERIFY(d.button(3));

        log.clear();
        QVERIFY(d.open(2));
        QCOMPARE(log, QStringList({"connected 0", "name ", "connected 1", "name Shifter"}));
        // Switching hands over exactly one handle: the old device is let go and the new one held
        // once. A leftover handle would keep the pedals occupied.
        QCOMPARE(vgc().openHandles(p), 0);
        QCOMPARE(vgc().openHandles(s), 1);
        QVERIFY(d.axisMoved(5));   // carries over to the next device
        QVERIFY(!d.button(3));     // released by the close

        log.clear();
        d.close();
        QCOMPARE(log, QStringList({"connected 0", "name "}));
        QVERIFY(!d.isConnected());
        QCOMPARE(d.deviceName(), QString());
        QCOMPARE(vgc().openHandles(s), 0);
        QCOMPARE(d.deviceInfo(), InputDeviceInfo{});

        // Releasing with nothing open still reports the closed state; a poll
        // without a device says nothing.
        log.clear();
        QSignalSpy state(&d, &InputDevice::stateChanged);
        QSignalSpy lost(&d, &InputDevice::deviceDisconnected);
        d.releaseDevice();
        QCOMPARE(log, QStringList({"connected 0", "name "}));
        d.poll();
        QCOMPARE(state.count(), 0);
        QCOMPARE(lost.count(), 0);
    }

    void openFailures_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("device creation refused") << 0;
        QTest::newRow("shared access refused") << 1;
        QTest::newRow("no controller system") << 2;
    }

    void openFailures()
    {
        QFETCH(int, failure);
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        if (failure == 0)
            vgc().setCreateDeviceResult(id, result::Fail);
        else if (failure == 1)
            vgc().setAccessResult(id, Access::SharedBackground, result::Fail);
        else
            vgc().setSystemResult(result::Fail);
        // A device that cannot be created or shared is still listed; only a missing controller
        // system empties the list. Being listed is thus no promise that open() will succeed.
        QCOMPARE(InputDevice::enumerateDevices().size(), failure == 2 ? 0 : 1);
        InputDevice d;
        QSignalSpy connected(&d, &InputDevice::connectedChanged);
        QVERIFY(!d.open(0));
        QVERIFY(!d.isConnected());
        QCOMPARE(vgc().openHandles(id), 0);
        // The close inside open() may report false here, but a true, even a short one, would
        // announce a device that was not usable.
        for (const auto &args : connected)
            QCOMPARE(args.at(0).toBool(), false);
    }

    // A lost or unacquired device is acquired again and polled once more within the same poll().
    // InputLost from the acquire is tried up to three times, while another error such as
    // AccessDenied ends it after one. A failing state read leads to no acquire at all.
    void lostDevice_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("acquires");
        QTest::newRow("unplugged") << 0 << false << 1;
        QTest::newRow("input lost, acquired again") << 1 << true << 1;
        QTest::newRow("input lost twice more, then back") << 2 << true << 3;
        QTest::newRow("input lost for good: three tries") << 3 << false << 3;
        QTest::newRow("acquire refused") << 4 << false << 1;
        QTest::newRow("second poll fails") << 5 << false << 1;
        QTest::newRow("state read fails") << 6 << false << 0;
    }

    void lostDevice()
    {
        QFETCH(int, fault);
        QFETCH(bool, connected);
        QFETCH(int, acquires);
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        InputDevice d;
        QVERIFY(d.open(0));
        d.poll();
        QVERIFY(d.isConnected());
        QSignalSpy lost(&d, &InputDevice::deviceDisconnected);
        QSignalSpy state(&d, &InputDevice::stateChanged);
        QSignalSpy connectedChanged(&d, &InputDevice::connectedChanged);
        // Forgets the acquire made by open(), so that the count below covers the recovery alone.
        vgc().clearEvents();
        switch (fault) {
        case 0:
            vgc().removeDevice(id);
            break;
        case 1:
            vgc().failPolls(id, result::InputLost);
            break;
        case 2:
            vgc().failPolls(id, result::InputLost);
            // The queued results are used up in order, one per acquire, so the third try succeeds.
            // The next case sets a lasting result instead, and every try fails.
            vgc().queueAcquireResults(id, {result::InputLost, result::InputLost, result::Ok});
            break;
        case 3:
            vgc().failPolls(id, result::InputLost);
            vgc().setAcquireResult(id, Access::SharedBackground, result::InputLost);
            break;
        case 4:
            vgc().failPolls(id, result::NotAcquired);
            vgc().queueAcquireResults(id, {result::AccessDenied});
            break;
        case 5:
            vgc().failPolls(id, result::InputLost, 2);
            break;
        case 6:
            vgc().failStateReads(id, result::Fail);
            break;
        }
        d.poll();
        QCOMPARE(d.isConnected(), connected);
        QCOMPARE(d.property("connected").toBool(), connected);
        QCOMPARE(lost.count(), connected ? 0 : 1);
        // One poll ends in exactly one of the two signals: stateChanged when it delivered a state,
        // deviceDisconnected when it did not.
        QCOMPARE(state.count(), connected ? 1 : 0);
        QCOMPARE(vgc().events(id, VirtualEvent::Type::Acquire).size(), acquires);
        QCOMPARE(connectedChanged.count(), 0);   // the device stays open
        QCOMPARE(d.deviceName(), QStringLiteral("Wheel"));

        // A gone device says so on every poll until it is closed.
        if (fault == 0) {
            d.poll();
            QCOMPARE(lost.count(), 2);
            d.close();
            d.poll();
            QCOMPARE(lost.count(), 2);
        }
        // A passing fault heals on the next poll.
        if (fault == 4 || fault == 5 || fault == 6) {
            // These faults were scripted for a limited number of calls and are used up by now. No
            // new open() is needed, because the device was kept open while it counted as
            // disconnected.
            d.poll();
            QVERIFY(d.isConnected());
        }
    }

    void accessAtOpen_data()
    {
        QTest::addColumn<bool>("ffb");
        QTest::addColumn<bool>("exclusiveRefused");
        QTest::addColumn<bool>("exclusive");
        QTest::newRow("no force feedback: shared") << false << false << false;
        QTest::newRow("force feedback: exclusive") << true << false << true;
        QTest::newRow("exclusive refused: shared again") << true << true << false;
    }

    void accessAtOpen()
    {
        QFETCH(bool, ffb);
        QFETCH(bool, exclusiveRefused);
        QFETCH(bool, exclusive);
        const QUuid id = addDevice(QStringLiteral("Wheel"), ffb);
        if (exclusiveRefused)
            vgc().setAcquireResult(id, Access::ExclusiveBackground, result::AccessDenied);
        InputDevice d;
        QVERIFY(d.open(0));
        QCOMPARE(d.hasForceFeedback(), ffb);
        QCOMPARE(d.isExclusive(), exclusive);
        QCOMPARE(vgc().isHeldExclusively(id), exclusive);
        QVERIFY(vgc().isAcquired(id));
        d.poll();
        QVERIFY(d.isConnected());
        // Opening starts with shared access and moves to exclusive if the device has force
        // feedback. That makes one access change for a plain device, two for a wheel, and three
        // when exclusive is refused and shared has to be set again.
        const auto accessSets = vgc().events(id, VirtualEvent::Type::AccessSet);
        QCOMPARE(accessSets.first().access, Access::SharedBackground);
        QCOMPARE(accessSets.size(), !ffb ? 1 : exclusiveRefused ? 3 : 2);
    }

    void windowForAccess_data()
    {
        QTest::addColumn<quintptr>("shared");
        QTest::addColumn<quintptr>("console");
        QTest::addColumn<quintptr>("expected");
        QTest::newRow("the program's window") << quintptr(0x1234) << quintptr(0x777) << quintptr(0x1234);
        QTest::newRow("else the console") << quintptr(0) << quintptr(0x777) << quintptr(0x777);
        QTest::newRow("else the desktop") << quintptr(0) << quintptr(0) << quintptr(0x10010);
    }

    void windowForAccess()
    {
        QFETCH(quintptr, shared);
        QFETCH(quintptr, console);
        QFETCH(quintptr, expected);
        const QUuid id = addDevice(QStringLiteral("Wheel"));
        vgc().setConsoleWindow(console);
        // The handle has to be set before open(), which passes it on with its first access
        // request. A zero means that no window was given and lets the console window, then the
        // desktop, take its place.
        InputDevice::setWindowHandle(shared);
        QCOMPARE(InputDevice::windowHandle(), shared);
        InputDevice d;
        QVERIFY(d.open(0));
        QCOMPARE(vgc().events(id, VirtualEvent::Type::AccessSet).first().window, expected);
        // The handle outlives d. A failed check returns before this line, and in that case init()
        // clears it for the next row.
        InputDevice::setWindowHandle(0);
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. The moc include has to stay,
// as the Q_OBJECT class is declared in this source file and its meta-object code is compiled in
// from there.
QTEST_GUILESS_MAIN(TestInputDevice)
#include "tst_inputdevice.moc"
