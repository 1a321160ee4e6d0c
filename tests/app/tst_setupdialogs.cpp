// The main window's setup dialog openers: an accepted dialog hands its copy
// to one setter, anything else hands nothing over.

#include "core/buttonmapping.h"
#include "core/ledsettings.h"
#include "setup/axisconfigdialog.h"
#include "setup/buttonconfigdialog.h"
#include "setup/escconfigdialog.h"
#include "setup/ledconfigdialog.h"
#include "setup/radiocalibrationdialog.h"
#include "windowrig.h"

#include <QMessageBox>
#include <QtTest>

using apptest::DialogAnswer;
using apptest::WindowRig;

namespace {

// Names the dialog under test. Test rows carry it as an int and cast it back, so the enum needs no
// metatype registration for QFETCH.
enum Slot { Axes, Esc, Buttons, Led };

// A value the dialog's copy gets, recognisable in the controller afterwards.
constexpr int Marker = 1234;

// Callers check the stored result straight after this returns, so the opener must be done with its
// dialog by then. The DialogAnswer that replies has to exist before the call, or nothing would
// close the dialog.
void runSlot(MainWindow &win, Slot slot)
{
    switch (slot) {
    case Axes: win.onConfigureAxes(); break;
    case Esc: win.onConfigureEsc(); break;
    case Buttons: win.onConfigureButtons(); break;
    case Led: win.onConfigureLed(); break;
    }
}

// Edits the open dialog's copy; true once it found the dialog of the slot.
bool editCopy(QDialog *d, Slot slot)
{
    // Both the type and the slot must match, so an opener that shows the wrong dialog yields false
    // instead of an edit. Each branch reads the full copy, changes one thing and writes it back,
    // which leaves the other values as they were loaded.
    if (auto *a = qobject_cast<velarc::AxisConfigDialog *>(d); a && slot == Axes) {
        velarc::AxisSettings s = a->axisSettings();
        s.escNeutral = Marker;
        a->setAxisSettings(s);
        return true;
    }
    if (auto *e = qobject_cast<velarc::EscConfigDialog *>(d); e && slot == Esc) {
        velarc::AxisSettings s = e->axisSettings();
        s.escFullForward = 1700;
        e->setAxisSettings(s);
        return true;
    }
    if (auto *b = qobject_cast<velarc::ButtonConfigDialog *>(d); b && slot == Buttons) {
        velarc::ButtonMappingSet set = b->buttonMappings();
        velarc::ButtonMapping m;
        m.name = QStringLiteral("Horn");
        m.outputValue = Marker;
        // Appended at the end because stored() looks at the last mapping, so mappings already in
        // the set do not disturb the check.
        set.mappings.append(m);
        b->setButtonMappings(set);
        return true;
    }
    if (auto *l = qobject_cast<velarc::LedConfigDialog *>(d); l && slot == Led) {
        velarc::LedSettings s = l->ledSettings();
        s.ledCount = 42;
        l->setLedSettings(s);
        return true;
    }
    return false;
}

// True only if the live controller and the active profile both hold the edited value; a setter
// that updated just one of them would fail the accept rows. The answer depends on which profile is
// active at the time of the call.
bool stored(WindowRig &w, Slot slot)
{
    velarc::VelarcController &c = w.controller();
    velarc::ProfileManager &pm = w.profiles();
    switch (slot) {
    case Axes:
        return c.axisSettings().escNeutral == Marker && pm.activeAxisSettings().escNeutral == Marker;
    case Esc:
        return c.axisSettings().escFullForward == 1700 && pm.activeAxisSettings().escFullForward == 1700;
    case Buttons: {
        const auto has = [](const velarc::ButtonMappingSet &set) {
            // The emptiness test comes first because last() must not be called on an empty list.
            return !set.mappings.isEmpty() && set.mappings.last().outputValue == Marker;
        };
        return has(c.buttonMappings()) && has(pm.activeButtonMappings());
    }
    case Led:
        return c.ledSettings().ledCount == 42 && pm.activeLedSettings().ledCount == 42;
    }
    return false;
}

} // namespace

// Each test opens a window on a WindowRig, arms its DialogAnswer objects and then calls an opener.
// The answers act while the opener is still running, so the variables they capture by reference
// are filled in when it returns and the checks begin.
class TestSetupDialogs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row, not just once per test function, so each new
    // window finds the disclaimer accepted.
    void init() { WindowRig::acceptDisclaimer(); }

    void theContract_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("written");
        // Four dialogs with three answers give twelve rows. Answer 0 accepts, 1 rejects and 2
        // closes the window, and only 0 may write.
        const std::pair<const char *, Slot> cases[] = {{"axes", Axes}, {"esc", Esc}, {"buttons", Buttons}, {"led", Led}};
        for (const auto &[name, slot] : cases) {
            QTest::addRow("%s accept", name) << int(slot) << 0 << true;
            QTest::addRow("%s cancel", name) << int(slot) << 1 << false;
            QTest::addRow("%s close", name) << int(slot) << 2 << false;
        }
    }
    void theContract()
    {
        QFETCH(int, slot);
        QFETCH(int, answer);
        QFETCH(bool, written);
        WindowRig w;
        MainWindow &win = w.open();
        // Connected for every slot, although it is the button opener that refuses to work without
        // a wheel base.
        QVERIFY(w.controller().connectWheelBase(0));
        bool found = false;
        DialogAnswer<QDialog> reply([&](QDialog *d) {
            found = editCopy(d, Slot(slot));
            if (answer == 0)
                d->accept();
            else if (answer == 1)
                d->reject();
            else
                d->close();
        });
        runSlot(win, Slot(slot));
        // Without this, the cancel and close rows would pass even if no dialog had opened, since
        // nothing would be stored then either.
        QVERIFY(found);
        QCOMPARE(stored(w, Slot(slot)), written);
    }

    // The wizard's result lands in the open Drive Settings as custom values,
    // no preset open, and is saved only by that dialog's Apply.
    void radioCalibrationFillsTheOpenDriveSettings_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("apply") << true;
        QTest::newRow("cancel") << false;
    }
    void radioCalibrationFillsTheOpenDriveSettings()
    {
        QFETCH(bool, apply);
        WindowRig w;
        MainWindow &win = w.open();
        velarc::AxisSettings before = w.controller().axisSettings();
        // Seeds values that tell the outcomes apart: applying must clear the preset id, and
        // cancelling must leave 1500 in place.
        before.escPresetId = QStringLiteral("some-preset");
        before.escFullForward = 1500;
        w.controller().setAxisSettings(before);
        QString boxTitle;
        velarc::AxisSettings shown;
        // All three answers are armed before the opener runs because the dialogs nest: the wizard
        // and the message box appear while the Drive Settings answer is still executing.
        DialogAnswer<velarc::RadioCalibrationDialog> wizard([](velarc::RadioCalibrationDialog *d) { d->accept(); });
        DialogAnswer<QMessageBox> box([&](QMessageBox *m) {
            boxTitle = m->windowTitle();
            m->accept();
        });
        DialogAnswer<velarc::EscConfigDialog> drive([&](velarc::EscConfigDialog *d) {
            // The request must be handled completely before emit returns, since the next line
            // reads the copy that the wizard's result should have reached.
            emit d->radioCalibrationRequested();
            shown = d->axisSettings();
            if (apply)
                d->accept();
            else
                d->reject();
        });
        win.onConfigureEsc();
        QCOMPARE(wizard.count, 1);
        QCOMPARE(boxTitle, QStringLiteral("Calibration Applied"));
        QCOMPARE(shown.escMode, int(velarc::AxisSettings::EscModeCustom));
        QVERIFY(shown.escPresetId.isEmpty());
        const velarc::AxisSettings after = w.controller().axisSettings();
        if (apply) {
            QCOMPARE(after.escMode, int(velarc::AxisSettings::EscModeCustom));
            QVERIFY(after.escPresetId.isEmpty());
            // Compared with what the dialog showed rather than a fixed number, so the test does
            // not depend on the values the wizard produces.
            QCOMPARE(w.profiles().activeAxisSettings().escFullForward, shown.escFullForward);
        } else {
            QCOMPARE(after.escFullForward, 1500);
            QCOMPARE(w.profiles().activeAxisSettings().escFullForward, 1500);
            QCOMPARE(after.steeringLeft, before.steeringLeft);
            QCOMPARE(after.steeringRight, before.steeringRight);
        }
    }

    void buttonsNeedAWheelBase()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        QString title;
        DialogAnswer<QMessageBox> box([&](QMessageBox *m) {
            title = m->windowTitle();
            m->accept();
        });
        win.onConfigureButtons();
        // The title stays empty if no box appears, so this also catches an opener that gives up
        // silently.
        QCOMPARE(title, QStringLiteral("Wheel Base Required"));
        QVERIFY(!win.findChild<velarc::ButtonConfigDialog *>());
    }

    // The phone app may switch profiles while a dialog runs: the copy must
    // not land in the other profile.
    void aProfileSwitchDuringTheDialogSavesNothing_data()
    {
        QTest::addColumn<int>("slot");
        QTest::newRow("axes") << int(Axes);
        QTest::newRow("esc") << int(Esc);
        QTest::newRow("buttons") << int(Buttons);
        QTest::newRow("led") << int(Led);
    }
    void aProfileSwitchDuringTheDialogSavesNothing()
    {
        QFETCH(int, slot);
        WindowRig w;
        MainWindow &win = w.open();
        QVERIFY(w.controller().connectWheelBase(0));
        velarc::ProfileManager &pm = w.profiles();
        // Remembered before the switch, so the test can come back to this profile and inspect it
        // at the end.
        const QString first = pm.activeProfileId();
        const QString other = pm.createProfile(QStringLiteral("Other"));
        QString boxTitle;
        DialogAnswer<QMessageBox> box([&](QMessageBox *m) {
            boxTitle = m->windowTitle();
            m->accept();
        });
        DialogAnswer<QDialog> reply([&](QDialog *d) {
            // A QMessageBox is a QDialog too. If this answer is handed one, editCopy() returns
            // false and the box is left to its own answer.
            if (!editCopy(d, Slot(slot)))
                return;
            // The switch falls between the edit and the accept, when the copy still belongs to the
            // first profile. A failing QVERIFY leaves only the lambda, so accept() would not be
            // reached.
            QVERIFY(pm.setActiveProfile(other));
            d->accept();
        });
        runSlot(win, Slot(slot));
        QCOMPARE(boxTitle, QStringLiteral("Profile Changed"));
        QCOMPARE(pm.activeProfileId(), other);
        // stored() sees only the active profile, so it is asked twice: here for the profile
        // switched to, then again after returning to the first.
        QVERIFY(!stored(w, Slot(slot)));
        QVERIFY(pm.setActiveProfile(first));
        QVERIFY(!stored(w, Slot(slot)));
    }

    void driveSettingsGiveBackTheActiveProfilesSteeringAfterASwitch()
    {
        WindowRig w;
        MainWindow &win = w.open();
        velarc::ProfileManager &pm = w.profiles();
        const QString other = pm.createProfile(QStringLiteral("Other"));
        QVERIFY(pm.setActiveProfile(other));
        // Set while the other profile is active, so 300, 1000 and 1700 belong to it. The dialog is
        // opened later, on a newly created profile.
        velarc::AxisSettings own = w.controller().axisSettings();
        own.steeringLeft = 300;
        own.steeringCenter = 1000;
        own.steeringRight = 1700;
        w.controller().setAxisSettings(own);
        const QString first = pm.createProfile(QStringLiteral("First"));
        QVERIFY(pm.setActiveProfile(first));
        DialogAnswer<QMessageBox> box([](QMessageBox *m) { m->accept(); });
        DialogAnswer<velarc::EscConfigDialog> reply([&](velarc::EscConfigDialog *d) {
            velarc::AxisSettings s = d->axisSettings();
            s.steeringLeft = 100;
            s.steeringRight = 1900;
            d->setAxisSettings(s);
            // Switching before the reject makes the two possible sources of steering differ. The
            // controller must end with the other profile's 300 and 1700, not the dialog's 100 and
            // 1900 nor the values from when it opened.
            QVERIFY(pm.setActiveProfile(other));
            d->reject();
        });
        win.onConfigureEsc();
        QCOMPARE(pm.activeProfileId(), other);
        const velarc::AxisSettings now = w.controller().axisSettings();
        QCOMPARE(now.steeringLeft, 300);
        QCOMPARE(now.steeringCenter, 1000);
        QCOMPARE(now.steeringRight, 1700);
    }
};

QTEST_MAIN(TestSetupDialogs)
#include "tst_setupdialogs.moc"
