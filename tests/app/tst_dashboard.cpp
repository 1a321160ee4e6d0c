// The full-screen dashboard: its speed simulation, its settings and their
// dialog, closing it and the RC-car page's row that opens it.

#include "app/dashboardarc.h"
#include "app/dashboardsettings.h"
#include "app/dashboardsettingsdialog.h"
#include "app/dashboardsimulation.h"
#include "app/dashboardwidget.h"
#include "kivoui/listrow.h"
#include "kivoui/theme.h"
#include "windowrig.h"

#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

namespace velarc {
// Readable failures for the record.
char *toString(const DashboardSettings &s)
{
    // QCOMPARE finds this overload through the argument's namespace, so it has to stand in velarc.
    // The returned text is allocated by QTest::toString and released by the caller. The bool goes
    // through arg() as a number, so a record in mph prints as "mph 1".
    return QTest::toString(QStringLiteral("{mph %1, top %2, accel %3, decel %4}")
                               .arg(s.useMph)
                               .arg(s.topSpeedKmh)
                               .arg(s.accel)
                               .arg(s.decel));
}
} // namespace velarc

using apptest::WindowRig;
using kivotest::ControllerRig;
using velarc::DashboardSettings;
using velarc::DashboardSettingsDialog;
using velarc::DashboardSimulation;
using velarc::DashboardWidget;

namespace {

// One simulation step in seconds. The expected 0.72 km/h for a first full-throttle tick at 45
// fixes it at 0.016 s, which matches the 16 ms timer interval checked further down.
constexpr float Tick = DashboardSimulation::TickSeconds;

// Starts from a default record and loads over it, so a key that is missing from the settings shows
// up here as its default. Tests that need to know whether a key was really written use storedKey()
// instead.
DashboardSettings stored()
{
    DashboardSettings s;
    s.load();
    return s;
}

// Removing the group name takes all the keys below it along.
void clearStored()
{
    QSettings().remove(QStringLiteral("dashboard"));
}

// Returns an invalid QVariant for a key that is not stored, which is how a test tells "absent"
// from "stored with the default value".
QVariant storedKey(const char *key)
{
    return QSettings().value(QStringLiteral("dashboard/") + QLatin1String(key));
}

// The top speed is in km/h whatever the unit flag says: record(true, 120, ...) is a 120 km/h limit
// that is displayed as 75 mph.
DashboardSettings record(bool mph, int top, int accel, int decel)
{
    DashboardSettings s;
    s.useMph = mph;
    s.topSpeedKmh = top;
    s.accel = accel;
    s.decel = decel;
    return s;
}

// What the window shows on the screen, from the platform's own copy.
QImage onScreen(QWidget &w)
{
    // RGB32 is the format fullPaint() uses too, so sameLook() can walk both images as rows of
    // QRgb.
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The same state painted from scratch by a dashboard that is not shown.
QImage fullPaint(DashboardWidget &w)
{
    // Built without a controller and with its timer stopped, so nothing but the lines below can
    // change its state between the copying and the painting.
    DashboardWidget fresh(nullptr);
    fresh.tickTimer()->stop();
    fresh.setSettings(w.settings());
    fresh.resize(w.size());
    // The whole simulation is copied, not just the speed: the limiter lamp's brightness depends on
    // the animation clock, which would otherwise start at zero here.
    fresh.simulation() = w.simulation();
    fresh.setInputs(w.throttle(), w.brake(), w.gear(), w.isPitLimiterActive());
    if (!(fresh.frameState() == w.frameState()))
        qWarning("the fresh dashboard's state differs");
    // Takes the widget's logical size. A screen copy of another size makes sameLook() return false
    // before it compares a single pixel.
    QImage image(w.size(), QImage::Format_RGB32);
    fresh.render(&image);
    return image;
}

// Equal but for the edges of large glyphs, whose anti-aliasing varies by a
// few levels with what the painting thread's glyph cache holds already; a
// frame left out or shown stale differs by far more.
bool sameLook(const QImage &a, const QImage &b)
{
    // Largest difference allowed in one colour channel of one pixel, out of 255.
    constexpr int GlyphNoise = 16;
    if (a.size() != b.size())
        return false;
    // Holds the largest single-channel difference of the whole image, so one wrong pixel is enough
    // to fail however large the picture is.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a scan line as QRgb needs a 32-bit format; both callers pass RGB32 images.
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
    }
    if (worst > GlyphNoise)
        qWarning("worst difference %d", worst);
    return worst <= GlyphNoise;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot once for each row
// that its _data partner adds. Most tests stop the widget's timer and call tick() or setInputs()
// by hand, so the number of steps is exact and no frame arrives unasked.
class TestDashboard : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the folder that init() points the settings at outlasts
    // the single tests.
    kivotest::TempEnvironment m_env;

private slots:
    // Qt Test calls this before each data row too, so no row sees what another has saved. The path
    // has to be set before clearStored(), because that opens a QSettings of its own and would
    // otherwise clear the folder of the earlier rig.
    void init()
    {
        // A rig of an earlier test pointed the settings at its own folder.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_env.configHome());
        clearStored();
    }

    // ---- simulation -------------------------------------------------------

    void oneTickMovesTheSpeedByThePedals_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        QTest::addColumn<float>("to");
        // Acceleration fades as the speed nears the top: accel * (1 - speed / top) * Tick. From
        // standstill with the defaults that is 45 * 1 * 0.016 = 0.72.
        QTest::newRow("full throttle from standstill") << 0.0f << 1.0f << 0.0f << 0.72f;
        // A released throttle costs 18 % of the braking rate: 90 * 0.18 * 0.016 = 0.2592, so 60
        // becomes 59.7408.
        QTest::newRow("coasting at 60") << 60.0f << 0.0f << 0.0f << 60.0f - 90 * 0.18f * Tick;
        // Braking and coasting add up: 1.44 for the brake and 0.2592 for the released throttle
        // leave 58.3008.
        QTest::newRow("full brake at 60") << 60.0f << 0.0f << 1.0f << 60.0f - 90 * Tick - 90 * 0.18f * Tick;
        // One tick would take off about 1.7 km/h, more than the 1 km/h there is; the speed ends at
        // 0 and does not turn negative.
        QTest::newRow("the brake stops at 0") << 1.0f << 0.0f << 1.0f << 0.0f;
        // The coasting loss shrinks with the throttle, by 1 - throttle. Half throttle at half the
        // top speed gains 0.5 * 45 * 0.5 * 0.016 = 0.18 and loses 0.1296, which makes 60.0504.
        QTest::newRow("half throttle at 60") << 60.0f << 0.5f << 0.0f
                                             << 60.0f + 0.5f * 45 * 0.5f * Tick - 0.5f * 90 * 0.18f * Tick;
        QTest::newRow("throttle past 1 counts as 1") << 0.0f << 7.0f << 0.0f << 0.72f;
        // Had the -3 been used as it is, the brake would push the car forward. Held at 0, only the
        // throttle's 0.36 is left, and with the pedal fully down there is no coasting loss.
        QTest::newRow("brake below 0 counts as 0") << 60.0f << 1.0f << -3.0f << 60.0f + 0.5f * 45 * Tick;
        // A NaN passes through ordinary less-than clamps because every comparison with it is
        // false, and one such step would spoil the speed for good. The result must equal the plain
        // coasting row.
        QTest::newRow("no number counts as released") << 60.0f << std::numeric_limits<float>::quiet_NaN()
                                                      << std::numeric_limits<float>::quiet_NaN()
                                                      << 60.0f - 90 * 0.18f * Tick;
    }
    void oneTickMovesTheSpeedByThePedals()
    {
        QFETCH(float, from);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        QFETCH(float, to);
        DashboardSimulation sim;
        sim.setSpeed(from);
        sim.step(throttle, brake, DashboardSettings());
        // The tolerance covers float rounding in the sum; the smallest expected change in the
        // table, 0.0504, is hundreds of times larger.
        QVERIFY2(std::fabs(sim.speed() - to) < 1e-4f, qPrintable(QString::number(sim.speed(), 'f', 6)));
        QCOMPARE(sim.clock(), Tick);
    }

    // Each step closes 45 * 0.016 / 120 = 0.6 % of the gap to 120, so the speed climbs ever more
    // slowly and does not overshoot. 119 is passed after roughly 800 steps, which leaves 5000 with
    // ample room.
    void fullThrottleApproachesTheTopSpeedAndLightsFollow()
    {
        DashboardSimulation sim;
        float previous = 0.0f;
        for (int i = 0; i < 5000; ++i) {
            sim.step(1.0f, 0.0f, DashboardSettings());
            QVERIFY(sim.speed() >= previous);
            QVERIFY(sim.speed() <= 120.0f);
            // The 15 lights follow the rounded share of the top speed. The last one comes on at
            // 14.5 / 15 of it, about 116 km/h, so full lights do not need the exact top speed,
            // which is only approached.
            const int lit = DashboardSimulation::litSegments(sim.fraction(120));
            QCOMPARE(lit, int(std::lround(sim.speed() / 120.0f * 15)));
            previous = sim.speed();
        }
        QVERIFY(sim.speed() > 119.0f);
        QCOMPARE(DashboardSimulation::litSegments(sim.fraction(120)), 15);
    }

    void outOfRangeSettingsKeepTheSpeedFinite_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("accel");
        QTest::addColumn<int>("decel");
        QTest::addColumn<float>("ceiling");
        constexpr int Max = std::numeric_limits<int>::max();
        constexpr int Min = std::numeric_limits<int>::min();
        // A top speed below 1 is treated as 1, which keeps the division by it defined. The ceiling
        // column is the highest speed allowed under that rule.
        QTest::newRow("top speed 0") << 0 << 45 << 90 << 1.0f;
        QTest::newRow("top speed 1") << 1 << 45 << 90 << 1.0f;
        QTest::newRow("negative top speed") << -50 << 45 << 90 << 1.0f;
        // With all three at the largest int the products are far beyond int, so the step has to be
        // worked out in floating point. float(Max) rounds up to 2147483648, and the ceiling is
        // rounded the same way.
        QTest::newRow("huge everything") << Max << Max << Max << float(Max);
        // Negative rates turn the pedals round: the throttle would slow the car and the brake
        // speed it up. The speed must still stay between 0 and the ceiling.
        QTest::newRow("negative pedal rates") << 120 << -45 << -90 << 120.0f;
        QTest::newRow("lowest ints") << Min << Min << Min << 1.0f;
    }
    void outOfRangeSettingsKeepTheSpeedFinite()
    {
        QFETCH(int, top);
        QFETCH(int, accel);
        QFETCH(int, decel);
        QFETCH(float, ceiling);
        const DashboardSettings s = record(false, top, accel, decel);
        DashboardSimulation sim;
        // The five pedal pairs take turns, 80 times each in 400 steps, so every setting is tried
        // while pulling away, coasting, braking, with both pedals down and with both partly down.
        const float pedals[][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}, {0.5f, 0.2f}};
        for (int i = 0; i < 400; ++i) {
            sim.step(pedals[i % 5][0], pedals[i % 5][1], s);
            QVERIFY(std::isfinite(sim.speed()));
            QVERIFY(sim.speed() >= 0.0f && sim.speed() <= ceiling);
            // Takes the raw setting, not the corrected one, so fraction() has to guard its divisor
            // by itself.
            const float f = sim.fraction(top);
            QVERIFY(std::isfinite(f) && f >= 0.0f && f <= 1.0f);
        }
    }

    void outOfRangeSettingsStillPaint_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<bool>("mph");
        QTest::newRow("top speed 0") << 0 << false;
        QTest::newRow("negative in mph") << -50 << true;
        QTest::newRow("largest int in mph") << std::numeric_limits<int>::max() << true;
        QTest::newRow("lowest int") << std::numeric_limits<int>::min() << false;
    }
    void outOfRangeSettingsStillPaint()
    {
        QFETCH(int, top);
        QFETCH(bool, mph);
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.setSettings(record(mph, top, 45, 90));
        // Inputs set by hand stay in force during tick(), as there is no controller to read new
        // ones from.
        w.setInputs(1.0f, 0.0f, 1, false);
        w.resize(640, 360);
        QImage image(w.size(), QImage::Format_ARGB32);
        // Speed, fraction and painting take turns, so the dial is drawn for three different speeds
        // at each odd scale.
        for (int i = 0; i < 3; ++i) {
            w.tick();
            QVERIFY(std::isfinite(w.fraction()));
            w.render(&image);
        }
        // The speed must have moved, which shows that the ticks did run with the odd top speed,
        // and topOf() gives the corrected limit it has to stay under.
        QVERIFY(w.speed() > 0.0f && w.speed() <= DashboardSimulation::topOf(top));
    }

    // ---- settings ---------------------------------------------------------

    void unitsConvertRoundedHalfAwayFromZero_data()
    {
        QTest::addColumn<int>("kmh");
        QTest::addColumn<int>("mph");
        QTest::addColumn<int>("back");
        // One mile is taken as 1 / 0.621371 km: 120 * 0.621371 = 74.56, so 75, and 75 / 0.621371 =
        // 120.7, so 121. Going there and back may therefore shift a value by one.
        QTest::newRow("120 km/h") << 120 << 75 << 121;
        QTest::newRow("10 km/h") << 10 << 6 << 10;
        QTest::newRow("999 km/h") << 999 << 621 << 999;
        QTest::newRow("0") << 0 << 0 << 0;
        // Mirrors the first row: -74.56 goes to -75. Rounding by adding a half and cutting off
        // would give -74.
        QTest::newRow("-120 km/h") << -120 << -75 << -121;
        // The way back lands at the very end of int, so it needs double precision; a float holds
        // only 24 significant bits.
        QTest::newRow("the largest int") << std::numeric_limits<int>::max() << 1334384061 << std::numeric_limits<int>::max();
    }
    void unitsConvertRoundedHalfAwayFromZero()
    {
        QFETCH(int, kmh);
        QFETCH(int, mph);
        QFETCH(int, back);
        QCOMPARE(DashboardSettings::kmhToMph(kmh), mph);
        QCOMPARE(DashboardSettings::mphToKmh(mph), back);
        // Past int in km/h: held at the end instead of overflowing.
        QCOMPARE(DashboardSettings::mphToKmh(std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
        QCOMPARE(DashboardSettings::mphToKmh(std::numeric_limits<int>::min()), std::numeric_limits<int>::min());
    }

    void settingsLoadOverTheCurrentValues_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<DashboardSettings>("loaded");
        QTest::newRow("nothing stored") << QVariantMap{} << DashboardSettings();
        QTest::newRow("all four") << QVariantMap{{"useMph", true}, {"topSpeedKmh", 200}, {"accel", 10}, {"decel", 300}}
                                  << record(true, 200, 10, 300);
        // Loading does not clamp. The simulation corrects what it uses and the dialog's controls
        // limit what they show, so the stored values pass through as they are.
        QTest::newRow("out of range kept as stored")
            << QVariantMap{{"topSpeedKmh", 0}, {"accel", -5}, {"decel", 100000}} << record(false, 0, -5, 100000);
        // A text that does not convert to an int, the empty one included, leaves that field at its
        // default, while "12" converts and is taken. Each key is judged alone: the two bad ones do
        // not stop decel from loading.
        QTest::newRow("not a number keeps the default")
            << QVariantMap{{"topSpeedKmh", "fast"}, {"accel", ""}, {"decel", "12"}} << record(false, 120, 45, 12);
    }
    void settingsLoadOverTheCurrentValues()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(DashboardSettings, loaded);
        {
            // The block ends this QSettings before the record is read back; its destructor writes
            // out what is still pending.
            QSettings s;
            for (auto it = keys.cbegin(); it != keys.cend(); ++it)
                s.setValue(QStringLiteral("dashboard/") + it.key(), it.value());
        }
        QCOMPARE(stored(), loaded);
        // The constructor loads the stored record itself, so a new dashboard needs no
        // setSettings() call to start with the user's values.
        DashboardWidget w(nullptr);
        QCOMPARE(w.settings(), loaded);
    }

    void saveWritesTheFourKeys()
    {
        record(true, 150, 20, 200).save();
        // The keys are read one by one before the round trip, because a save() and load() that
        // agreed on a wrong name would still pass the last line.
        QCOMPARE(storedKey("useMph").toBool(), true);
        QCOMPARE(storedKey("topSpeedKmh").toInt(), 150);
        QCOMPARE(storedKey("accel").toInt(), 20);
        QCOMPARE(storedKey("decel").toInt(), 200);
        QCOMPARE(stored(), record(true, 150, 20, 200));
    }

    // ---- dialog -----------------------------------------------------------

    void theDialogShowsTheRecordClampedByItsControls_data()
    {
        QTest::addColumn<DashboardSettings>("given");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("top");
        QTest::addColumn<QString>("unitText");
        QTest::addColumn<int>("accel");
        QTest::addColumn<int>("decel");
        QTest::newRow("defaults") << DashboardSettings() << 0 << 120 << "km/h" << 45 << 90;
        // The record's 120 km/h is converted for display, so the spin box shows 75 while the
        // record itself is in km/h.
        QTest::newRow("in mph") << record(true, 120, 45, 90) << 1 << 75 << "mph" << 45 << 90;
        // The limits come from the controls: 10 to 999 for the top speed, 5 to 150 for accel and 5
        // to 300 for decel. Values below a range show its lower end.
        QTest::newRow("below the ranges") << record(false, 0, 1, -7) << 0 << 10 << "km/h" << 5 << 5;
        QTest::newRow("above the ranges") << record(false, 5000, 151, 301) << 0 << 999 << "km/h" << 150 << 300;
    }
    void theDialogShowsTheRecordClampedByItsControls()
    {
        QFETCH(DashboardSettings, given);
        QFETCH(int, unit);
        QFETCH(int, top);
        QFETCH(QString, unitText);
        QFETCH(int, accel);
        QFETCH(int, decel);
        DashboardSettingsDialog d(given);
        QCOMPARE(d.windowTitle(), QStringLiteral("Dashboard Settings"));
        QCOMPARE(d.unitsCombo()->currentIndex(), unit);
        QCOMPARE(d.topSpeedSpin()->value(), top);
        QCOMPARE(d.topSpeedUnitLabel()->text(), unitText);
        QCOMPARE(d.accelSlider()->value(), accel);
        QCOMPARE(d.accelValueLabel()->text(), QString::number(accel));
        QCOMPARE(d.decelSlider()->value(), decel);
        QCOMPARE(d.decelValueLabel()->text(), QString::number(decel));
        // The label has to follow later moves of the slider too, not only the value it was built
        // with.
        d.decelSlider()->setValue(123);
        QCOMPARE(d.decelValueLabel()->text(), QStringLiteral("123"));
        // Building it writes nothing.
        QVERIFY(!QSettings().contains(QStringLiteral("dashboard/topSpeedKmh")));
    }

    // The conversion works on the rounded number in the spin box, not on the record the dialog was
    // given: 120 becomes 75, and 75 comes back as 121.
    void switchingUnitsConvertsTheTopSpeed()
    {
        DashboardSettingsDialog d{DashboardSettings()};
        d.unitsCombo()->setCurrentIndex(1);
        QCOMPARE(d.topSpeedSpin()->value(), 75);
        QCOMPARE(d.topSpeedUnitLabel()->text(), QStringLiteral("mph"));
        d.unitsCombo()->setCurrentIndex(0);
        QCOMPARE(d.topSpeedSpin()->value(), 121);
        QCOMPARE(d.topSpeedUnitLabel()->text(), QStringLiteral("km/h"));
        // The spin box's range still applies: 999 mph is past 999 km/h.
        d.unitsCombo()->setCurrentIndex(1);
        // 999 mph would be 1608 km/h, so the conversion back ends at the upper limit of the box.
        d.topSpeedSpin()->setValue(999);
        d.unitsCombo()->setCurrentIndex(0);
        QCOMPARE(d.topSpeedSpin()->value(), 999);
    }

    void saveStoresKilometresPerHourAndAccepts_data()
    {
        QTest::addColumn<DashboardSettings>("given");
        QTest::addColumn<int>("unit");
        QTest::addColumn<DashboardSettings>("saved");
        // Selecting the index that is already current emits no change, so nothing is converted and
        // 120 stays 120.
        QTest::newRow("unchanged defaults") << DashboardSettings() << 0 << DashboardSettings();
        // The switch turns 120 into 75, and saving turns that 75 back into km/h: 75 / 0.621371
        // rounds to 121.
        QTest::newRow("75 mph is 121 km/h") << DashboardSettings() << 1 << record(true, 121, 45, 90);
        QTest::newRow("mph back to km/h") << record(true, 120, 45, 90) << 0 << record(false, 121, 45, 90);
        // Building the dialog already limits the values, so pressing Save without touching
        // anything replaces 0, 1 and 1000 by 10, 5 and 300.
        QTest::newRow("clamped values are what is saved") << record(false, 0, 1, 1000) << 0
                                                          << record(false, 10, 5, 300);
    }
    void saveStoresKilometresPerHourAndAccepts()
    {
        QFETCH(DashboardSettings, given);
        QFETCH(int, unit);
        QFETCH(DashboardSettings, saved);
        DashboardSettingsDialog d(given);
        d.unitsCombo()->setCurrentIndex(unit);
        QSignalSpy accepted(&d, &QDialog::accepted);
        d.findChild<QPushButton *>(QStringLiteral("ok"))->click();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.settings(), saved);
        QCOMPARE(stored(), saved);
        // stored() fills gaps with defaults and so cannot show a missing key; here all four must
        // exist, even where the saved value equals the default.
        for (const char *key : {"useMph", "topSpeedKmh", "accel", "decel"})
            QVERIFY2(storedKey(key).isValid(), key);
    }

    void cancelAndEscapeWriteNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelAndEscapeWriteNothing()
    {
        QFETCH(bool, escape);
        DashboardSettingsDialog d{DashboardSettings()};
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // Both values are changed first, so there is something that leaving the dialog could
        // wrongly write.
        d.unitsCombo()->setCurrentIndex(1);
        d.accelSlider()->setValue(100);
        if (escape)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.findChild<QPushButton *>(QStringLiteral("cancel"))->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        // Looks for the group as a whole, which catches any key below it.
        QVERIFY(!QSettings().childGroups().contains(QStringLiteral("dashboard")));
    }

    // ---- widget -----------------------------------------------------------

    void theWidgetIsAKeepColoursTopLevelWindow()
    {
        DashboardWidget w(nullptr);
        QCOMPARE(w.windowTitle(), QStringLiteral("Dashboard"));
        QVERIFY(w.isWindow());
        // A dynamic property, read by name; a property that was never set gives an invalid
        // QVariant, which toBool() turns into false.
        QVERIFY(w.property("kivoKeepColors").toBool());
        // With this attribute Qt does not clear the background before a paint event, so the widget
        // must cover each pixel it is asked to paint.
        QVERIFY(w.testAttribute(Qt::WA_OpaquePaintEvent));
        QCOMPARE(w.minimumSize(), QSize(640, 360));
        QCOMPARE(w.tickTimer()->interval(), 16);
        QVERIFY(w.tickTimer()->isActive());
        QCOMPARE(w.speed(), 0.0f);
        w.resize(1000, 600);
        // Qt holds back the resize event of a hidden widget until it is shown, so the buttons'
        // places are checked only after the window is exposed.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Counted from the right edge: 1000 - 16 - 36 = 948 for the close button, then a gap of 8
        // and another 36 for the settings button at 904.
        QCOMPARE(w.closeButton()->geometry(), QRect(948, 16, 36, 36));
        QCOMPARE(w.settingsButton()->geometry(), QRect(904, 16, 36, 36));
        QCOMPARE(w.closeButton()->text(), QString(QChar(0x2715)));
        QCOMPARE(w.settingsButton()->text(), QString(QChar(0x2699)));
    }

    void theTickReadsThePedalsThroughTheirAxisSettings()
    {
        ControllerRig rig;
        velarc::VelarcController &c = rig.controller();
        QVERIFY(c.connectPedals(1));
        rig.setThrottle(1.0f);
        rig.setBrake(0.0f);
        ControllerRig::spin(60);
        DashboardWidget w(&c);
        // Stopped before the first manual tick; a timer step in between would add to both the
        // speed and the clock.
        w.tickTimer()->stop();
        w.tick();
        QCOMPARE(w.throttle(), 1.0f);
        QCOMPARE(w.brake(), 0.0f);
        // A single full-throttle tick from standstill, as in the simulation's table, which shows
        // that the pedal value reached step() unscaled.
        QVERIFY(std::fabs(w.speed() - 0.72f) < 1e-5f);
        QCOMPARE(w.animationClock(), Tick);

        // An inverted throttle axis reads a pressed pedal as released.
        velarc::AxisSettings axes = c.axisSettings();
        axes.axes[velarc::AxisSettings::Throttle].inverted = true;
        axes.pitLimiterEnabled = true;
        // The settings are changed while the dashboard is open, and the next tick must use them;
        // the limiter flag arrives by the same way.
        c.setAxisSettings(axes);
        w.tick();
        QCOMPARE(w.throttle(), 0.0f);
        QVERIFY(w.isPitLimiterActive());
    }

    void withoutAControllerTheLastValuesStay()
    {
        // Held by pointer so that the rig, and the controller in it, can be destroyed before the
        // widget.
        auto rig = std::make_unique<ControllerRig>();
        velarc::VelarcController *c = &rig->controller();
        QVERIFY(c->connectPedals(1));
        rig->setThrottle(1.0f);
        ControllerRig::spin(60);
        DashboardWidget w(c);
        w.tickTimer()->stop();
        w.tick();
        // The window may outlive the controller: it keeps the last pedals.
        rig.reset();
        // c dangles from here on, so the widget has to notice by itself that the controller is
        // gone. The pedal stays at 1 and the speed goes on from 0.72 to about 1.44.
        w.tick();
        QCOMPARE(w.throttle(), 1.0f);
        QVERIFY(w.speed() > 0.72f);
    }

    void gearAndPitLampTexts()
    {
        QCOMPARE(DashboardWidget::gearText(-1), QStringLiteral("R"));
        QCOMPARE(DashboardWidget::gearText(0), QStringLiteral("N"));
        QCOMPARE(DashboardWidget::gearText(3), QStringLiteral("3"));
        QCOMPARE(DashboardWidget::pitLampAlpha(0.0f, false), 0.5);
        QCOMPARE(DashboardWidget::pitLampAlpha(1.0f, false), 0.5);
        // The lit lamp pulses as 0.55 + 0.45 * sin(6 * t): 0.55 at t = 0, 1.0 at pi / 12 where the
        // sine is 1, and 0.1 at pi / 4 where it is -1. When it is off the clock plays no part.
        QCOMPARE(DashboardWidget::pitLampAlpha(0.0f, true), 0.55);
        QVERIFY(std::fabs(DashboardWidget::pitLampAlpha(float(std::numbers::pi / 12), true) - 1.0) < 1e-6);
        QVERIFY(std::fabs(DashboardWidget::pitLampAlpha(float(std::numbers::pi / 4), true) - 0.1) < 1e-6);
    }

    void textsAskForConsolasThenTheKitsMono()
    {
        const QStringList wanted{QStringLiteral("Consolas"), kivo::monoFont(12, 400).family()};
        QCOMPARE(DashboardWidget::pitLampFont(QRectF(0, 0, 192, 54)).families(), wanted);
        // With both flags set the font is bold and italic. Pixel sizes are whole numbers, so 68.3
        // becomes 68.
        const QFont speed = DashboardWidget::textFont(68.3, true, true);
        QCOMPARE(speed.families(), wanted);
        QCOMPARE(speed.pixelSize(), 68);
        QVERIFY(speed.italic());
        QCOMPARE(speed.weight(), QFont::Bold);
        // Whichever of the two the system has, the digits keep one width.
        QCOMPARE(QFontInfo(speed).fixedPitch(), true);
    }

    void thePitLampTextFitsItsLamp_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("pixelSize");
        // 0 where the text is shrunk to fit; else the lamp's half height.
        QTest::newRow("16:9") << QSize(1920, 1080) << 27;
        QTest::newRow("16:10") << QSize(1600, 1000) << 0;
        QTest::newRow("4:3") << QSize(1024, 768) << 0;
        QTest::newRow("5:4") << QSize(1280, 1024) << 0;
        QTest::newRow("smallest") << QSize(640, 360) << 0;
    }

    void thePitLampTextFitsItsLamp()
    {
        QFETCH(QSize, screen);
        QFETCH(int, pixelSize);
        // The lamp takes 10 % of the screen's width and 5 % of its height, so the narrower the
        // screen is for its height, the less room the text has.
        const QRectF lamp(0, 0, 0.1 * screen.width(), 0.05 * screen.height());
        const QFont font = DashboardWidget::pitLampFont(lamp);
        // The text has to leave 8 pixels of the width free in all.
        QVERIFY(QFontMetricsF(font).horizontalAdvance(QStringLiteral("PIT LIMITER")) <= lamp.width() - 8);
        if (pixelSize)
            QCOMPARE(font.pixelSize(), pixelSize);
        else
            QVERIFY(font.pixelSize() < int(0.5 * lamp.height()));
    }

    void theSpeedometerFitsBetweenLightsAndPedals_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("radius");
        // The radius is the smaller of 0.305 of the height and 0.24 of the width: 0.305 * 360 =
        // 109.8 is below 0.24 * 640 = 153.6.
        QTest::newRow("smallest") << QSize(640, 360) << 109.8;
        QTest::newRow("full HD") << QSize(1920, 1080) << 329.4;
        // The width decides here: 0.24 * 640 = 153.6, while the height alone would allow 427.
        QTest::newRow("narrow and tall") << QSize(640, 1400) << 153.6;
    }
    void theSpeedometerFitsBetweenLightsAndPedals()
    {
        QFETCH(QSize, size);
        QFETCH(double, radius);
        QVERIFY(std::fabs(DashboardWidget::speedometerRadius(size) - radius) < 1e-6);
    }

    void mphShowsTheConvertedSpeedAndScale()
    {
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.simulation().setSpeed(100.0f);
        QCOMPARE(w.shownSpeed(), 100);
        QCOMPARE(w.unitText(), QStringLiteral("KM/H"));
        QCOMPARE(w.scaleEnd(), 120.0);
        w.setSettings(record(true, 120, 45, 90));
        // The figure is rounded for display, 62.14 to 62, but the end of the scale is not: 120 *
        // 0.621371 = 74.56452. A rounded end of 75 would put the needle off its true share.
        QCOMPARE(w.shownSpeed(), 62);
        QCOMPARE(w.unitText(), QStringLiteral("MPH"));
        QVERIFY(std::fabs(w.scaleEnd() - 74.56452) < 1e-6);
    }

    void itPaintsEveryPixelItself()
    {
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.resize(640, 360);
        w.simulation().setSpeed(96.0f);
        QImage image(w.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out DrawWindowBackground, so Qt fills nothing in first and any
        // gap in the widget's own painting stays transparent.
        w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Steps of 7 pixels keep the check quick and still reach all parts of the window.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                QVERIFY2(qAlpha(image.pixel(x, y)) == 255, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        // 96 of 120 km/h is a share of 0.8, and 0.8 * 15 = 12.
        QCOMPARE(w.litSegments(), 12);
    }

    // A frame repaints only the moving parts: over the last frame's picture
    // that gives the same pixels as painting the whole new frame.
    void aFrameRepaintsEverythingThatMoves_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("speed");
        QTest::addColumn<int>("gear");
        QTest::addColumn<bool>("pit");
        QTest::newRow("1920x1080, top speed in 6th, limiter on") << QSize(1920, 1080) << 118.0f << 6 << true;
        QTest::newRow("1280x720, pulling away in 1st") << QSize(1280, 720) << 12.0f << 1 << false;
        QTest::newRow("narrow 640x600, reversing") << QSize(640, 600) << 35.0f << -1 << true;
    }
    void aFrameRepaintsEverythingThatMoves()
    {
        QFETCH(QSize, size);
        QFETCH(float, speed);
        QFETCH(int, gear);
        QFETCH(bool, pit);
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.resize(size);
        // render() puts the top left corner of the region at the given offset, so passing that
        // same corner keeps the part in its place. An empty region stands for the whole widget.
        const auto paint = [&w](QImage &image, const QRegion &region) {
            w.render(&image, region.isEmpty() ? QPoint() : region.boundingRect().topLeft(), region,
                     QWidget::RenderFlags());
        };
        QImage shown(size, QImage::Format_RGB32);
        // The first picture shows standstill. Whatever changes after it lies outside
        // movingRegion() would stay stale in this image and show up in the comparison.
        paint(shown, QRegion());
        w.simulation().setSpeed(speed);
        w.setInputs(0.8f, 0.3f, gear, pit);
        for (int i = 0; i < 5; ++i)
            w.simulation().step(0.8f, 0.3f, w.settings()); // the lamp's clock moves too
        paint(shown, DashboardWidget::movingRegion(size));
        QImage whole(size, QImage::Format_RGB32);
        paint(whole, QRegion());
        // Compared exactly, without the tolerance of sameLook().
        QCOMPARE(shown, whole);
    }

    // Nothing moves, nothing is painted; a pedal moves, only what changed
    // is, within the moving parts.
    void aStillFramePaintsNothing()
    {
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.resize(1280, 720);
        QList<QRegion> painted;
        struct Spy : QObject
        {
            QList<QRegion> *out;
            bool eventFilter(QObject *, QEvent *e) override
            {
                // The region tells which part of the window a paint event covers. Returning false
                // passes the event on, so the widget still paints as usual.
                if (e->type() == QEvent::Paint)
                    out->append(static_cast<QPaintEvent *>(e)->region());
                return false;
            }
        } spy;
        spy.out = &painted;
        // Installed before show() so that the first paint is recorded as well. The spy is declared
        // after the widget and the list, so it is destroyed first and cannot write to a list that
        // is gone.
        w.installEventFilter(&spy);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.tick();
        QTRY_VERIFY(!painted.isEmpty());
        QCoreApplication::processEvents();
        painted.clear();
        // These ticks move the clock on, but with the limiter off the lamp does not depend on it,
        // and the speed stays 0 with no pedal down. The frame state is unchanged, so no paint may
        // follow.
        for (int i = 0; i < 3; ++i)
            w.tick();
        QCoreApplication::processEvents();
        QCOMPARE(painted.size(), 0);
        // No tick follows, so the speed stays at 0 and only the throttle and the gear change.
        w.setInputs(0.5f, 0.0f, 1, false);
        QTRY_VERIFY(!painted.isEmpty() && !w.isFramePending());
        QCoreApplication::processEvents();
        QRegion all;
        for (const QRegion &r : painted)
            all += r;
        // What is left after taking away the moving parts must be empty: no paint may reach
        // outside them.
        QCOMPARE(all - DashboardWidget::movingRegion(w.size()), QRegion());
        // The gas bar and the gear's letter changed; the speed did not.
        const double r = DashboardWidget::speedometerRadius(w.size());
        // At 1280x720 the radius is 219.6, which puts this point at 640, 304.
        const QPoint speedDigits(w.width() / 2, int(0.13 * w.height() + 1.16 * r - 0.2 * r));
        // At 1280x720 this is the point 256, 632: 60 % of the way down a span that starts at 554.4
        // and is 129.6 high.
        QVERIFY(all.contains(QPoint(int(0.2 * w.width()), int(w.height() - 0.23 * w.height() + 0.6 * 0.18 * w.height()))));
        QVERIFY(!all.contains(speedDigits));
    }

    // Frames are painted away from the GUI thread and only what changed is
    // copied to the window: after a run of them the window shows what a
    // full paint of the same state shows.
    void theWindowShowsWhatAFullPaintShows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<float>("speed");
        QTest::addColumn<bool>("mph");
        QTest::addColumn<bool>("pit");
        QTest::newRow("1280x720, pulling away") << QSize(1280, 720) << 0.0f << false << false;
        QTest::newRow("1920x1080, near the top, limiter on") << QSize(1920, 1080) << 110.0f << false << true;
        QTest::newRow("640x360 in mph, limiter on") << QSize(640, 360) << 60.0f << true << true;
    }
    void theWindowShowsWhatAFullPaintShows()
    {
        QFETCH(QSize, size);
        QFETCH(float, speed);
        QFETCH(bool, mph);
        QFETCH(bool, pit);
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.setSettings(record(mph, 120, 45, 90));
        w.resize(size);
        w.simulation().setSpeed(speed);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Each frame over the one before: pedals, gear, speed and lamp move.
        for (int i = 0; i < 12; ++i) {
            // Over the 12 frames the throttle rises from 0 to 0.88, the brake falls from 0.6 to
            // 0.05, and the gear runs from -1 to 6 and then starts again at -1.
            w.setInputs(0.08f * float(i), 0.6f - 0.05f * float(i), i % 8 - 1, pit);
            w.tick();
            // Waiting for each frame makes the next one build on a picture that is really shown.
            // Without it several changes could end up in one frame and fewer partial copies would
            // be tested.
            QTRY_VERIFY(!w.isFramePending());
        }
        // Checked before the pixels: it tells a frame that has not arrived from one that was
        // painted wrongly.
        QVERIFY(w.shownState() == w.frameState());
        QVERIFY2(sameLook(onScreen(w), fullPaint(w)), "the window differs from a full paint");
    }

    // A value that changes while a frame is painted gets a frame of its own
    // once that one is shown: not lost, not left showing the older value.
    void aChangeWhileAFrameIsPaintedIsShownNext()
    {
        DashboardWidget w(nullptr);
        w.tickTimer()->stop();
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY(!w.isFramePending());
        w.simulation().setSpeed(40.0f);
        w.setInputs(0.7f, 0.0f, 2, false);
        // Must hold at once, without the event loop running in between; otherwise the values below
        // would not arrive while a frame is in work.
        QVERIFY(w.isFramePending());
        w.simulation().setSpeed(90.0f);
        w.setInputs(0.2f, 0.9f, 4, true);
        // Copied now, as the state both the widget and its window have to end up with.
        const velarc::DashboardFrameState last = w.frameState();
        // The wait ends the first time nothing is pending, so the flag has to stay set from the
        // first frame to the one that follows it.
        QTRY_VERIFY(!w.isFramePending());
        QVERIFY(w.shownState() == last);
        QCOMPARE(w.shownSpeed(), 90);
        QVERIFY2(sameLook(onScreen(w), fullPaint(w)), "the window differs from a full paint");
    }

    void itCanBeDestroyedWhileAFrameIsPainted()
    {
        // Repeated with different speeds, since how far the painting has come at the moment of the
        // delete varies from run to run.
        for (int i = 0; i < 10; ++i) {
            auto *w = new DashboardWidget(nullptr);
            w->tickTimer()->stop();
            w->resize(1920, 1080);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            w->simulation().setSpeed(float(10 * i));
            w->setInputs(0.5f, 0.1f, 3, true);
            // Makes sure that the delete below really meets a frame in work.
            QVERIFY(w->isFramePending());
            delete w;
            // The frame's call back to the widget is dropped with it.
            QCoreApplication::processEvents();
        }
    }

    void theValueArcLooksLikeQtsOwnStroke_data()
    {
        // Degrees, negative for clockwise, with the whole sweep at -270.
        QTest::addColumn<double>("span");
        QTest::newRow("a sliver") << -2.5;
        QTest::newRow("half") << -135.0;
        // QPainter counts arcs in sixteenths of a degree: -250.0625 * 16 = -4001, a whole number,
        // so the reference stroke is not cut short by the conversion to int.
        QTest::newRow("past the red line") << -250.0625;
        QTest::newRow("all of it") << -270.0;
    }
    void theValueArcLooksLikeQtsOwnStroke()
    {
        // The arc is cut from a mask of the whole sweep with a round end
        // worked out per pixel; it must look as the two strokes would.
        QFETCH(double, span);
        // The centre lies between pixels on purpose, so the edges of the arc do not fall on the
        // pixel grid.
        const QPointF centre(240.3, 250.7);
        // d is 28 here, which makes the glow 44.8 wide and the core 18.48. The outer edge lies
        // 222.4 from the centre and stays inside the 500 pixel image.
        const double r = 200.0, d = 0.14 * r;
        const QColor colour = QColor::fromHsvF(0.2f, 0.85f, 0.95f);
        QImage expected(500, 500, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF dial(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
            QColor glow = colour;
            glow.setAlpha(60);
            p.setPen(QPen(glow, 1.6 * d, Qt::SolidLine, Qt::RoundCap));
            // 3600 is the start angle of 225 degrees in sixteenths, the same start that prepare()
            // is given in degrees.
            p.drawArc(dial, 3600, int(span * 16));
            p.setPen(QPen(colour, 0.66 * d, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(dial, 3600, int(span * 16));
        }
        QImage actual(500, 500, QImage::Format_ARGB32_Premultiplied);
        actual.fill(Qt::black);
        velarc::DashboardArc arc;
        // Takes the whole sweep of -270 degrees once; the span of the row is passed only to
        // paint().
        arc.prepare(centre, r, 1.6 * d, 0.66 * d, 60, 225.0, -270.0, 1.0);
        {
            QPainter p(&actual);
            arc.paint(p, span, colour);
        }
        int lit = 0, off = 0, worst = 0;
        for (int y = 0; y < 500; ++y) {
            for (int x = 0; x < 500; ++x) {
                const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
                const int diff = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                           std::abs(qBlue(a) - qBlue(e))});
                // Green is the strongest channel of this hue, so any green over the black ground
                // marks a pixel that the reference touches, the faint glow included.
                lit += qGreen(e) > 0;
                off += diff > 24;
                worst = std::max(worst, diff);
            }
        }
        QVERIFY(lit > 0);
        // Edge pixels may differ by a fraction of a pixel's coverage.
        QVERIFY2(off * 200 < lit, qPrintable(QStringLiteral("%1 of %2 pixels off, worst %3").arg(off).arg(lit).arg(worst)));
        // A second limit on any single pixel, as a small patch that is plainly wrong could hide
        // within the share above.
        QVERIFY2(worst < 110, qPrintable(QString::number(worst)));
    }

    void closeAndEscapeCloseAndDeleteIt_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }
    void closeAndEscapeCloseAndDeleteIt()
    {
        QFETCH(bool, escape);
        // On the heap, because WA_DeleteOnClose deletes the widget. The QPointer turns null when
        // that happens.
        QPointer<DashboardWidget> w = new DashboardWidget(nullptr);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        if (escape)
            QTest::keyClick(w, Qt::Key_Escape);
        else
            w->closeButton()->click();
        // The deletion is deferred to the event loop, so it has to be waited for.
        QTRY_VERIFY(w.isNull());
    }

    void otherKeysLeaveItOpen()
    {
        DashboardWidget w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Space would press a button that has the focus, so this also needs the keys to go to the
        // dashboard itself.
        QTest::keyClick(&w, Qt::Key_Space);
        QTest::keyClick(&w, Qt::Key_Q);
        QVERIFY(w.isVisible());
    }

    void theGearButtonOpensTheSettings_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Save") << true;
        QTest::newRow("Cancel") << false;
    }
    void theGearButtonOpensTheSettings()
    {
        QFETCH(bool, save);
        DashboardWidget w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Set up before the click, because click() does not return until the dialog has been
        // answered; the count is read straight after it.
        apptest::DialogAnswer<DashboardSettingsDialog> answer([save](DashboardSettingsDialog *d) {
            d->unitsCombo()->setCurrentIndex(1);
            d->accelSlider()->setValue(60);
            d->findChild<QPushButton *>(QLatin1String(save ? "ok" : "cancel"))->click();
        });
        // Gives a button the focus first, so that the check at the end shows the focus being moved
        // and not merely left alone.
        w.closeButton()->setFocus();
        w.settingsButton()->click();
        QCOMPARE(answer.count, 1);
        // Saving goes through the dialog's conversion: 120 becomes 75 mph and is stored as 121
        // km/h. After Cancel both the widget and the store keep the defaults.
        const DashboardSettings expected = save ? record(true, 121, 60, 90) : DashboardSettings();
        QCOMPARE(w.settings(), expected);
        QCOMPARE(stored(), expected);
        // stored() looks the same for "nothing written" and "defaults written"; this line tells
        // the two apart.
        QCOMPARE(QSettings().contains(QStringLiteral("dashboard/accel")), save);
        // Escape reaches the dashboard again, not the button last focused.
        QCOMPARE(w.focusWidget(), &w);
    }

    // ---- the RC-car page's row --------------------------------------------

    void theDashboardRowOpensItFullScreenWithoutAParent()
    {
        WindowRig::acceptDisclaimer();
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        auto *row = win.findChild<kivo::ListRow *>(QStringLiteral("dashboardRow"));
        QVERIFY(row);
        QVERIFY(row->isEnabled());
        QVERIFY(row->toolTip().isEmpty());
        row->click();
        QList<DashboardWidget *> open;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DashboardWidget *>(top))
                open << d;
        // Counts all dashboards in the process, shown or not, so the tests before this one must
        // leave none behind.
        QCOMPARE(open.size(), 1);
        QPointer<DashboardWidget> dash = open.first();
        // Without a parent it is not destroyed along with the main window, and WA_DeleteOnClose is
        // what frees it instead.
        QVERIFY(!dash->parent());
        QVERIFY(dash->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(dash->windowState() & Qt::WindowFullScreen);
        // The window system grants the focus some time after the window is shown, so it is waited
        // for; the Escape key below depends on it.
        QTRY_VERIFY(dash->hasFocus());

        // The slot opens a second one the same way.
        win.onOpenDashboard();
        int count = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            count += qobject_cast<DashboardWidget *>(top) && top->isVisible();
        // The first one is still open, so the slot adds a window and does not raise or replace the
        // one there is.
        QCOMPARE(count, 2);

        // Closing the main window leaves the dashboards running.
        win.close();
        QVERIFY(!dash.isNull());
        QVERIFY(dash->isVisible());
        QTest::keyClick(dash, Qt::Key_Escape);
        QTRY_VERIFY(dash.isNull());
        // Closes the second dashboard. The list is a copy and the deletion is deferred, so closing
        // inside the loop does not disturb it.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<DashboardWidget *>(top))
                d->close();
    }
};

// The class is declared in a .cpp file, so the output of moc has to be included below for its
// slots to be known.
QTEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
