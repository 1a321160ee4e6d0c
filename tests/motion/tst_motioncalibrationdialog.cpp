/*
 * Drives the calibration dialog from step 0 to step 4 by clicking its two buttons and checks what
 * it then shows. Most tests build it on a fake receiver: they set the fake's state, then call
 * onMountingChanged or onGyroCalChanged, which take no arguments and make the dialog read the new
 * state back through its callbacks. The first test uses a real controller with no receiver
 * connected, and the last checks the real callbacks against a simulated receiver.
 */
#include "core/velarccontroller.h"
#include "motion/ui/carposewidget.h"
#include "motion/ui/motioncalibrationdialog.h"
#include "link/receiverconfigmanager.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"
#include "sim/simreceiverconsole.h"
#include "sim/tempenvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using velarc::MotionCalibrationDialog;
using Mounting = MotionCalibrationDialog::MountingState;
using Gyro = MotionCalibrationDialog::GyroCalState;

namespace {

// A receiver whose answers the test sets, recording what was asked of it.
struct FakeReceiver
{
    bool reachable = true;
    // Returned by both start requests. With false the request is still logged in requests, but the
    // dialog is told it did not go out.
    bool sendOk = true;
    Mounting mounting = Mounting::Idle;
    QString mountingText = QStringLiteral("Reading…");
    Gyro gyro = Gyro::Idle;
    QString gyroText = QStringLiteral("Calibrating gyro…");
    // Log in call order: "mount0", "mount1", "gyro". A whole-list compare therefore also proves
    // that nothing else was asked.
    QStringList requests;

    // The callbacks capture this, so the fake must outlive the dialog; the tests declare it first.
    // Because they read the fields when called, a test can change a field later without building
    // the callbacks again.
    MotionCalibrationDialog::Receiver ops()
    {
        MotionCalibrationDialog::Receiver r;
        r.startMountingStep = [this](int s) {
            requests << QStringLiteral("mount%1").arg(s);
            return sendOk;
        };
        r.startGyroCalibration = [this] {
            requests << QStringLiteral("gyro");
            return sendOk;
        };
        r.canDetectMounting = [this] { return reachable; };
        r.canCalibrateGyro = [this] { return reachable; };
        // Both links answer false, yet the dialog still shows "Receiver connected" and lets the
        // test start.
        r.isUsbConnected = [] { return false; };
        r.isElrsConnected = [] { return false; };
        r.statusText = [] { return QStringLiteral("USB · v4"); };
        r.mountingState = [this] { return mounting; };
        r.mountingText = [this] { return mountingText; };
        r.gyroCalState = [this] { return gyro; };
        r.gyroCalText = [this] { return gyroText; };
        r.imuAxesText = [] { return QStringLiteral("X forward, Z up"); };
        return r;
    }
};

// Looks the widgets up by object name, and the pose widget by type alone. findChild gives null
// when nothing matches, so a renamed widget crashes the test on first use. The dialog owns the
// widgets, so these pointers must not be used after it is gone.
struct Parts
{
    QPushButton *main, *back;
    QLabel *status, *title;
    velarc::CarPoseWidget *pose;
    explicit Parts(QDialog *d)
        : main(d->findChild<QPushButton *>(QStringLiteral("mainButton")))
        , back(d->findChild<QPushButton *>(QStringLiteral("backButton")))
        , status(d->findChild<QLabel *>(QStringLiteral("statusLabel")))
        , title(d->findChild<QLabel *>(QStringLiteral("titleLabel")))
        , pose(d->findChild<velarc::CarPoseWidget *>())
    {
    }
};

} // namespace

class TestMotionCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void unreachableReceiverDisablesStart();
    void runsThroughEveryStep();
    void mountingFailureGoesBackToStepOne();
    void gyroFailureStaysInStepThree();
    void unsentRequestShowsTheDangerText();
    void resultsWhileNotWaitingAreIgnored();
    void theControllersReceiverRunsTheMounting();
};

void TestMotionCalibrationDialog::unreachableReceiverDisablesStart()
{
    // Declared before the controller, so it is set up before the controller is constructed and
    // torn down after it is destroyed.
    kivotest::TempEnvironment env;
    velarc::VelarcController controller;
    MotionCalibrationDialog d(&controller);
    Parts p(&d);
    QCOMPARE(d.step(), 0);
    QCOMPARE(p.main->text(), QStringLiteral("Start"));
    QVERIFY(!p.main->isEnabled());
    QCOMPARE(p.back->text(), QStringLiteral("Close"));
    QVERIFY(p.status->text().startsWith(QStringLiteral("The receiver isn't reachable.")));
    QCOMPARE(p.status->property("role").toString(), QStringLiteral("danger"));
}

void TestMotionCalibrationDialog::runsThroughEveryStep()
{
    FakeReceiver rx;
    MotionCalibrationDialog d(rx.ops(), nullptr);
    Parts p(&d);
    QCOMPARE(p.status->text(), QStringLiteral("Receiver connected · USB · v4"));
    // Start only moves to step 1. The one-entry list compared after the next click shows that this
    // click asked nothing of the receiver.
    p.main->click();
    QCOMPARE(d.step(), 1);
    QCOMPARE(p.main->text(), QStringLiteral("The car is flat"));
    QCOMPARE(p.back->text(), QStringLiteral("Start over"));
    p.main->click();
    QCOMPARE(rx.requests, QStringList{"mount0"});
    // While an answer is pending both buttons are locked, so a request can be neither repeated nor
    // abandoned.
    QVERIFY(!p.main->isEnabled());
    QVERIFY(!p.back->isEnabled());
    QCOMPARE(p.status->text(), QStringLiteral("Reading…"));
    // The state must be set before the call, as the dialog fetches it from inside
    // onMountingChanged.
    rx.mounting = Mounting::LevelRead;
    d.onMountingChanged();
    QCOMPARE(d.step(), 2);
    // The drawn car tilts by 30 degrees for the second reading and returns to 0 once the mounting
    // is saved.
    QCOMPARE(p.pose->poseAngle(), 30.0);
    p.main->click();
    QCOMPARE(rx.requests.last(), QStringLiteral("mount1"));
    rx.mounting = Mounting::Saved;
    d.onMountingChanged();
    QCOMPARE(d.step(), 3);
    QCOMPARE(p.pose->poseAngle(), 0.0);
    p.main->click();
    QCOMPARE(rx.requests.last(), QStringLiteral("gyro"));
    rx.gyro = Gyro::Done;
    d.onGyroCalChanged();
    QCOMPARE(d.step(), 4);
    QVERIFY(p.pose->isDone());
    QCOMPARE(p.main->text(), QStringLiteral("Done"));
    QCOMPARE(p.back->text(), QStringLiteral("Close"));
    QCOMPARE(p.status->text(), QStringLiteral("Mounting: X forward, Z up"));
    p.main->click();
    QCOMPARE(d.result(), int(QDialog::Accepted));
}

// The failure comes while the second reading is pending, yet the dialog returns to step 1 and not
// to step 2, so both readings are taken again.
void TestMotionCalibrationDialog::mountingFailureGoesBackToStepOne()
{
    FakeReceiver rx;
    MotionCalibrationDialog d(rx.ops(), nullptr);
    Parts p(&d);
    p.main->click();
    p.main->click();
    rx.mounting = Mounting::LevelRead;
    d.onMountingChanged();
    p.main->click();
    rx.mounting = Mounting::Failed;
    rx.mountingText = QStringLiteral("<b>Car moved</b> — try again");
    d.onMountingChanged();
    QCOMPARE(d.step(), 1);
    QCOMPARE(p.status->text(), QStringLiteral("<b>Car moved</b> — try again"));
    // text() returns the same string in either format, so the format is checked as well: with
    // QLabel's default automatic detection the tags would be rendered as bold.
    QCOMPARE(p.status->textFormat(), Qt::PlainText);
    QCOMPARE(p.status->property("role").toString(), QStringLiteral("danger"));
    QVERIFY(p.main->isEnabled());
}

// The saved mounting is kept when the gyro step fails: the dialog stays in step 3 with both
// buttons enabled, so the user can retry or start over.
void TestMotionCalibrationDialog::gyroFailureStaysInStepThree()
{
    FakeReceiver rx;
    MotionCalibrationDialog d(rx.ops(), nullptr);
    Parts p(&d);
    p.main->click();
    p.main->click();
    rx.mounting = Mounting::LevelRead;
    d.onMountingChanged();
    p.main->click();
    rx.mounting = Mounting::Saved;
    d.onMountingChanged();
    p.main->click();
    rx.gyro = Gyro::Failed;
    rx.gyroText = QStringLiteral("Gyro moved during calibration");
    d.onGyroCalChanged();
    QCOMPARE(d.step(), 3);
    QVERIFY(!d.isWaiting());
    QCOMPARE(p.status->text(), rx.gyroText);
    QVERIFY(p.main->isEnabled());
    QVERIFY(p.back->isEnabled());
}

// A request that returns false must not leave the dialog waiting, since no answer would come to
// unlock the buttons.
void TestMotionCalibrationDialog::unsentRequestShowsTheDangerText()
{
    FakeReceiver rx;
    rx.sendOk = false;
    MotionCalibrationDialog d(rx.ops(), nullptr);
    Parts p(&d);
    p.main->click();
    p.main->click();
    QCOMPARE(d.step(), 1);
    QVERIFY(!d.isWaiting());
    QVERIFY(p.status->text().startsWith(QStringLiteral("Couldn't reach the receiver.")));
    QCOMPARE(p.status->property("role").toString(), QStringLiteral("danger"));
    p.back->click();
    QCOMPARE(d.step(), 0);
}

void TestMotionCalibrationDialog::resultsWhileNotWaitingAreIgnored()
{
    FakeReceiver rx;
    MotionCalibrationDialog d(rx.ops(), nullptr);
    Parts p(&d);
    // Step 1 is open but its reading has not been requested, so neither result below may move the
    // dialog on.
    p.main->click();
    rx.mounting = Mounting::LevelRead;
    d.onMountingChanged();
    QCOMPARE(d.step(), 1);
    rx.gyro = Gyro::Done;
    d.onGyroCalChanged();
    QCOMPARE(d.step(), 1);
}

// The widgets need a QApplication, which this macro creates when the test links Qt Widgets.
QTEST_MAIN(TestMotionCalibrationDialog)
// The dialog's calls reach the receiver configuration of the real
// controller: a receiver on USB takes the first mounting step.
void TestMotionCalibrationDialog::theControllersReceiverRunsTheMounting()
{
    kivotest::ControllerRig rig(false);
    kivotest::SimReceiverConsole rx;
    kivotest::ListedPort listed(rx.portPath(), QStringLiteral("ORN Receiver"));
    velarc::VelarcController &c = rig.controller();
    // Built before the connection exists. The same object later reports the receiver as connected,
    // so its callbacks query the manager live.
    const auto r = velarc::MotionCalibrationDialog::receiverOf(c.receiverConfigManager());
    QVERIFY(!r.isUsbConnected());
    QVERIFY(!r.startMountingStep(0));
    QVERIFY(c.connectReceiver(rx.portPath(), 115200));
    QVERIFY(r.isUsbConnected());
    QVERIFY(r.canDetectMounting());
    QVERIFY(r.startMountingStep(0));
    // The line travels over the simulated port, so it is polled for. Mounting step 0 goes out as
    // "IMU_ORIENT FLAT".
    QTRY_VERIFY(rx.lines().contains(QStringLiteral("IMU_ORIENT FLAT")));
    QVERIFY(r.mountingState() != velarc::MotionCalibrationDialog::MountingState::Idle);
    QVERIFY(!r.mountingText().isEmpty());
}

#include "tst_motioncalibrationdialog.moc"
