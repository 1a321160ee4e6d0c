// The capture machine of "Configure Buttons" on the virtual wheel base, run
// on the dialog's own polls: baseline, held set, scan order, hats, axis
// halves, and a device that goes away.
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "setup/buttonconfigdialog.h"
#include "sim/controllerrig.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using velarc::ButtonConfigDialog;
using velarc::platform::VirtualGameControllers;

namespace {

// One scripted thing done to the wheel, then that many polls. The steps
// before Open run on the wheel alone (the controller's device is polled
// directly), the rest through the dialog.
struct Step
{
    // Open creates the dialog, and Wait changes nothing and only polls.
    enum Kind { Open, Button, Hat, Axis, Unplug, Wait };
    Kind kind = Wait;
    int index = 0;
    // Read by kind: zero or non-zero for a button, degrees for a hat with -1 as centred, and the
    // position for an axis.
    double value = 0;
    int polls = 6; // more than the button debounce
};

// Opens the dialog and lets it take its baseline.
Step open() { return {Step::Open, 0, 0, 1}; }
Step press(int b) { return {Step::Button, b, 1}; }
Step release(int b) { return {Step::Button, b, 0}; }
Step hat(int degrees) { return {Step::Hat, 0, double(degrees)}; }
Step axis(int a, double x, int polls = 6) { return {Step::Axis, a, x, polls}; }
Step unplug() { return {Step::Unplug}; }

// Enough steady polls at the centre for the resting flag.
constexpr int RestPolls = velarc::InputDevice::RestPolls + 4;

// The label before anything has been captured; after a reset or a clear it reads Refreshed
// instead.
const QString Prompt = QStringLiteral("Press a button on your wheel...");
const QString Refreshed = QStringLiteral("Press a button or hat on your wheel...");
// Follows the captured names for as long as there is at least one.
const QString More = QStringLiteral("  (press more to add)");
// The label uses the true minus sign U+2212, so a plain hyphen in the expected text would not
// match.
const QString Minus = QString(QChar(0x2212));

} // namespace

// Lets a list of steps be a test data column. The macro has to stand at global scope, hence its
// place after the namespace.
Q_DECLARE_METATYPE(Step)

class TstButtonCapture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void scriptedSequences_data();
    void scriptedSequences();
    void heldCodesAreCapturedOnceAndTheAddButtonFollows();
    void resetAndClearTakeWhatIsHeldAsTheNewBaseline();
    void withoutAConnectedDeviceNothingIsCaptured();
    void pollsOnItsOwnTimerBeforeItIsShown();

private:
    void polls(int n);
    void run(const Step &step);
    QString label() const;

    std::unique_ptr<kivotest::ControllerRig> m_rig;
    // Null until an Open step, which is how polls() knows whom to drive. Declared after the rig so
    // that it is also destroyed before it.
    std::unique_ptr<ButtonConfigDialog> m_dialog;
};

void TstButtonCapture::init()
{
    m_rig = std::make_unique<kivotest::ControllerRig>();
    QVERIFY(m_rig->controller().connectWheelBase(0));
}

void TstButtonCapture::cleanup()
{
    // The dialog holds a pointer to the rig's controller, so it goes first.
    m_dialog.reset();
    m_rig.reset();
}

void TstButtonCapture::polls(int n)
{
    for (int i = 0; i < n; ++i) {
        // Once the dialog is open its own slot does the polling, called by name; before that the
        // wheel is polled directly, so a button can already read down when the dialog opens.
        if (m_dialog)
            QMetaObject::invokeMethod(m_dialog.get(), "onPollButtons");
        else
            m_rig->controller().wheelBase()->poll();
    }
}

void TstButtonCapture::run(const Step &step)
{
    auto &v = VirtualGameControllers::instance();
    switch (step.kind) {
    case Step::Open:
        // From here polls() goes through the dialog, so the single poll of open() is the one that
        // takes the baseline.
        m_dialog = std::make_unique<ButtonConfigDialog>(&m_rig->controller());
        break;
    case Step::Button:
        m_rig->setWheelButton(step.index, step.value != 0);
        break;
    case Step::Hat:
        m_rig->setPov(m_rig->wheel, step.index, int(step.value));
        break;
    case Step::Axis:
        m_rig->setAxis(m_rig->wheel, step.index, float(step.value));
        break;
    case Step::Unplug:
        v.removeDevice(m_rig->wheel);
        break;
    case Step::Wait:
        break;
    }
    // The change above is only seen by these polls. With a count of 0 it stays unseen until the
    // next step polls, which puts two changes into one poll.
    polls(step.polls);
}

QString TstButtonCapture::label() const
{
    // Needs an Open step first, since there is no label without a dialog.
    return m_dialog->findChild<QLabel *>(QStringLiteral("captureLabel"))->text();
}

void TstButtonCapture::scriptedSequences_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QList<int>>("captured");
    QTest::addColumn<QString>("text");

    // The six polls of press(3) come before the dialog exists, so button 3 is in the baseline and
    // ten more polls leave it out.
    QTest::newRow("held at open is ignored")
        << QList<Step>{press(3), open(), {Step::Wait, 0, 0, 10}} << QList<int>{} << Prompt;
    QTest::newRow("held at open, released, pressed again")
        << QList<Step>{press(3), open(), release(3), press(3)} << QList<int>{3} << QStringLiteral("Button 3") + More;
    // Codes are listed in the order they were captured, and the second press of 3 adds nothing.
    QTest::newRow("button, hat up, the button again")
        << QList<Step>{open(), press(3), release(3), hat(0), hat(-1), press(3)} << QList<int>{3, 128}
        << QStringLiteral("Button 3  +  Hat 1 Up") + More;
    // Button 9 goes down first but with 0 polls, so the polls of press(2) see both at once and the
    // lower code is listed first.
    QTest::newRow("two buttons in one poll, lower first")
        << QList<Step>{open(), {Step::Button, 9, 1, 0}, press(2)} << QList<int>{2, 9}
        << QStringLiteral("Button 2  +  Button 9") + More;
    QTest::newRow("hat at 0") << QList<Step>{open(), hat(0)} << QList<int>{128} << QStringLiteral("Hat 1 Up") + More;
    // 45 degrees still counts as both directions, giving 128 and 129, while one degree more in the
    // next row leaves only 129.
    QTest::newRow("hat at 45 is up before right")
        << QList<Step>{open(), hat(45)} << QList<int>{128, 129} << QStringLiteral("Hat 1 Up  +  Hat 1 Right") + More;
    QTest::newRow("hat at 46 is right alone")
        << QList<Step>{open(), hat(46)} << QList<int>{129} << QStringLiteral("Hat 1 Right") + More;
    QTest::newRow("hat at 315 is up and left")
        << QList<Step>{open(), hat(315)} << QList<int>{128, 131} << QStringLiteral("Hat 1 Up  +  Hat 1 Left") + More;
    QTest::newRow("hat centred") << QList<Step>{open(), hat(-1)} << QList<int>{} << Prompt;
    // 0 gives 128, 45 adds 129, and 46 and the return to 0 bring only codes already listed.
    QTest::newRow("hat swept 0, 45, 46: no repeats")
        << QList<Step>{open(), hat(0), hat(45), hat(46), hat(0)} << QList<int>{128, 129}
        << QStringLiteral("Hat 1 Up  +  Hat 1 Right") + More;
    // The axis never rests at the centre, so even 0.9 and -0.9 are not taken as a push. This keeps
    // an axis that sits away from its centre out of the capture.
    QTest::newRow("axis pushed before it rests centred")
        << QList<Step>{open(), axis(0, 0.6), axis(0, 0.9), axis(0, -0.9)} << QList<int>{} << Prompt;
    // The axis moves, then stays at 0.0 long enough to count as resting, and only then does 0.6
    // give code 144.
    QTest::newRow("axis half once it rests centred")
        << QList<Step>{open(), axis(0, 0.5, 2), axis(0, 0.0, RestPolls), axis(0, 0.6)} << QList<int>{144}
        << QStringLiteral("Axis 1 +") + More;
    // Each axis has two codes, plus before minus: axis index 4 pushed negative gives 144 + 2 * 4 +
    // 1 = 153. The label counts axes from 1, hence "Axis 5".
    QTest::newRow("negative axis half")
        << QList<Step>{open(), axis(4, 0.5, 2), axis(4, 0.0, RestPolls), axis(4, -0.7)} << QList<int>{153}
        << QStringLiteral("Axis 5 ") + Minus + More;
    // Same rest as above, but 0.45 is not far enough where 0.6 was.
    QTest::newRow("axis short of the half")
        << QList<Step>{open(), axis(0, 0.5, 2), axis(0, 0.0, RestPolls), axis(0, 0.45)} << QList<int>{} << Prompt;
    QTest::newRow("device unplugged after a capture keeps it")
        << QList<Step>{open(), press(3), release(3), unplug(), press(5)} << QList<int>{3}
        << QStringLiteral("Button 3") + More;
}

void TstButtonCapture::scriptedSequences()
{
    QFETCH(QList<Step>, script);
    QFETCH(QList<int>, captured);
    QFETCH(QString, text);

    for (const Step &step : std::as_const(script))
        run(step);
    // Every script has to contain open(), because the checks below use the dialog.
    QVERIFY(m_dialog);
    QCOMPARE(m_dialog->capturedCodes(), captured);
    QCOMPARE(label(), text);
    QCOMPARE(m_dialog->findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled(), !captured.isEmpty());
}

void TstButtonCapture::heldCodesAreCapturedOnceAndTheAddButtonFollows()
{
    run(open());
    auto *add = m_dialog->findChild<QPushButton *>(QStringLiteral("addButton"));
    QVERIFY(!add->isEnabled());
    QCOMPARE(label(), Prompt);

    // Held for many polls, pressed again, pressed with another: once each.
    run(press(7));
    polls(20);
    run(release(7));
    run(press(7));
    run(press(1));
    // Button 7 comes first although 1 is the lower code: scan order only decides within one poll.
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{7, 1}));
    QVERIFY(add->isEnabled());
    QVERIFY(m_dialog->isCodePressed(7));
    QVERIFY(m_dialog->isCodePressed(1));
    // Codes of devices that are not listed never read pressed.
    QVERIFY(!m_dialog->isCodePressed(160 + 7));
    QVERIFY(!m_dialog->isCodePressed(-1));

    run(unplug());
    // Button 7 was never released, so it is the missing device that makes it read as not pressed.
    // The captured list does not depend on the device and stays.
    QVERIFY(!m_dialog->isCodePressed(7));
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{7, 1}));
}

void TstButtonCapture::resetAndClearTakeWhatIsHeldAsTheNewBaseline()
{
    run(open());
    run(press(3));
    run(press(4));
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3, 4}));

    // Button 4 is still down at the reset: it waits for a release.
    run(release(3));
    QMetaObject::invokeMethod(m_dialog.get(), "onResetCapture");
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    QCOMPARE(label(), Refreshed);
    run(press(3));
    // Button 4 was held through all the polls of this press and still is not listed.
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3}));
    run(release(4));
    run(press(4));
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3, 4}));

    QMetaObject::invokeMethod(m_dialog.get(), "onClearCapturedButtons");
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    QVERIFY(!m_dialog->findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
    QCOMPARE(label(), Refreshed);
    // Buttons 3 and 4 are both down since before the clear, so these polls must find nothing new.
    polls(10);
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    run(release(3));
    run(press(3));
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3}));
}

void TstButtonCapture::withoutAConnectedDeviceNothingIsCaptured()
{
    // No controller at all.
    {
        // Polling and asking for a pressed code must cope with a null controller, and the button
        // name must not need one.
        ButtonConfigDialog d(nullptr);
        m_rig->setWheelButton(3, true);
        for (int i = 0; i < 10; ++i)
            QMetaObject::invokeMethod(&d, "onPollButtons");
        QVERIFY(d.capturedCodes().isEmpty());
        QVERIFY(!d.isCodePressed(3));
        QCOMPARE(d.buttonName(3), QStringLiteral("Button 3"));
    }
    // A controller whose wheel base is not connected.
    m_rig->controller().disconnectWheelBase();
    run(open());
    polls(10);
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    // Plugged in while open: the first poll with it connected is the
    // baseline, so the button already down is not captured.
    QVERIFY(m_rig->controller().connectWheelBase(0));
    // Polled directly, since polls() would go to the open dialog. Six polls outlast the debounce,
    // so button 3, down since the first block, already reads pressed when the dialog first polls
    // the connected wheel.
    for (int i = 0; i < 6; ++i)
        m_rig->controller().wheelBase()->poll();
    QVERIFY(m_rig->controller().wheelBase()->button(3));
    polls(10);
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    run(release(3));
    run(press(3));
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3}));
}

void TstButtonCapture::pollsOnItsOwnTimerBeforeItIsShown()
{
    run(open());
    QVERIFY(!m_dialog->isVisible());
    // Set without run(), so no poll is made by hand: only the dialog's timer, turning while
    // QTRY_COMPARE waits, can capture the button.
    m_rig->setWheelButton(6, true);
    QTRY_COMPARE(m_dialog->capturedCodes(), (QList<int>{6}));
}

QTEST_MAIN(TstButtonCapture)
#include "tst_buttoncapture.moc"
