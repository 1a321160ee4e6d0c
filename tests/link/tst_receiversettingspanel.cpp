/*
 * Works the receiver settings panel as a user would, then checks what it shows, what the manager
 * records and what reaches a simulated receiver. Helpers find the controls by their words, and a
 * Bench holds the controller, the simulated receiver and shortcuts to manager and profile. A test
 * first puts the profile or the USB connection in the state it needs, then builds the panel,
 * clicks or types, and waits for the commands to arrive. The stored setting ui/receiverAdvanced
 * outlives a panel and a test, so tests that depend on it set or remove it around their work.
 */
#include "core/profile.h"
#include "kivoui/gallerychecks.h"
#include "core/velarccontroller.h"
#include "kivoui/toggle.h"
#include "link/receiverconfigmanager.h"
#include "link/ui/receiversettingspanel.h"
#include "profiles/profilemanager.h"
#include "sim/controllerrig.h"
#include "sim/listedport.h"
#include "sim/modalanswer.h"
#include "sim/simreceiverconsole.h"
#include "sim/widgetdescription.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

using kivotest::ControllerRig;
using kivotest::ModalAnswer;
using kivotest::SimReceiverConsole;
using velarc::ReceiverConfigManager;
using velarc::ReceiverSettingsPanel;

namespace {

// The first toggle with exactly this accessible name, or nullptr. Tests use the nullptr to see
// that a card is not built yet.
kivo::Toggle *toggle(QWidget &w, const QString &title)
{
    for (auto *t : w.findChildren<kivo::Toggle *>()) {
        if (t->accessibleName() == title)
            return t;
    }
    return nullptr;
}

// Looks by accessible name like toggle(), so a name changed in the panel must be changed in the
// tests too.
QComboBox *combo(QWidget &w, const QString &label)
{
    for (auto *c : w.findChildren<QComboBox *>()) {
        if (c->accessibleName() == label)
            return c;
    }
    return nullptr;
}

// Compares the text the button has now. One that changes its text, such as "Show" to "Hide", is
// found only under the current one.
QPushButton *button(QWidget &w, const QString &text)
{
    for (auto *b : w.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

bool hasLabel(QWidget &w, const QString &text)
{
    for (auto *l : w.findChildren<QLabel *>()) {
        // isHidden() and not isVisible(): in a panel that was never shown no label is visible, but
        // only those switched off count as hidden.
        if (l->text() == text && !l->isHidden())
            return true;
    }
    return false;
}

QString consoleText(QWidget &w)
{
    // Returns within the first pass, so it reads the first plain text edit only. While the panel
    // has none, the text is empty.
    for (auto *e : w.findChildren<QPlainTextEdit *>())
        return e->toPlainText();
    return {};
}

void type(QWidget &w, const QString &text)
{
    // Takes the last line edit among the panel's children. A line edit added behind the console's
    // input would get the text instead.
    auto *input = w.findChildren<QLineEdit *>().last();
    input->setEnabled(true); // the line is USB-only; the checks behind Enter are what is tested
    // setText() keeps line breaks and control characters in the text, as a pasted line would bring
    // them.
    input->setText(text);
    QTest::keyClick(input, Qt::Key_Return);
}

ReceiverConfigManager::Timing fastTiming()
{
    // Fields not set here keep the manager's defaults.
    ReceiverConfigManager::Timing t;
    t.pumpMs = 5;
    t.replyMs = 400;
    t.queryDelayMs = 5;
    t.usbGyroDoneMs = 50;
    t.typeQueryDelayMs = 80;
    t.mountingMs = 300;
    t.modeMs = 600;
    return t;
}

struct Bench
{
    // The members are set up from top to bottom, and c and m both come out of rig, so rig must
    // stay first. Panels hold a pointer to the controller, so tests declare them after the Bench
    // and they are destroyed before it.
    ControllerRig rig{false};
    std::unique_ptr<SimReceiverConsole> rx = std::make_unique<SimReceiverConsole>();
    velarc::VelarcController &c = rig.controller();
    ReceiverConfigManager *m = c.receiverConfigManager();

    Bench() { m->setTiming(fastTiming()); }
    velarc::Profile *profile() { return c.profileManager()->activeProfileMutable(); }
    bool connectUsb()
    {
        if (!c.connectReceiver(rx->portPath(), 115200))
            return false;
        m->refresh();
        // Waits with the event loop running, up to five seconds. Ready alone is not enough: a
        // query still in progress would mix its lines with those a test looks for.
        return QTest::qWaitFor([this] { return m->isReady() && !m->isBusy(); }, 5000);
    }
};

} // namespace

class TstReceiverSettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    // Without a connection the receiver is not ready, so only the kind of
    // receiver the profile remembers gates the controls.
    void gatesByReceiverKind_data()
    {
        // The osd column also covers the top speed; the gps column also covers Motion, GPS frame
        // and the G-force rate. A remembered "rc_car" is enough for the first group, while the
        // second needs the imu flag as well.
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<bool>("imu");
        QTest::addColumn<bool>("osd");
        QTest::addColumn<bool>("gps");
        QTest::addColumn<bool>("hintShown");
        QTest::addColumn<QString>("hint");
        QTest::newRow("unknown") << "heli" << false << false << false << true
                                 << "These are ORN receiver V4 features. They unlock once the car sends its attitude "
                                    "telemetry (start transmission) or the receiver is connected.";
        QTest::newRow("older") << "rc_car" << false << true << false << true
                               << "Older ORN receiver: it has the OSD (on its CH12 header, firmware 1.9.0 or later) "
                                  "and the HUD speed. The other features need a ORN receiver V4; they unlock once the "
                                  "car sends its V4 telemetry.";
        QTest::newRow("V4") << "rc_car" << true << true << true << false << QString();
    }
    void gatesByReceiverKind()
    {
        QFETCH(QString, vehicle);
        QFETCH(bool, imu);
        QFETCH(bool, osd);
        QFETCH(bool, gps);
        QFETCH(bool, hintShown);
        QFETCH(QString, hint);
        Bench b;
        // Plain assignments to the profile send no signal, so they have to come before the panel
        // is built.
        b.profile()->vehicleType = vehicle;
        b.profile()->receiverCaps.imu = imu;
        ReceiverSettingsPanel p(&b.c);
        QCOMPARE(toggle(p, QStringLiteral("Enable OSD"))->isEnabled(), osd);
        QCOMPARE(combo(p, QStringLiteral("Top speed"))->isEnabled(), osd);
        QCOMPARE(toggle(p, QStringLiteral("GPS"))->isEnabled(), gps);
        QCOMPARE(toggle(p, QStringLiteral("Motion"))->isEnabled(), gps);
        QCOMPARE(toggle(p, QStringLiteral("GPS frame"))->isEnabled(), gps);
        QCOMPARE(combo(p, QStringLiteral("G-force rate"))->isEnabled(), gps);
        // Not ready: this one waits for the receiver's own word.
        QVERIFY(!toggle(p, QStringLiteral("G-forces on radio screens"))->isEnabled());
        QVERIFY(!button(p, QStringLiteral("Calibrate gyro"))->isEnabled());
        QVERIFY(!button(p, QStringLiteral("Set mounting by hand…"))->isEnabled());
        QCOMPARE(hasLabel(p, hint), hintShown);
        // The manager's hint can be empty; the panel then shows a text of its own in the same
        // place.
        QVERIFY(hasLabel(p, b.m->modeChangeHint().isEmpty() ? QStringLiteral("Mode not read yet.") : b.m->modeChangeHint()));
        QVERIFY(!button(p, QStringLiteral("Car"))->isEnabled());
        // Connect is the highlighted button as long as there is no connection; v4OverUsb() checks
        // that Disconnect is not.
        QCOMPARE(button(p, QStringLiteral("Connect"))->property("primary").toBool(), true);
    }

    void consoleInputIsChecked()
    {
        Bench b;
        ReceiverSettingsPanel p(&b.c);
        // A line of spaces is dropped without any message.
        type(p, QStringLiteral("   "));
        QVERIFY(consoleText(p).isEmpty());
        // The word is caught in either case, and before the connection is looked at: the Bench is
        // not connected, yet the message is about DFU.
        type(p, QStringLiteral("dfu"));
        type(p, QStringLiteral("DFU"));
        type(p, QStringLiteral("GPS"));
        QCOMPARE(consoleText(p), QStringLiteral("! DFU is not available here — use Firmware → Update receiver\n"
                                                "! DFU is not available here — use Firmware → Update receiver\n"
                                                "! Connect the receiver first"));
    }

    // A pasted line the manager refuses while the receiver is on USB says
    // why; it is not told to connect what is connected.
    void aRefusedLineSaysWhy_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        const QString control = QStringLiteral("! Not sent: the line holds a line break or another control character");
        // Sent as it stands, this one line would reach the receiver as two commands.
        QTest::newRow("line break") << true << "GET_TELEM\nSET_OSD 1" << control;
        QTest::newRow("tab") << true << "SET_OSD\t1" << control;
        QTest::newRow("escape") << true << "GPS\x1b[2J" << control;
        QTest::newRow("delete") << true << "GPS\x7f" << control;
        QTest::newRow("a good line") << true << "GPS" << "> GPS";
        QTest::newRow("not connected") << false << "GPS" << "! Connect the receiver first";
    }

    void aRefusedLineSaysWhy()
    {
        QFETCH(bool, connected);
        QFETCH(QString, line);
        Bench b;
        if (connected)
            QVERIFY(b.connectUsb());
        ReceiverSettingsPanel p(&b.c);
        // connectUsb() has left its queries in the receiver's record. Without this the count below
        // would include them.
        b.rx->clearLines();
        type(p, line);
        QTEST(consoleText(p).split(QLatin1Char('\n')).last(), "shown");
        // Leaves time for a line to reach the receiver, so that a count of 0 means more than "not
        // yet".
        QTest::qWait(50);
        // The console marks a sent line with ">" and a refused one with "!", so the receiver must
        // have got one line or none to match.
        QCOMPARE(b.rx->lines().size(), consoleText(p).startsWith(QLatin1Char('>')) ? 1 : 0);
    }

    void v4OverUsb()
    {
        Bench b;
        QVERIFY(b.connectUsb());
        ReceiverSettingsPanel p(&b.c);
        p.show();
        QCOMPARE(button(p, QStringLiteral("Disconnect"))->property("primary").toBool(), false);
        QVERIFY(toggle(p, QStringLiteral("GPS"))->isEnabled());
        QVERIFY(button(p, QStringLiteral("Set mounting by hand…"))->isEnabled());

        // A user click writes the whole record; the receiver hears of it.
        const bool wasOn = b.m->receiverSettings().gpsEnabled;
        // If GPS was on, the click must turn the record off and send "SET_GPS 0"; if it was off,
        // "SET_GPS 1".
        toggle(p, QStringLiteral("GPS"))->click();
        QCOMPARE(b.m->receiverSettings().gpsEnabled, !wasOn);
        QVERIFY(QTest::qWaitFor([&] { return b.rx->setCommands().contains(QStringLiteral("SET_GPS %1").arg(wasOn ? 0 : 1)); }, 3000));

        // One toggle drives two fields of the record, imuTelem and motionTelem, which must stay
        // equal.
        toggle(p, QStringLiteral("Motion"))->click();
        const bool motion = b.m->receiverSettings().imuTelem;
        QCOMPARE(b.m->receiverSettings().motionTelem, motion);
        QCOMPARE(toggle(p, QStringLiteral("Motion"))->isChecked(), motion);
        // A change made while the last one is still being checked reaches the
        // receiver too, and stays in the profile.
        QVERIFY(QTest::qWaitFor([&] { return b.m->isReady() && !b.m->isBusy(); }, 3000));
        QVERIFY(b.rx->setCommands().contains(QStringLiteral("SET_IMU_TELEM %1").arg(motion ? 1 : 0)));
        QCOMPARE(b.m->receiverSettings().imuTelem, motion);

        // Manual axes: upper-cased and sent; without signs refused.
        {
            // The answer has to be in place before the click, because click() does not return
            // until the dialog is closed. Each answer has its own block, so it is gone before the
            // next dialog opens.
            ModalAnswer answer(ModalAnswer::type(QStringLiteral(" +x   -z +y ")));
            button(p, QStringLiteral("Set mounting by hand…"))->click();
            // This is what the field held when the dialog opened, not what was typed into it.
            QCOMPARE(answer.seen().value, QStringLiteral("-Y +X +Z"));
        }
        // Outer spaces are gone, the run of three has become one and the letters are upper case: "
        // +x   -z +y " becomes "+X -Z +Y".
        QVERIFY(consoleText(p).contains(QStringLiteral("> SET_IMU_AXES +X -Z +Y")));
        {
            ModalAnswer answer(ModalAnswer::type(QStringLiteral("x y z")));
            button(p, QStringLiteral("Set mounting by hand…"))->click();
        }
        QVERIFY(consoleText(p).endsWith(QStringLiteral("! Use three axes like -Y +X +Z")));

        // The mode it already has asks nothing.
        const QString mode = b.m->receiverMode();
        if (!mode.isEmpty()) {
            // No question is expected. The answer stands ready so that one that did come would be
            // closed and counted instead of blocking the test.
            ModalAnswer answer(ModalAnswer::click(QMessageBox::No));
            button(p, mode == QLatin1String("heli") ? QStringLiteral("Helicopter") : QStringLiteral("Car"))->click();
            QTest::qWait(30);
            QCOMPARE(answer.seen().count, 0);
        }
        // The other mode asks first; No changes nothing.
        if (b.m->canChangeMode()) {
            // A copy of all lines so far; if it still matches after the wait, No has sent nothing.
            const QStringList before = b.rx->lines();
            ModalAnswer answer(ModalAnswer::click(QMessageBox::No));
            button(p, mode == QLatin1String("heli") ? QStringLiteral("Car") : QStringLiteral("Helicopter"))->click();
            QCOMPARE(answer.seen().title, QStringLiteral("Receiver mode"));
            QVERIFY(answer.seen().text.startsWith(QStringLiteral("Switch the receiver to ")));
            QTest::qWait(30);
            QCOMPARE(b.rx->lines(), before);
        }
        {
            ModalAnswer answer(ModalAnswer::click(QMessageBox::Cancel));
            button(p, QStringLiteral("Detect mounting…"))->click();
            QCOMPARE(answer.seen().title, QStringLiteral("Detect mounting (1 of 2)"));
        }
        // Cancel in the first of the two steps must leave no detection running.
        QCOMPARE(b.m->mountingState(), int(ReceiverConfigManager::MountingState::Idle));
    }

    void debugStreamsEndWithThePage()
    {
        Bench b;
        QVERIFY(b.connectUsb());
        // Held by pointer so that the test can destroy the panel while the Bench lives on.
        auto p = std::make_unique<ReceiverSettingsPanel>(&b.c);
        button(*p, QStringLiteral("Raw NMEA"))->click();
        QVERIFY(QTest::qWaitFor([&] { return b.rx->lines().contains(QStringLiteral("GPS_DEBUG 1")); }, 3000));
        // Destroying the panel with the stream still on must send the command that ends it.
        p.reset();
        QVERIFY(QTest::qWaitFor([&] { return b.rx->lines().contains(QStringLiteral("GPS_DEBUG 0")); }, 3000));

        // Unplugged: switched off without a command.
        p = std::make_unique<ReceiverSettingsPanel>(&b.c);
        // The second half uses the other stream, so the GPS lines already recorded cannot satisfy
        // its checks.
        button(*p, QStringLiteral("Live stream"))->click();
        QVERIFY(QTest::qWaitFor([&] { return b.rx->lines().contains(QStringLiteral("IMU_DEBUG 1")); }, 3000));
        b.c.disconnectReceiver();
        QTRY_VERIFY(!button(*p, QStringLiteral("Live stream"))->isChecked());
        p.reset();
        // Waits before checking that something did not come; without the pause a late command
        // would go unnoticed.
        QTest::qWait(50);
        QVERIFY(!b.rx->lines().contains(QStringLiteral("IMU_DEBUG 0")));
    }

    void aVanishedPortIsReported()
    {
        Bench b;
        const QString ghost = QStringLiteral("/dev/kivo-no-such-port");
        // The path stays in the list of ports as long as this object lives, so it must exist when
        // the panel fills its combo box. With an empty description the entry shows the bare path.
        std::unique_ptr<kivotest::ListedPort> listed = std::make_unique<kivotest::ListedPort>(ghost, QString());
        ReceiverSettingsPanel p(&b.c);
        // Takes the first combo box of the panel, which has to remain the one with the ports.
        auto *ports = p.findChild<QComboBox *>();
        const int i = ports->findData(ghost);
        QVERIFY(i >= 0);
        QCOMPARE(ports->itemText(i), ghost);
        ports->setCurrentIndex(i);
        // The port leaves the list after it was chosen, so Connect tries a path that cannot be
        // opened.
        listed.reset();
        button(p, QStringLiteral("Connect"))->click();
        QVERIFY(hasLabel(p, QStringLiteral("Could not open %1. Is another program using it?").arg(ghost)));
    }

    // A window shrunk as far as it goes gives the page no more than its
    // minimum: the wrapping hints must still fit, nothing drawn over another.
    void aShrunkWindowLaysNoRowOverAnother_data()
    {
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<int>("width");
        // Three receivers, two states of the advanced settings and two widths make 12 rows.
        for (const char *r : {"unknown", "older", "v4-usb"}) {
            for (bool advanced : {false, true}) {
                for (int width : {560, 760}) {
                    QTest::addRow("%s, advanced %s, %d px", r, advanced ? "shown" : "hidden", width)
                        << QString::fromLatin1(r) << advanced << width;
                }
            }
        }
    }

    void aShrunkWindowLaysNoRowOverAnother()
    {
        QFETCH(QString, receiver);
        QFETCH(bool, advanced);
        QFETCH(int, width);
        // Stored before the panel is built, because the panel takes the state of its advanced
        // settings from here.
        QSettings().setValue(QStringLiteral("ui/receiverAdvanced"), advanced);
        Bench b;
        // "older" and "v4-usb" both start as a car without the imu flag; the USB connection is
        // what sets them apart.
        b.profile()->vehicleType = receiver == QLatin1String("unknown") ? QStringLiteral("heli") : QStringLiteral("rc_car");
        if (receiver == QLatin1String("v4-usb"))
            QVERIFY(b.connectUsb());
        ReceiverSettingsPanel p(&b.c);
        p.resize(width, 0);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        // A height of 0 is raised to the window's minimum, which is the tightest layout the page
        // can get. The size is set again because showing the window may have changed it.
        p.resize(width, 0); // to the window's minimum
        QTRY_VERIFY(p.height() > 0);
        // Lets pending layout work finish, so that the final positions are measured.
        QApplication::processEvents();
        const QList<gallerycheck::Squeeze> squeezed = gallerycheck::squeezedWidgets(&p);
        // value(0) gives an empty entry when the list is empty, so the message can be built when
        // nothing is squeezed too.
        QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.value(0).widget ? squeezed.value(0).describe() : QString()));
        // Removed again so that later tests start with the advanced settings closed.
        QSettings().remove(QStringLiteral("ui/receiverAdvanced"));
    }

    void advancedStateIsRemembered()
    {
        Bench b;
        {
            ReceiverSettingsPanel p(&b.c);
            QVERIFY(button(p, QStringLiteral("Show")));
            button(p, QStringLiteral("Show"))->click();
            // The same click changes the button's text and writes the setting, which the second
            // panel below has to pick up.
            QVERIFY(button(p, QStringLiteral("Hide")));
        }
        QCOMPARE(QSettings().value(QStringLiteral("ui/receiverAdvanced")).toBool(), true);
        ReceiverSettingsPanel again(&b.c);
        QVERIFY(button(again, QStringLiteral("Hide")));
    }

    // The lower cards, built in later turns, show the record as it is when
    // they come, and the console lines that came before the console.
    void cardsBuiltLaterShowTheRecordAsItIsThen()
    {
        Bench b;
        b.profile()->vehicleType = QStringLiteral("rc_car");
        b.profile()->receiverCaps.imu = true;
        ReceiverSettingsPanel later(&b.c, nullptr, ReceiverSettingsPanel::Ports::Now,
                                    ReceiverSettingsPanel::Cards::FirstCards);
        // The panel has only its first cards, and two calls of buildNextCard() are due.
        QCOMPARE(later.cardsToCome(), 2);
        QVERIFY(!toggle(later, QStringLiteral("GPS frame")));
        // A copy of the record: changes to it take effect only with setReceiverSettings(). The
        // second round below goes on from the same copy.
        velarc::ReceiverSettings s = b.m->receiverSettings();
        s.gpsEnabled = !s.gpsEnabled;
        s.osdEnabled = !s.osdEnabled;
        // Two whole steps, so a value that lies on a step of that row stays on one.
        s.hudTopKmh += 2 * velarc::HudSpeedRows[0].step;
        b.m->setReceiverSettings(s);
        // Sent straight from the manager while the panel has no console to show it; the line must
        // be kept until there is one.
        emit b.m->consoleLine(QStringLiteral("before the console"));
        QVERIFY(later.buildNextCard());
        // The record changes again between the two cards, so the last one must read it when it is
        // built, and the one already there must follow the change.
        s.motionTelem = !s.motionTelem;
        s.motionRateHz = 10;
        s.gpsRateHz = 5;
        b.m->setReceiverSettings(s);
        QVERIFY(later.buildNextCard());
        // False means that nothing is left to build.
        QVERIFY(!later.buildNextCard());
        QCOMPARE(later.cardsToCome(), 0);

        ReceiverSettingsPanel atOnce(&b.c);
        // Scroll bars aside: only the first holds a console line.
        auto withoutScrollBars = [](QStringList lines) {
            lines.removeIf([](const QString &l) { return l.startsWith(QLatin1String("QScrollBar ")); });
            return lines;
        };
        // The panel built in turns must match, widget for widget, one built at once from the same
        // record.
        QCOMPARE(withoutScrollBars(kivotest::describeWidgets(&later)),
                 withoutScrollBars(kivotest::describeWidgets(&atOnce)));
        // Fixed values as well, since two panels that are wrong in the same way would still match
        // each other.
        QCOMPARE(combo(later, QStringLiteral("G-force rate"))->currentData().toInt(), 10);
        QCOMPARE(toggle(later, QStringLiteral("GPS"))->isChecked(), s.gpsEnabled);
        QCOMPARE(consoleText(later), QStringLiteral("before the console"));
    }

    // "Show" pressed before the advanced settings' turn builds them now.
    void advancedAskedForEarlyIsBuiltAtOnce()
    {
        Bench b;
        // A setting left by an earlier test would open the advanced settings at once, and there
        // would be no "Show" to press.
        QSettings().remove(QStringLiteral("ui/receiverAdvanced"));
        ReceiverSettingsPanel p(&b.c, nullptr, ReceiverSettingsPanel::Ports::Now,
                                ReceiverSettingsPanel::Cards::FirstCards);
        // After this only the advanced settings are still to come, which the missing G-force rate
        // confirms.
        QVERIFY(p.buildNextCard());
        QVERIFY(!combo(p, QStringLiteral("G-force rate")));
        button(p, QStringLiteral("Show"))->click();
        QCOMPARE(p.cardsToCome(), 0);
        QVERIFY(button(p, QStringLiteral("Hide")));
        QVERIFY(!combo(p, QStringLiteral("G-force rate"))->isHidden());
        // Built by the click, the control must already show the rate from the record.
        QCOMPARE(combo(p, QStringLiteral("G-force rate"))->currentData().toInt(),
                 b.m->receiverSettings().motionRateHz);
        QSettings().remove(QStringLiteral("ui/receiverAdvanced"));
    }
};

// Widgets need a full QApplication, which this main function creates before the tests run.
QTEST_MAIN(TstReceiverSettingsPanel)
#include "tst_receiversettingspanel.moc"
