/*
 * Checks the pedal dialog in three steps: the percentage calculation alone, then a live dialog
 * reading a simulated rig, then dialogs built on a null controller for what needs no hardware.
 * Pedal positions travel from the rig through the dialog's poll timer into the bars and moved
 * marks, while the start button follows the confirmation box. Checks on live values therefore wait
 * with the retrying macros, and those without a controller compare at once.
 */
#include "app/pedalverificationdialog.h"
#include "core/velarccontroller.h"
#include "sim/controllerrig.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using kivotest::ControllerRig;
using velarc::PedalVerificationDialog;

class TestPedalVerification : public QObject
{
    Q_OBJECT
private slots:
    void barsShowTheTravelClamped_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("percent");
        QTest::newRow("released") << -1.0f << 0;
        QTest::newRow("half") << 0.0f << 50;
        QTest::newRow("pressed") << 1.0f << 100;
        // Travel runs from -1 released to 1 pressed, so the percentage is (value + 1) / 2 * 100,
        // and -0.5 gives 25. Unclamped, 1.5 would give 125 and -3 would give -100.
        QTest::newRow("above") << 1.5f << 100;
        QTest::newRow("below") << -3.0f << 0;
        QTest::newRow("a quarter") << -0.5f << 25;
    }
    void barsShowTheTravelClamped()
    {
        QFETCH(float, value);
        QFETCH(int, percent);
        QCOMPARE(PedalVerificationDialog::percentFor(value), percent);
    }

    void aPressedPedalIsMarkedForGood()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        PedalVerificationDialog d(&rig.controller());
        QCOMPARE(d.pollTimer()->interval(), PedalVerificationDialog::PollIntervalMs);
        QVERIFY(d.pollTimer()->isActive());

        // The rig takes 0 to 1, unlike percentFor. A slight press must show on the bar yet stay
        // below what counts as movement.
        rig.setThrottle(0.05f);
        ControllerRig::spin(80);
        QTRY_VERIFY(d.bar(PedalVerificationDialog::Throttle)->value() > 0);
        QVERIFY(!d.hasMoved(PedalVerificationDialog::Throttle));

        rig.setBrake(0.6f);
        QTRY_VERIFY(d.hasMoved(PedalVerificationDialog::Brake));
        QVERIFY(!d.movedTag(PedalVerificationDialog::Brake)->isHidden());
        QVERIFY(d.bar(PedalVerificationDialog::Brake)->value() >= 55);
        QCOMPARE(d.bar(PedalVerificationDialog::Brake)->format(),
                 QStringLiteral("%1%").arg(d.bar(PedalVerificationDialog::Brake)->value()));
        QVERIFY(d.movedTag(PedalVerificationDialog::Throttle)->isHidden());
        QVERIFY(d.movedTag(PedalVerificationDialog::Clutch)->isHidden());

        rig.setBrake(0.0f);
        // Waiting for zero proves that the release was read; otherwise the mark could still be set
        // just because no poll had happened since.
        QTRY_COMPARE(d.bar(PedalVerificationDialog::Brake)->value(), 0);
        QVERIFY(d.hasMoved(PedalVerificationDialog::Brake));
        QVERIFY(!d.movedTag(PedalVerificationDialog::Brake)->isHidden());
        // The marks inform; they never gate the button.
        QVERIFY(!d.startButton()->isEnabled());
    }

    void withoutAControllerNothingIsRead()
    {
        PedalVerificationDialog d(nullptr);
        // Called directly, so the null controller path runs without waiting for the timer.
        d.onPollTimer();
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(d.bar(p)->value(), 0);
            QVERIFY(d.movedTag(p)->isHidden());
            QVERIFY(!d.bar(p)->isTextVisible());
        }
        QCOMPARE(d.bar(0)->property("tone").toString(), QStringLiteral("green"));
        QCOMPARE(d.bar(1)->property("tone").toString(), QStringLiteral("red"));
        QCOMPARE(d.bar(2)->property("tone").toString(), QStringLiteral("blue"));
    }

    void theBoxAloneEnablesStart()
    {
        PedalVerificationDialog d(nullptr);
        QVERIFY(!d.startButton()->isEnabled());
        QCOMPARE(d.startButton()->property("primary").toBool(), true);
        d.confirmBox()->setChecked(true);
        QVERIFY(d.startButton()->isEnabled());
        d.confirmBox()->setChecked(false);
        QVERIFY(!d.startButton()->isEnabled());
        d.confirmBox()->setChecked(true);
        QVERIFY(d.startButton()->isEnabled());
    }

    void results_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("start") << "start" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
    }
    void results()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        PedalVerificationDialog d(nullptr);
        // exec() blocks in its own event loop, so the answer is queued first and fires once that
        // loop runs.
        QTimer::singleShot(0, &d, [&] {
            if (how == QLatin1String("start")) {
                // The box comes first: click() does nothing on a disabled button, and exec() would
                // not return.
                d.confirmBox()->setChecked(true);
                d.startButton()->click();
            } else if (how == QLatin1String("cancel")) {
                d.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
            } else {
                QTest::keyClick(&d, Qt::Key_Escape);
            }
        });
        QCOMPARE(d.exec(), result);
        QCOMPARE(d.windowTitle(), QStringLiteral("Verify pedals before transmitting"));
    }
};

QTEST_MAIN(TestPedalVerification)
#include "tst_pedalverification.moc"
