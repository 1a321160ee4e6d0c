// The setup guide on its own: the Next gate, the tick's texts and bars, the
// lists and the connect actions with their boxes.

#include "app/onboardingwizard.h"
#include "core/serialportlister.h"
#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "platform/virtualgamecontrollers.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"
#include "sim/modalanswer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using velarc::OnboardingWizard;

namespace {

// The tests compare whole style sheet strings, so this text and the next must match the guide's
// own character for character; a colour or size changed there has to be changed here too.
const QString ConnectedStyle = QStringLiteral("color: #0D8A57; font-size: 9pt;");
const QString HintStyle = QStringLiteral("color: #5B6675; font-size: 9pt;");

// What to connect before Next is looked at.
enum Setup { Nothing = 0, PowerTicked = 1, Transmitter = 2, WheelBase = 4, Pedals = 8, Shifter = 16 };

// Puts the rig and the guide in the state given by the Setup bits, returning false at the first
// connection that fails so the caller's QVERIFY stops there. With 12, that is WheelBase | Pedals,
// it runs connectWheelBase(0) and connectPedals(1) and leaves the rest alone. The connections go
// straight to the controller, not through the guide's buttons, so a caller runs onTick() before it
// reads the guide.
bool apply(ControllerRig &rig, OnboardingWizard &w, int setup)
{
    velarc::VelarcController &c = rig.controller();
    if (setup & PowerTicked)
        w.powerCheck()->setChecked(true);
    // The bit is tested first, so an unset bit skips the connect call and cannot count as a
    // failure.
    if ((setup & Transmitter) && !c.connectTransmitter(rig.transmitter().slavePath(), 115200))
        return false;
    // The numbers 0, 1 and 2 here and below are places in the rig's device list: wheel, pedals,
    // shifter.
    if ((setup & WheelBase) && !c.connectWheelBase(0))
        return false;
    if ((setup & Pedals) && !c.connectPedals(1))
        return false;
    if ((setup & Shifter) && !c.connectShifter(2))
        return false;
    return true;
}

} // namespace

// Tests that need a controller build a rig of their own, so no connection carries over from one to
// the next. The rig is declared before the guide and therefore destroyed after it, which keeps the
// controller alive for as long as the guide points to it.
class TestOnboardingWizard : public QObject
{
    Q_OBJECT
private slots:
    // Looks at a guide that has not been shown: the state checked here must come from construction
    // and from asking for the pages.
    void opensOnTheFirstPage()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        QCOMPARE(w.windowTitle(), QStringLiteral("Velarc setup guide"));
        QVERIFY(w.isModal());
        // Asking for pages() has the guide build the pages still outstanding, so the widgets
        // looked up below exist without a turn of the event loop.
        QCOMPARE(w.pages()->count(), OnboardingWizard::PageCount);
        QCOMPARE(w.currentIndex(), 0);
        QCOMPARE(w.stepLabel()->text(), QStringLiteral("Step 1 of 7"));
        QVERIFY(!w.backButton()->isEnabled());
        QVERIFY(w.nextButton()->isEnabled());
        QCOMPARE(w.nextButton()->text(), QStringLiteral("Next"));
        // isHidden() rather than isVisible(): children of a dialog that was never shown are not
        // visible, whatever their own setting.
        QVERIFY(!w.skipButton()->isHidden());
        QCOMPARE(w.tickTimer()->interval(), OnboardingWizard::TickIntervalMs);
        QVERIFY(w.tickTimer()->isActive());
        // In page order. The loop below indexes this array up to PageCount, so a new page needs
        // its title added here.
        const char *const titles[] = {"Before we start", "Power on your transmitter", "Connect to your transmitter",
                                      "Connect your wheel and pedals", "Map your controls", "Check your inputs",
                                      "You're set"};
        for (int i = 0; i < OnboardingWizard::PageCount; ++i) {
            // The pages share one object name for their titles, so the search starts at the page
            // and not at the dialog, where it would find just one of them.
            auto *title = w.pages()->widget(i)->findChild<QLabel *>(QStringLiteral("guidePageTitle"));
            QVERIFY(title);
            QCOMPARE(title->text(), QString::fromUtf8(titles[i]));
        }
    }

    // Only the page being left is checked; Next moves one page on or not at all.
    void nextIsGatedByThePageBeingLeft_data()
    {
        // The index is the page to leave, the setup a mask of Setup bits for apply(), and enabled
        // whether Next should let the user through.
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("setup");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("welcome") << 0 << int(Nothing) << true;
        QTest::newRow("power unticked") << 1 << int(Nothing) << false;
        QTest::newRow("power ticked") << 1 << int(PowerTicked) << true;
        // Everything but the transmitter is ready, which shows that no other connection can stand
        // in for it.
        QTest::newRow("transmitter closed") << 2 << int(PowerTicked | WheelBase | Pedals) << false;
        // The power box stays unticked here: a condition of an earlier page is not asked again.
        QTest::newRow("transmitter open") << 2 << int(Transmitter) << true;
        QTest::newRow("no devices") << 3 << int(Transmitter) << false;
        // Pedals and a shifter are still not enough without the wheel base. The rows below show
        // that the wheel base and the pedals are both needed and that the shifter is optional.
        QTest::newRow("pedals alone") << 3 << int(Pedals | Shifter) << false;
        QTest::newRow("wheel base alone") << 3 << int(WheelBase) << false;
        QTest::newRow("wheel base and pedals") << 3 << int(WheelBase | Pedals) << true;
        QTest::newRow("all three") << 3 << int(WheelBase | Pedals | Shifter) << true;
        // Nothing is connected in this row and the next, so these two pages ask for no device even
        // though they come after the connect pages.
        QTest::newRow("map controls") << 4 << int(Nothing) << true;
        QTest::newRow("check inputs") << 5 << int(Nothing) << true;
    }
    // Jumps straight to the page, tries to leave it and checks both the page and the step text.
    // The row "map controls" goes from 4 to 5 and reads "Step 6 of 7"; "no devices" stays on 3 and
    // reads "Step 4 of 7".
    void nextIsGatedByThePageBeingLeft()
    {
        QFETCH(int, index);
        QFETCH(int, setup);
        QFETCH(bool, enabled);
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        QVERIFY(apply(rig, w, setup));
        w.pages()->setCurrentIndex(index);
        // The page was set and the devices connected without the guide's own slots, so a tick is
        // run by hand before the button is read.
        w.onTick();
        QCOMPARE(w.nextButton()->isEnabled(), enabled);
        // click() does nothing on a disabled button, so in the closed rows this alone would not
        // reach the slot.
        w.nextButton()->click();
        if (!enabled)
            w.onNext(); // the slot holds the gate as well as the button
        QCOMPARE(w.currentIndex(), enabled ? index + 1 : index);
        QCOMPARE(w.stepLabel()->text(), QStringLiteral("Step %1 of 7").arg(w.currentIndex() + 1));
    }

    // No tick is run between the steps, and the event loop gets no turn to fire the timer, so the
    // button has to follow the box by itself in both directions.
    void thePowerBoxGatesBothWays()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        w.onNext();
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::PowerPage));
        QVERIFY(!w.nextButton()->isEnabled());
        w.powerCheck()->setChecked(true);
        QVERIFY(w.nextButton()->isEnabled());
        w.powerCheck()->setChecked(false);
        QVERIFY(!w.nextButton()->isEnabled());
    }

    // Opened by another part of the program, the port lets Next through on
    // the next tick; a device lost later sends nobody back.
    void nextFollowsTheLiveStateWithinATick()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        w.pages()->setCurrentIndex(OnboardingWizard::TransmitterPage);
        w.onTick();
        QVERIFY(!w.nextButton()->isEnabled());
        QVERIFY(rig.controller().connectTransmitter(rig.transmitter().slavePath(), 115200));
        // This wait runs the event loop, so the guide's own timer does the work instead of a
        // direct onTick(). Four intervals leave room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(w.nextButton()->isEnabled(), 4 * OnboardingWizard::TickIntervalMs);
        w.onNext();
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::ConnectControlsPage));
        // The port is closed after its page has been passed. The tick that follows must leave the
        // user on the later page.
        rig.controller().disconnectTransmitter();
        w.onTick();
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::ConnectControlsPage));
    }

    void backNeedsNothing()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        // On the first page Back has nowhere to go and must leave the index at 0.
        w.onBack();
        QCOMPARE(w.currentIndex(), 0);
        // Nothing is connected, so Next would be closed here; Back must work all the same and
        // lands on page 2, shown as "Step 3 of 7".
        w.pages()->setCurrentIndex(OnboardingWizard::ConnectControlsPage);
        w.onTick();
        QVERIFY(w.backButton()->isEnabled());
        w.backButton()->click();
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::TransmitterPage));
        QCOMPARE(w.stepLabel()->text(), QStringLiteral("Step 3 of 7"));
    }

    void theLastPageAsksForTheStartOnceAndCloses()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        QSignalSpy start(&w, &OnboardingWizard::requestStartTransmission);
        QSignalSpy axes(&w, &OnboardingWizard::requestOpenAxisConfig);
        bool openWhenAsked = false;
        // Visibility is recorded inside the handler because the dialog is already closed when
        // click() returns. This pins the order: the request goes out first, then the dialog
        // closes.
        connect(&w, &OnboardingWizard::requestStartTransmission, this, [&] { openWhenAsked = w.isVisible(); });
        w.show();
        w.pages()->setCurrentIndex(OnboardingWizard::CheckInputsPage);
        w.onTick();
        w.onNext();
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::DonePage));
        QCOMPARE(w.nextButton()->text(), QStringLiteral("Start Transmission"));
        QVERIFY(w.nextButton()->isEnabled());
        QVERIFY(w.skipButton()->isHidden());
        // Arriving on the last page must not ask for the start; that takes a further press of the
        // same button.
        QCOMPARE(start.count(), 0);
        w.nextButton()->click();
        QCOMPARE(start.count(), 1);
        QVERIFY(openWhenAsked);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
        QCOMPARE(axes.count(), 0);
    }

    void skipAndEscapeReject()
    {
        ControllerRig rig;
        // Each way out gets a new guide, since a closed dialog would carry its result and hidden
        // state into the second pass.
        for (bool escape : {false, true}) {
            OnboardingWizard w(&rig.controller());
            QSignalSpy start(&w, &OnboardingWizard::requestStartTransmission);
            w.show();
            w.pages()->setCurrentIndex(OnboardingWizard::PowerPage);
            if (escape)
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                w.skipButton()->click();
            QCOMPARE(w.result(), int(QDialog::Rejected));
            QVERIFY(!w.isVisible());
            // Both ways out leave quietly: rejecting the guide must not start the transmission.
            QCOMPARE(start.count(), 0);
        }
    }

    void customizeAsksForTheAxisDialogAndStays()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        QSignalSpy axes(&w, &OnboardingWizard::requestOpenAxisConfig);
        w.show();
        w.pages()->setCurrentIndex(OnboardingWizard::MapControlsPage);
        // The request is only a signal. The guide neither closes nor changes page, so the user
        // comes back to where they were.
        w.customizeButton()->click();
        QCOMPARE(axes.count(), 1);
        QVERIFY(w.isVisible());
        QCOMPARE(w.currentIndex(), int(OnboardingWizard::MapControlsPage));
    }

    // With a null controller the gate is shut on every page, even those that otherwise ask for
    // nothing, and the slots must cope with the null pointer.
    void withoutAControllerOnlySkipLeaves()
    {
        OnboardingWizard w(nullptr);
        for (int i = 0; i < OnboardingWizard::PageCount; ++i) {
            w.pages()->setCurrentIndex(i);
            w.onTick();
            w.onNext();
            // The page number goes into the failure message, as the loop would otherwise hide
            // which page failed.
            QVERIFY2(!w.nextButton()->isEnabled(), qPrintable(QString::number(i)));
            QCOMPARE(w.currentIndex(), i);
        }
        QCOMPARE(w.transmitterStatus()->text(), QStringLiteral("Not connected."));
        // Empty, not "Current preset: defaults": that text is for a controller without a wheel
        // base.
        QCOMPARE(w.presetLabel()->text(), QString());
        // These calls must return without using the controller. The port list then stays at zero
        // entries, without even the placeholder that a refresh with a controller leaves when no
        // port is found.
        w.onConnectTransmitterClicked();
        w.onConnectWheelClicked();
        w.onRefreshPorts();
        w.onRefreshDevices();
        QCOMPARE(w.portCombo()->count(), 0);
        w.onSkip();
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    // ---- the tick ----

    void theTickShowsTheConnections()
    {
        ControllerRig rig;
        OnboardingWizard w(&rig.controller());
        w.onTick();
        QCOMPARE(w.transmitterStatus()->text(), QStringLiteral("Not connected."));
        QCOMPARE(w.transmitterStatus()->styleSheet(), HintStyle);
        QCOMPARE(w.transmitterButton()->text(), QStringLiteral("Connect"));
        // The roles count 0, 1, 2 as Wheel, Pedals, Shifter.
        for (int role = 0; role < 3; ++role) {
            QCOMPARE(w.deviceStatus(role)->text(), QStringLiteral("Not connected."));
            QCOMPARE(w.deviceStatus(role)->styleSheet(), HintStyle);
            QCOMPARE(w.deviceButton(role)->text(), QStringLiteral("Connect"));
        }
        QCOMPARE(w.presetLabel()->text(), QStringLiteral("Current preset: defaults"));

        // The shifter is left out on purpose, so that the checks below can tell a role that
        // changed from one that must not.
        QVERIFY(apply(rig, w, Transmitter | WheelBase | Pedals));
        w.onTick();
        QCOMPARE(w.transmitterStatus()->text(),
                 QStringLiteral("Connected on %1.").arg(rig.controller().serialPortName()));
        // Without this, an empty port name would make the comparison above pass on a text that
        // names no port.
        QVERIFY(!rig.controller().serialPortName().isEmpty());
        QCOMPARE(w.transmitterStatus()->styleSheet(), ConnectedStyle);
        QCOMPARE(w.transmitterButton()->text(), QStringLiteral("Disconnect"));
        QCOMPARE(w.deviceStatus(OnboardingWizard::Wheel)->text(),
                 QStringLiteral("Connected — %1").arg(ControllerRig::WheelName));
        QCOMPARE(w.deviceStatus(OnboardingWizard::Pedals)->text(),
                 QStringLiteral("Connected — %1").arg(ControllerRig::PedalsName));
        QCOMPARE(w.deviceStatus(OnboardingWizard::Pedals)->styleSheet(), ConnectedStyle);
        QCOMPARE(w.deviceButton(OnboardingWizard::Wheel)->text(), QStringLiteral("Disconnect"));
        QCOMPARE(w.deviceStatus(OnboardingWizard::Shifter)->text(), QStringLiteral("Not connected."));
        QCOMPARE(w.deviceButton(OnboardingWizard::Shifter)->text(), QStringLiteral("Connect"));
        // The preset name is read from the wheel base's axis mapping, so it is available only
        // while a wheel base is connected.
        const QString preset = rig.controller().wheelBase()->axisMapping().presetName;
        QVERIFY(!preset.isEmpty());
        QCOMPARE(w.presetLabel()->text(), QStringLiteral("Current preset: %1").arg(preset));

        // Losing the wheel base must bring back the text for defaults and the hint style, not
        // leave the last preset standing.
        rig.controller().disconnectWheelBase();
        w.onTick();
        QCOMPARE(w.presetLabel()->text(), QStringLiteral("Current preset: defaults"));
        QCOMPARE(w.deviceStatus(OnboardingWizard::Wheel)->styleSheet(), HintStyle);
    }

    // Both conversions multiply by 1000, cut off the fraction and limit the result: steering to
    // -1000..1000, a pedal to 0..1000. A pedal's negative half is not rescaled but becomes 0, so
    // -0.2 gives -200 for steering and 0 for a pedal.
    void barValues_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("steering");
        QTest::addColumn<int>("pedal");
        QTest::newRow("half") << 0.5f << 500 << 500;
        QTest::newRow("pedal below the middle") << -0.2f << -200 << 0;
        QTest::newRow("three quarters") << 0.75f << 750 << 750;
        QTest::newRow("released") << -1.0f << -1000 << 0;
        QTest::newRow("beyond") << 1.7f << 1000 << 1000;
        QTest::newRow("below") << -3.0f << -1000 << 0;
        // 0.4999 times 1000 is 499.9, where rounding would give 500. The negative row separates
        // cutting toward zero, -499, from rounding down, -500.
        QTest::newRow("truncated") << 0.4999f << 499 << 499;
        QTest::newRow("truncated toward zero") << -0.4999f << -499 << 0;
        // Converting NaN to int is undefined in C++, and NaN fails ordinary range comparisons, so
        // it needs a defined answer of its own: 0 on both bars.
        QTest::newRow("no number") << std::numeric_limits<float>::quiet_NaN() << 0 << 0;
    }
    void barValues()
    {
        QFETCH(float, value);
        QFETCH(int, steering);
        QFETCH(int, pedal);
        // Both functions are static, so this test needs neither a guide nor a rig.
        QCOMPARE(OnboardingWizard::steeringBarValue(value), steering);
        QCOMPARE(OnboardingWizard::pedalBarValue(value), pedal);
    }

    void theBarsFollowTheController()
    {
        ControllerRig rig;
        QVERIFY(rig.connectAll());
        OnboardingWizard w(&rig.controller());
        // Steering has a centre and reaches both ways from it; the pedal bars start at 0.
        QCOMPARE(w.inputBar(OnboardingWizard::SteeringBar)->minimum(), -1000);
        QCOMPARE(w.inputBar(OnboardingWizard::ThrottleBar)->minimum(), 0);
        QCOMPARE(w.inputBar(OnboardingWizard::ClutchBar)->maximum(), 1000);
        rig.setSteering(0.5f);
        rig.setThrottle(0.9f);
        // The values take time to travel from the rig to the controller. The thresholds lie below
        // the 0.5 and 0.9 that were set, so the exact value on arrival is left open.
        QTRY_VERIFY(rig.controller().steering() > 0.3f && rig.controller().throttle() > 0.5f);
        w.onTick();
        // Since that value is open, the bar is compared with the conversion of what the controller
        // reports now, not with a fixed 500.
        QCOMPARE(w.inputBar(OnboardingWizard::SteeringBar)->value(),
                 OnboardingWizard::steeringBarValue(rig.controller().steering()));
        QVERIFY(w.inputBar(OnboardingWizard::SteeringBar)->value() > 300);
        QCOMPARE(w.inputBar(OnboardingWizard::ThrottleBar)->value(),
                 OnboardingWizard::pedalBarValue(rig.controller().throttle()));
        QVERIFY(w.inputBar(OnboardingWizard::ThrottleBar)->value() > 500);
    }

    // ---- lists ----

    void thePortListKeepsTheSelection()
    {
        ControllerRig rig;
        // Both ports are listed before the guide exists, so its first filling of the combo already
        // finds them.
        kivotest::ListedPort first(QStringLiteral("/dev/ttyGuideA"), QStringLiteral("ORN Transmitter"));
        kivotest::ListedPort second(QStringLiteral("/dev/ttyGuideB"), QString());
        OnboardingWizard w(&rig.controller());
        QComboBox *combo = w.portCombo();
        // Looked up by path and not by position, because the machine's own ports can be in the
        // list as well.
        const int a = combo->findData(QStringLiteral("/dev/ttyGuideA"));
        const int b = combo->findData(QStringLiteral("/dev/ttyGuideB"));
        QVERIFY(a >= 0 && b >= 0);
        QCOMPARE(combo->itemText(a), QStringLiteral("/dev/ttyGuideA — ORN Transmitter"));
        // A port without a description shows its path alone, with no dash after it.
        QCOMPARE(combo->itemText(b), QStringLiteral("/dev/ttyGuideB"));
        QVERIFY(combo->isEnabled());
        combo->setCurrentIndex(b);
        // A refresh fills the list anew and must select the same path again.
        w.onRefreshPorts();
        QCOMPARE(combo->currentData().toString(), QStringLiteral("/dev/ttyGuideB"));
    }

    void emptyListsLeaveADisabledPlaceholder()
    {
        // With false the rig offers no input devices, which gives the device lists nothing to
        // show.
        ControllerRig rig(false);
        OnboardingWizard w(&rig.controller());
        for (int role = 0; role < 3; ++role) {
            QComboBox *combo = w.deviceCombo(role);
            QCOMPARE(combo->count(), 1);
            QCOMPARE(combo->itemText(0), QStringLiteral("(no input devices found)"));
            // The placeholder carries -1, which is no device index, so a connect slot can tell it
            // from a real choice.
            QCOMPARE(combo->itemData(0).toInt(), -1);
            QVERIFY(!combo->isEnabled());
        }
        // Stands ready to click OK should a box open, so that an unexpected one shows up in the
        // count at the end instead of blocking the test.
        ModalAnswer none(ModalAnswer::click(QMessageBox::Ok));
        // Connecting with just the placeholder selected must do nothing, and without a message.
        w.onConnectWheelClicked();
        w.onConnectPedalsClicked();
        QVERIFY(!rig.controller().isWheelBaseConnected());

        // A machine without serial ports.
        velarc::SerialPortLister::setSystemPortsListed(false);
        w.onRefreshPorts();
        // The switch is static and would outlast this test, so it is set back before the next
        // check, which returns from the function if it fails.
        velarc::SerialPortLister::setSystemPortsListed(true);
        QCOMPARE(w.portCombo()->count(), 1);
        QCOMPARE(w.portCombo()->itemText(0), QStringLiteral("(no USB ports found)"));
        QCOMPARE(w.portCombo()->itemData(0).toString(), QString());
        QVERIFY(!w.portCombo()->isEnabled());
        w.onConnectTransmitterClicked();
        QVERIFY(!rig.controller().isSerialConnected());
        QCOMPARE(none.seen().count, 0);

        // Ports again: the combo comes back to life.
        kivotest::ListedPort listed(rig.transmitter().slavePath());
        // One listed port is enough for the refresh to replace the placeholder and enable the
        // combo again.
        w.onRefreshPorts();
        QVERIFY(w.portCombo()->isEnabled());
        QVERIFY(w.portCombo()->findData(rig.transmitter().slavePath()) >= 0);
    }

    void theDeviceListsSelectWhatIsConnected()
    {
        ControllerRig rig;
        // A second wheel of the same product, listed after the shifter.
        velarc::platform::VirtualDeviceSpec twin;
        // The same name as the rig's own wheel makes the two impossible to tell apart by name; the
        // twin becomes device 3.
        twin.instanceName = ControllerRig::WheelName;
        velarc::platform::VirtualGameControllers::instance().addDevice(twin);
        OnboardingWizard w(&rig.controller());
        QComboBox *wheel = w.deviceCombo(OnboardingWizard::Wheel);
        // Wheel, pedals, shifter and the twin. The lists are not sorted by role, so each role
        // offers all four devices.
        QCOMPARE(wheel->count(), 4);
        QCOMPARE(wheel->itemText(0), ControllerRig::WheelName);
        QCOMPARE(wheel->itemText(1), ControllerRig::PedalsName);
        QCOMPARE(wheel->itemData(2).toInt(), 2);
        QCOMPARE(w.deviceCombo(OnboardingWizard::Shifter)->count(), 4);
        QCOMPARE(w.deviceCombo(OnboardingWizard::Pedals)->currentIndex(), 0);

        // The twin is connected, not the first wheel. The guide finds the connected device by
        // product name, so after the refresh the wheel list shows 0 and not 3.
        QVERIFY(rig.controller().connectWheelBase(3));
        QVERIFY(rig.controller().connectPedals(1));
        // Moved to the shifter's entry first, so the refresh has to change the selection and
        // cannot pass by leaving it alone.
        wheel->setCurrentIndex(2);
        w.onRefreshDevices();
        // The first of the two with that product name.
        QCOMPARE(wheel->currentIndex(), 0);
        QCOMPARE(w.deviceCombo(OnboardingWizard::Pedals)->currentIndex(), 1);
        // Not connected: the first item, the earlier choice not kept.
        QCOMPARE(w.deviceCombo(OnboardingWizard::Shifter)->currentIndex(), 0);
    }

    // ---- connect actions ----

    void theTransmitterConnectsAndDisconnects()
    {
        // One button does both jobs: it connects while the port is closed and disconnects while it
        // is open, and neither step may raise a box.
        ControllerRig rig;
        kivotest::ListedPort listed(rig.transmitter().slavePath(), QStringLiteral("ORN Transmitter"));
        OnboardingWizard w(&rig.controller());
        w.portCombo()->setCurrentIndex(w.portCombo()->findData(rig.transmitter().slavePath()));
        ModalAnswer none(ModalAnswer::click(QMessageBox::Ok));
        w.transmitterButton()->click();
        QVERIFY(rig.controller().isSerialConnected());
        // The texts wait for the tick.
        QCOMPARE(w.transmitterButton()->text(), QStringLiteral("Connect"));
        w.onTick();
        QCOMPARE(w.transmitterButton()->text(), QStringLiteral("Disconnect"));
        w.transmitterButton()->click();
        QVERIFY(!rig.controller().isSerialConnected());
        QCOMPARE(none.seen().count, 0);
    }

    void aPortThatWillNotOpenIsReported()
    {
        ControllerRig rig;
        // A path inside the rig's own directory with nothing behind it, so opening it fails on any
        // machine.
        const QString missing = rig.environment().path() + QStringLiteral("/no-such-port");
        // The missing port is listed all the same, because the guide takes its path from the
        // combo's selection.
        kivotest::ListedPort listed(missing, QStringLiteral("Gone"));
        OnboardingWizard w(&rig.controller());
        w.portCombo()->setCurrentIndex(w.portCombo()->findData(missing));
        // Set up before the call, since a modal box holds the slot until somebody answers it.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        w.onConnectTransmitterClicked();
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Couldn't connect"));
        QCOMPARE(answer.seen().text,
                 QStringLiteral("Couldn't open %1. Check that the transmitter is plugged in and on.").arg(missing));
        QCOMPARE(answer.seen().icon, QMessageBox::Warning);
        QCOMPARE(answer.seen().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(w.currentIndex(), 0);
    }

    void theDeviceButtonsConnectAndDisconnect_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("pick");
        // The pick is the combo entry of the device that suits the role: the wheel is 0, the
        // pedals 1, the shifter 2.
        QTest::newRow("wheel") << int(OnboardingWizard::Wheel) << 0;
        QTest::newRow("pedals") << int(OnboardingWizard::Pedals) << 1;
        QTest::newRow("shifter") << int(OnboardingWizard::Shifter) << 2;
    }
    void theDeviceButtonsConnectAndDisconnect()
    {
        QFETCH(int, role);
        QFETCH(int, pick);
        ControllerRig rig;
        velarc::VelarcController &c = rig.controller();
        // Indexed by role, so the order must stay Wheel, Pedals, Shifter. std::function gives the
        // three lambdas, each of a different type, one type to share.
        const std::function<bool()> connected[] = {[&] { return c.isWheelBaseConnected(); },
                                                   [&] { return c.isPedalsConnected(); },
                                                   [&] { return c.isShifterConnected(); }};
        OnboardingWizard w(&c);
        w.deviceCombo(role)->setCurrentIndex(pick);
        ModalAnswer none(ModalAnswer::click(QMessageBox::Ok));
        w.deviceButton(role)->click();
        QVERIFY(connected[role]());
        // The other two roles must stay unconnected, which catches a button wired to the wrong
        // role.
        for (int other = 0; other < 3; ++other) {
            if (other != role)
                QVERIFY(!connected[other]());
        }
        w.onTick();
        QCOMPARE(w.deviceButton(role)->text(), QStringLiteral("Disconnect"));
        // The second click on the same button must release the device again.
        w.deviceButton(role)->click();
        QVERIFY(!connected[role]());
        QCOMPARE(none.seen().count, 0);
    }

    void aDeviceThatWillNotOpenIsReported_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("text");
        QTest::newRow("wheel") << int(OnboardingWizard::Wheel)
                               << QStringLiteral("Couldn't open the selected wheel. Try refreshing or picking a "
                                                 "different device.");
        QTest::newRow("pedals") << int(OnboardingWizard::Pedals) << QStringLiteral("Couldn't open the selected pedals.");
        QTest::newRow("shifter") << int(OnboardingWizard::Shifter)
                                 << QStringLiteral("Couldn't open the selected shifter.");
    }
    void aDeviceThatWillNotOpenIsReported()
    {
        QFETCH(int, role);
        QFETCH(QString, text);
        ControllerRig rig;
        // Only the first device is made to fail. The test picks entry 0 for whichever role it
        // runs, so this one setting covers all three rows.
        velarc::platform::VirtualGameControllers::instance().setCreateDeviceResult(rig.wheel,
                                                                                  velarc::platform::result::Fail);
        OnboardingWizard w(&rig.controller());
        w.deviceCombo(role)->setCurrentIndex(0);
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        w.deviceButton(role)->click();
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Couldn't connect"));
        QCOMPARE(answer.seen().text, text);
        QCOMPARE(answer.seen().icon, QMessageBox::Warning);
        // After a failed attempt the tick must still report the role as not connected.
        w.onTick();
        QCOMPARE(w.deviceStatus(role)->text(), QStringLiteral("Not connected."));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its generated moc code has to be included at
// the end, after the class is defined.
QTEST_MAIN(TestOnboardingWizard)
#include "tst_onboardingwizard.moc"
