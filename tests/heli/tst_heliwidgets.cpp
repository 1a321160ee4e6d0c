/*
 * Tests two painted helicopter widgets by driving their setters and slots by hand. The gauge tests
 * set values and read back what was stored, the geometry, the number of paints or the painted
 * image. The indicator tests that compare angles with exact numbers stop the animation timer first
 * and call onTick() themselves, so a sample given to onAttitude() moves the picture by a known
 * amount. One test takes a real controller from ControllerRig, to follow a flag from its check box
 * to the profile file; the other indicator tests pass a null controller.
 */
#include "core/helicopterconfig.h"
#include "core/velarccontroller.h"
#include "heli/attitudeindicatorwidget.h"
#include "heli/helicontrolgaugewidget.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <cmath>

using kivotest::ControllerRig;
using velarc::AttitudeIndicatorWidget;
using velarc::HeliControlGaugeWidget;

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on, so the watched widget still paints itself while it
        // is counted.
        return false;
    }
};

} // namespace

class TestHeliWidgets : public QObject
{
    Q_OBJECT

private slots:
    // ---- gauge ----

    void gaugeClamps_data()
    {
        QTest::addColumn<int>("field"); // 0 roll, 1 pitch, 2 yaw, 3 collective
        QTest::addColumn<float>("in");
        QTest::addColumn<float>("stored");
        QTest::newRow("roll above") << 0 << 2.0f << 1.0f;
        QTest::newRow("roll below") << 0 << -3.0f << -1.0f;
        QTest::newRow("pitch inside") << 1 << -0.25f << -0.25f;
        QTest::newRow("yaw above") << 2 << 1.5f << 1.0f;
        QTest::newRow("collective below") << 3 << -0.5f << 0.0f;
        QTest::newRow("collective above") << 3 << 1.5f << 1.0f;
        // NaN fails every ordered comparison, so a clamp made of plain comparisons could let it
        // through. The row demands 0, the neutral position, instead.
        QTest::newRow("roll NaN") << 0 << std::nanf("") << 0.0f;
    }
    void gaugeClamps()
    {
        QFETCH(int, field);
        QFETCH(float, in);
        QFETCH(float, stored);
        HeliControlGaugeWidget g;
        // The field number of a data row indexes this table and the list of getters below, so both
        // must keep the order roll, pitch, yaw, collective.
        void (HeliControlGaugeWidget::*set[])(float) = {&HeliControlGaugeWidget::setRoll,
                                                        &HeliControlGaugeWidget::setPitch,
                                                        &HeliControlGaugeWidget::setYaw,
                                                        &HeliControlGaugeWidget::setCollective};
        (g.*set[field])(in);
        const float got[] = {g.roll(), g.pitch(), g.yaw(), g.collective()};
        QCOMPARE(got[field], stored);
    }

    void gaugeRepaintsOncePerChange()
    {
        HeliControlGaugeWidget g;
        g.resize(400, 210);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        PaintCounter counter;
        g.installEventFilter(&counter);
        // Showing the window causes paints of its own. They are handled here and the count is set
        // back to zero, so that only paints caused by the setters are counted.
        QApplication::processEvents();
        counter.count = 0;
        g.setRoll(0.5f);
        QApplication::processEvents();
        QCOMPARE(counter.count, 1);
        g.setRoll(0.5f);
        g.setCollective(0.0f); // unchanged too
        QApplication::processEvents();
        QCOMPARE(counter.count, 1);
    }

    void gaugeGeometry()
    {
        HeliControlGaugeWidget g;
        QCOMPARE(g.height(), 210);
        QCOMPARE(g.sizeHint(), QSize(360, 240));
        QCOMPARE(g.minimumSizeHint(), QSize(300, 210));
        g.resize(576, 210);
        QCOMPARE(g.stickField(), QRectF(100, 0, 180, 180));
        g.resize(300, 210);
        QCOMPARE(g.stickField().x(), 0.0);
        // Full roll and pitch: on the unit circle along the diagonal, pitch up is up.
        g.setRoll(1.0f);
        g.setPitch(1.0f);
        const QPointF c = g.stickField().center();
        const QPointF d = g.stickDot() - c;
        // Full roll and pitch together would put the dot at 75 px on both axes, about 106 px from
        // the centre. Held to the circle of radius 75 it lies at about 53 px on each.
        QVERIFY(std::abs(std::hypot(d.x(), d.y()) - 75.0) < 1e-6);
        QVERIFY(d.x() > 0 && d.y() < 0);
        QVERIFY(std::abs(d.x() + d.y()) < 1e-6);
    }

    void gaugePaintsInAllStates()
    {
        HeliControlGaugeWidget g;
        g.resize(420, 210);
        g.setCollective(0.002f); // under half a pixel: the track alone
        QImage empty = g.grab().toImage();
        g.setCollective(0.5f);
        QImage half = g.grab().toImage();
        QVERIFY(empty != half);
    }

    // ---- attitude indicator ----

    void indicatorSmoothsTowardsTheSample_data()
    {
        QTest::addColumn<int>("ticks");
        QTest::addColumn<double>("roll");
        QTest::newRow("one tick") << 1 << 10.5;
        // A tick closes 35 % of the remaining gap: the first goes from 0 to 30 * 0.35 = 10.5, and
        // after ten 0.65^10, about 1.3 %, of the gap is left, which gives 29.6.
        QTest::newRow("ten ticks") << 10 << 30.0 * (1.0 - std::pow(0.65, 10));
    }
    void indicatorSmoothsTowardsTheSample()
    {
        QFETCH(int, ticks);
        QFETCH(double, roll);
        AttitudeIndicatorWidget w(nullptr);
        w.animationTimer()->stop();
        w.onAttitude(0.0f, 30.0f, 0.0f);
        for (int i = 0; i < ticks; ++i)
            w.onTick();
        QVERIFY2(std::abs(w.shownRoll() - roll) < 1e-3, qPrintable(QString::number(w.shownRoll())));
        QVERIFY(!w.isStale());
    }

    void indicatorVeilsAfterASecondWithoutSamples()
    {
        AttitudeIndicatorWidget w(nullptr);
        w.animationTimer()->stop();
        QVERIFY(w.isStale()); // nothing seen yet
        QCOMPARE(w.shownPitch(), 0.0f);
        w.onAttitude(5.0f, -12.0f, 0.0f);
        // Thirty ticks are still within the time limit and the next one passes it, so these two
        // checks pin the limit to the exact tick.
        for (int i = 0; i < 30; ++i)
            w.onTick();
        QVERIFY(!w.isStale());
        w.onTick();
        QVERIFY(w.isStale());
        // The horizon stays at the last attitude.
        QVERIFY(std::abs(w.shownRoll() + 12.0f) < 1e-3);
        w.resize(800, 450);
        QVERIFY(!w.grab().toImage().isNull());
    }

    void indicatorWithoutControllerChangesNothing()
    {
        AttitudeIndicatorWidget w(nullptr);
        QVERIFY(!w.invertRollBox()->isChecked());
        w.invertRollBox()->setChecked(true);
        w.onAttitude(0.0f, 20.0f, 0.0f);
        w.onTick();
        QVERIFY(w.shownRoll() > 0.0f);
        QCOMPARE(w.property("kivoKeepColors").toBool(), true);
        QVERIFY(w.minimumSize() == QSize(640, 360));
    }

    void invertingJumpsAndSavesTheFlag()
    {
        ControllerRig rig(false);
        velarc::VelarcController &c = rig.controller();
        c.profileManager()->activateProfileForVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Heli"));
        velarc::HelicopterConfig cfg = c.helicopterConfig();
        // Pitch is inverted beforehand, to show later that saving the roll flag leaves the other
        // flags of the profile as they were.
        cfg.attitude.invertPitch = true;
        c.setHelicopterConfig(cfg);

        AttitudeIndicatorWidget w(&c);
        w.animationTimer()->stop();
        QVERIFY(w.invertPitchBox()->isChecked());
        QVERIFY(!w.invertRollBox()->isChecked());
        // Samples come from the controller's signal.
        emit c.heliAttitudeReceived(0.0f, 20.0f, 0.0f);
        // After 40 ticks less than a millionth of the 20 degrees is left to close, so the shown
        // roll counts as settled.
        for (int i = 0; i < 40; ++i)
            w.onTick();
        QVERIFY(std::abs(w.shownRoll() - 20.0f) < 0.01f);

        QSignalSpy modified(c.profileManager(), &velarc::ProfileManager::profileModified);
        w.invertRollBox()->setChecked(true);
        // No tick ran since the box was checked, so the shown roll has to go from 20 to -20 in one
        // jump and not glide through level.
        QVERIFY(std::abs(w.shownRoll() + 20.0f) < 0.01f);
        QVERIFY(c.helicopterConfig().attitude.invertRoll);
        QVERIFY(c.helicopterConfig().attitude.invertPitch);
        QCOMPARE(modified.size(), 1);
        // Saved to the profile file.
        velarc::ProfileManager reader;
        QVERIFY(reader.activeProfile());
        QVERIFY(reader.activeProfile()->helicopterConfig.attitude.invertRoll);
    }

    void escapeCloses()
    {
        // Made with new because WA_DeleteOnClose lets the widget delete itself; on the stack it
        // would be destroyed twice. The guarded pointer turns null once that has happened.
        auto *w = new AttitudeIndicatorWidget(nullptr);
        QPointer<AttitudeIndicatorWidget> guard(w);
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        QTest::keyClick(w, Qt::Key_A);
        QVERIFY(w->isVisible());
        QTest::keyClick(w, Qt::Key_Escape);
        // The close only schedules the deletion, so the check has to keep the event loop running
        // until it is done.
        QTRY_VERIFY(guard.isNull());
    }

    void controlsSitInTheCorners()
    {
        AttitudeIndicatorWidget w(nullptr);
        w.resize(1000, 600);
        w.show();
        QApplication::processEvents();
        QCOMPARE(w.closeButton()->pos(), QPoint(1000 - 52, 16));
        // QRect::bottom() is the last row inside the rectangle, hence the + 1 to get the edge, 16
        // px above the window's end.
        QCOMPARE(w.invertYawBox()->geometry().bottom() + 1, 600 - 16);
        QVERIFY(w.invertRollBox()->geometry().bottom() < w.invertYawBox()->y());
        QVERIFY(w.invertPitchBox()->geometry().bottom() < w.invertRollBox()->y());
        QCOMPARE(w.invertPitchBox()->x(), 16);
    }
};

QTEST_MAIN(TestHeliWidgets)
#include "tst_heliwidgets.moc"
