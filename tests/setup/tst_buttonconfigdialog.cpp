// "Configure Buttons" as its opener uses it: the form per behaviour, the
// units, validation, where a mapping lands, the list lines, selection and
// removal, the help box, the helicopter device list and the record handed
// back on Apply.
#include "sim/modalanswer.h"

#include "core/inputdevice.h"
#include "core/velarccontroller.h"
#include "setup/buttonconfigdialog.h"
#include "sim/controllerrig.h"
#include "sim/widgetdescription.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

using velarc::ButtonConfigDialog;
using velarc::ButtonMapping;
using velarc::ButtonMappingSet;
using kivotest::ModalAnswer;

namespace {

// Leaves the rate, minimum and maximum at whatever ButtonMapping itself starts with. A test that
// compares whole records has to set those three itself, as mappingIsBuiltFromTheWholeForm does.
ButtonMapping mapping(const QString &name, int code, const QList<int> &extras, int channel, int mode, int output,
                      int start, bool pit = false)
{
    ButtonMapping m;
    m.name = name;
    m.buttonIndex = code;
    m.extraButtons = extras;
    m.channel = channel;
    m.mode = mode;
    m.outputValue = output;
    m.startValue = start;
    m.activatesPitLimiter = pit;
    return m;
}

// For the two hold modes. Channel 4 is zero based and reads as CH5 in the list lines; the output
// value is fixed at 2047, since neither a raise nor a lower line shows it.
ButtonMapping rateMapping(const QString &name, int code, int mode, int rate, int lo, int hi, int start)
{
    ButtonMapping m = mapping(name, code, {}, 4, mode, 2047, start);
    m.rateUnitsPerSec = rate;
    m.minValue = lo;
    m.maxValue = hi;
    return m;
}

// Four mappings: a press, a toggle on a hat with an extra button and the pit
// flag, one with a channel and a mode the boxes do not offer, and a raise.
ButtonMappingSet fourMappings()
{
    ButtonMappingSet set;
    // Codes below 128 are buttons; hats start at 128 with four codes each, clockwise from up. So
    // 128 is Hat 1 Up, 130 is Hat 1 Down, and 134 would be Hat 2 Down (128 + 4 + 2). The first
    // codes 3, 128, 7 and 130 are all different, which matters because adding a mapping replaces
    // the row that has the same first code.
    set.mappings = {mapping("Horn", 3, {}, 2, ButtonMapping::Press, 2047, 0),
                    mapping("Lights", 128, {5}, 3, ButtonMapping::Toggle, 1500, 100, true),
                    mapping("Odd", 7, {}, 0, 9, 3000, -5),
                    rateMapping("Winch", 130, ButtonMapping::HoldRaise, 512, 205, 1842, 1024)};
    // Tests address these rows by position (0 Horn, 1 Lights, 2 Odd, 3 Winch) and compare whole
    // lists against a fresh call, so reordering or changing an entry breaks expectations across
    // the file.
    return set;
}

// Tail of the capture label while at least one code is captured; the tests append it after the
// last code name.
const QString More = QStringLiteral("  (press more to add)");
// The typographic minus used in axis names. It is a different character from the plain hyphen that
// marks a lower rate, as in "-512/s".
const QString Minus = QString(QChar(0x2212));
// Separator between a device name and the control on it, spaces included, as in Throttle, dot,
// Button 2.
const QString Dot = QStringLiteral(" \u00B7 ");

} // namespace

class TstButtonConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after every test function and every data row, so no
    // test sees a dialog or controller left over from another.
    void init();
    void cleanup();

    void conversions_data();
    void conversions();
    void behaviourPanelPerMode_data();
    void behaviourPanelPerMode();
    void unitSwitchCarriesTheValuesAndIsStored();
    void storedUnitIsShownAtStart();
    void tabOrderFollowsTheForm();
    void percentShownValuesGoThroughPercentAgain();
    void listLines_data();
    void listLines();
    void validation_data();
    void validation();
    void mappingIsBuiltFromTheWholeForm();
    void addPlacesOverTheSameFirstCodeElseAppends();
    void selectingLoadsTheFormAndEntersEditing();
    void selectingKeepsBoxesOnUnknownChannelsAndModes();
    void clearButtonsKeepsTheRowUnderEdit();
    void removeLeavesEditingAndKeepsTheForm();
    void clearAllAsks_data();
    void clearAllAsks();
    void helpNamesTheChannelsTheDialogOffers();
    void helicopterDevicesQualifyNamesAndPrompt();
    void openerStoresTheCopyOnlyOnApply();
    void withoutAControllerTheListIsStillEdited();
    void formFitsAtAWindowsFirstHeight_data();
    void formFitsAtAWindowsFirstHeight();

private:
    void open(velarc::VelarcController *controller);
    // Six polls are enough for a changed button to get past the debounce; a single poll is only
    // used for the baseline in open().
    void polls(int n = 6);
    void capture(const QList<int> &buttons);
    void invoke(const char *slot);
    void setMode(int mode);
    // Looks a widget up by object name and type. A missing one aborts the whole run through
    // qFatal, so callers can use the result without a null check; renaming a widget in the dialog
    // therefore shows up here at once.
    template <typename T>
    T *child(const char *name) const
    {
        T *w = m_dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QStringList lines() const;

    // Declared before the dialog because members are destroyed in reverse order: the dialog is
    // given a pointer into the rig's controller and has to go first.
    std::unique_ptr<kivotest::ControllerRig> m_rig;
    std::unique_ptr<ButtonConfigDialog> m_dialog;
};

void TstButtonConfigDialog::init()
{
    m_rig = std::make_unique<kivotest::ControllerRig>();
    // The wheel base is connected before the dialog opens, so the baseline poll already sees it. A
    // failure here makes Qt Test skip the test function itself.
    QVERIFY(m_rig->controller().connectWheelBase(0));
    open(&m_rig->controller());
}

void TstButtonConfigDialog::cleanup()
{
    // Dialog first, then the rig that owns the controller it was opened with.
    m_dialog.reset();
    m_rig.reset();
}

void TstButtonConfigDialog::open(velarc::VelarcController *controller)
{
    // Also used in the middle of a test to reopen. The new dialog is constructed before the
    // assignment destroys the old one, so pointers from child() taken earlier dangle afterwards
    // and must be fetched again.
    m_dialog = std::make_unique<ButtonConfigDialog>(controller);
    polls(1); // the baseline
}

void TstButtonConfigDialog::polls(int n)
{
    // Calls the poll slot directly instead of waiting for time to pass, so the debounce is counted
    // in calls and the tests do not depend on timing.
    for (int i = 0; i < n; ++i)
        invoke("onPollButtons");
}

// Presses and releases each wheel button in turn, past the debounce.
void TstButtonConfigDialog::capture(const QList<int> &buttons)
{
    // Each button is released before the next goes down, so the codes arrive in list order. That
    // order counts: capture({3, 12}) makes 3 the first code of the mapping and 12 an extra.
    for (int b : buttons) {
        m_rig->setWheelButton(b, true);
        polls();
        m_rig->setWheelButton(b, false);
        polls();
    }
}

void TstButtonConfigDialog::invoke(const char *slot)
{
    // Going through the meta-object reaches a slot by name whatever its access level; a misspelt
    // or removed slot returns false. QVERIFY marks the test as failed but returns from this helper
    // only, so the caller runs on.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), slot));
}

void TstButtonConfigDialog::setMode(int mode)
{
    // Finds the entry by its stored mode and not by position, so the order of the box may change.
    // A mode the box does not offer gives index -1, which would clear the selection.
    auto *box = child<QComboBox>("behaviourBox");
    box->setCurrentIndex(box->findData(mode));
}

QStringList TstButtonConfigDialog::lines() const
{
    // Reads the texts anew on each call, since a unit switch rewrites the lines of the same list.
    QStringList out;
    auto *list = child<QListWidget>("mappingList");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// ---- units -------------------------------------------------------------------

void TstButtonConfigDialog::conversions_data()
{
    QTest::addColumn<bool>("toCrsf");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");

    // Full scale is 2047 for 100 %, rounded to the nearest whole unit: 1 % is 20.47 and gives 20,
    // 50 % is 1023.5 and gives 1024. Speeds use the same factor beyond 100, so 500 %/s gives
    // 10235.
    QTest::newRow("0 %") << true << 0 << 0;
    QTest::newRow("1 %") << true << 1 << 20;
    QTest::newRow("50 %") << true << 50 << 1024;
    QTest::newRow("100 %") << true << 100 << 2047;
    QTest::newRow("speed 1 %/s") << true << 1 << 20;
    QTest::newRow("speed 500 %/s") << true << 500 << 10235;
    // The way back rounds too, so small values vanish: 1 is 0.05 % and becomes 0, while 20 is 0.98
    // % and becomes 1.
    QTest::newRow("crsf 0") << false << 0 << 0;
    QTest::newRow("crsf 1") << false << 1 << 0;
    QTest::newRow("crsf 1024") << false << 1024 << 50;
    QTest::newRow("crsf 2047") << false << 2047 << 100;
    QTest::newRow("crsf speed 20") << false << 20 << 1;
    QTest::newRow("crsf speed 10235") << false << 10235 << 500;
}

void TstButtonConfigDialog::conversions()
{
    QFETCH(bool, toCrsf);
    QFETCH(int, in);
    QFETCH(int, out);
    // Both conversions are static and need no open dialog, although init() has made one.
    QCOMPARE(toCrsf ? ButtonConfigDialog::percentToCrsf(in) : ButtonConfigDialog::crsfToPercent(in), out);
}

void TstButtonConfigDialog::behaviourPanelPerMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rateRows");
    QTest::addColumn<QString>("valueLabel");
    QTest::addColumn<QString>("startLabel");
    QTest::addColumn<QString>("percentSuffix");
    QTest::addColumn<QString>("crsfSuffix");
    QTest::addColumn<QString>("description");

    // The description column holds only the opening words; the test checks it with startsWith, so
    // the rest of the text can change freely.
    QTest::newRow("press") << int(ButtonMapping::Press) << false << "Value when pressed:" << "Value when released:"
                           << " %  (0 = off, 100 = on)" << "  (0 = off, 2047 = on)"
                           << "Sends the \"pressed\" value while the button is held";
    QTest::newRow("toggle") << int(ButtonMapping::Toggle) << false << "Value when ON:" << "Value when OFF:"
                            << " %  (0 = off, 100 = on)" << "  (0 = off, 2047 = on)"
                            << "First press switches to the ON value and stays.";
    // The position mode is the one whose start field has a bare percent sign and no suffix at all
    // in CRSF units.
    QTest::newRow("position") << int(ButtonMapping::SwitchPosition) << false << "This position's value:"
                              << "Default value (before any press):" << " %" << ""
                              << "Press to set the channel to this position's value and hold it.";
    // The value label is empty for the two hold modes because that row is hidden there and its
    // text is not compared.
    QTest::newRow("raise") << int(ButtonMapping::HoldRaise) << true << "" << "Starts at:"
                           << " %  (0 = bottom, 50 = middle, 100 = top)" << "  (0 = bottom, 1024 = middle, 2047 = top)"
                           << "Hold to slowly raise the value.";
    QTest::newRow("lower") << int(ButtonMapping::HoldLower) << true << "" << "Starts at:"
                           << " %  (0 = bottom, 50 = middle, 100 = top)" << "  (0 = bottom, 1024 = middle, 2047 = top)"
                           << "Hold to slowly lower the value.";
}

void TstButtonConfigDialog::behaviourPanelPerMode()
{
    QFETCH(int, mode);
    QFETCH(bool, rateRows);
    QFETCH(QString, valueLabel);
    QFETCH(QString, startLabel);
    QFETCH(QString, percentSuffix);
    QFETCH(QString, crsfSuffix);
    QFETCH(QString, description);

    setMode(mode);
    auto *value = child<QSpinBox>("valueSpin");
    auto *start = child<QSpinBox>("startSpin");
    // Checks isHidden and not isVisible: the dialog is never shown in this test, so isVisible
    // would be false for every child whatever the mode.
    QCOMPARE(!value->isHidden(), !rateRows);
    for (const char *name : {"speedSpin", "lowestSpin", "highestSpin"})
        QCOMPARE(!child<QSpinBox>(name)->isHidden(), rateRows);
    // The start row is the one value row that stays in all five modes; only its label and suffix
    // change.
    QVERIFY(!start->isHidden());
    auto *grid = qobject_cast<QGridLayout *>(value->parentWidget()->layout());
    QVERIFY(grid);
    // Finds the caption of an editor through the grid: look up the row the editor sits in, then
    // take the widget in column 0 of that row. It relies on captions staying in column 0 of the
    // same grid as their editors.
    const auto labelOf = [grid](QWidget *editor) {
        const int row = [&] {
            int r, c, rs, cs;
            grid->getItemPosition(grid->indexOf(editor), &r, &c, &rs, &cs);
            return r;
        }();
        return qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
    };
    // A caption has to disappear together with its editor, or a hidden row would leave a label
    // with nothing beside it.
    QCOMPARE(labelOf(value)->isHidden(), rateRows);
    if (!rateRows)
        QCOMPARE(labelOf(value)->text(), valueLabel);
    QCOMPARE(labelOf(start)->text(), startLabel);
    QCOMPARE(start->suffix(), percentSuffix);
    QVERIFY2(child<QLabel>("descriptionLabel")->text().startsWith(description),
             qPrintable(child<QLabel>("descriptionLabel")->text()));

    auto *units = child<QComboBox>("unitBox");
    // Index 0 of the unit box is percent and index 1 is CRSF. Switching changes the suffix but
    // must leave the label that the mode has set.
    units->setCurrentIndex(1);
    QCOMPARE(start->suffix(), crsfSuffix);
    QCOMPARE(labelOf(start)->text(), startLabel);
}

void TstButtonConfigDialog::unitSwitchCarriesTheValuesAndIsStored()
{
    // Mappings are loaded so that the list lines can be checked along with the spin boxes; no row
    // is selected, so the form still has its opening values.
    m_dialog->setButtonMappings(fourMappings());
    auto *value = child<QSpinBox>("valueSpin");
    auto *speed = child<QSpinBox>("speedSpin");
    auto *lowest = child<QSpinBox>("lowestSpin");
    auto *highest = child<QSpinBox>("highestSpin");
    auto *start = child<QSpinBox>("startSpin");
    // Reads the five boxes at the moment of the call, in the order value, speed, lowest, highest,
    // start, so one lambda serves before and after each switch.
    const auto values = [&] {
        return QList<int>{value->value(), speed->value(), lowest->value(), highest->value(), start->value()};
    };
    QCOMPARE(values(), (QList<int>{100, 50, 0, 100, 50}));
    QCOMPARE(speed->maximum(), 500);
    QCOMPARE(value->maximum(), 100);
    QCOMPARE(lines().first(), QStringLiteral("Horn - Button 3 -> CH3 (press 100%, release 0%)"));

    child<QComboBox>("unitBox")->setCurrentIndex(1);
    QVERIFY(m_dialog->showsCrsfUnits());
    // Each value is converted once, e.g. speed 50 becomes 1023.5 and rounds to 1024. The limits
    // have to be widened before the values are set: a QSpinBox clamps to its range, so 2047 put
    // into a box that still ends at 100 would become 100.
    QCOMPARE(values(), (QList<int>{2047, 1024, 0, 2047, 1024}));
    for (QSpinBox *s : {value, lowest, highest, start})
        QCOMPARE(s->maximum(), 2047);
    // The slowest speed is 1 and not 0 in CRSF units; the upper limit is the converted 500 %/s.
    QCOMPARE(speed->minimum(), 1);
    QCOMPARE(speed->maximum(), 10235);
    QCOMPARE(value->suffix(), QStringLiteral("  (0 = off, 2047 = on)"));
    QCOMPARE(speed->suffix(), QStringLiteral(" /s  (1024 = full sweep in 2s)"));
    QVERIFY(speed->toolTip().contains(QStringLiteral("CRSF units per second")));
    QCOMPARE(lowest->suffix(), QString());
    QCOMPARE(highest->suffix(), QString());
    QCOMPARE(QSettings().value(QStringLiteral("buttonConfig/crsfUnits")).toBool(), true);
    // The lines follow the unit at once, although the mappings behind them do not change.
    QCOMPARE(lines().first(), QStringLiteral("Horn - Button 3 -> CH3 (press 2047, release 0)"));

    child<QComboBox>("unitBox")->setCurrentIndex(0);
    QVERIFY(!m_dialog->showsCrsfUnits());
    // The opening values survive the round trip because each rounds back to itself: 1024 is 50.02
    // % and becomes 50.
    QCOMPARE(values(), (QList<int>{100, 50, 0, 100, 50}));
    QCOMPARE(speed->maximum(), 500);
    QCOMPARE(value->suffix(), QStringLiteral(" %  (0 = off, 100 = on)"));
    QCOMPARE(speed->suffix(), QStringLiteral(" %/s  (50 = full sweep in 2s)"));
    QCOMPARE(lowest->suffix(), QStringLiteral(" %"));
    QVERIFY(speed->toolTip().contains(QStringLiteral("50%/s = full range in 2 seconds")));
    // Going back to percent writes false and does not remove the key, so both choices are stored
    // explicitly.
    QCOMPARE(QSettings().contains(QStringLiteral("buttonConfig/crsfUnits")), true);
    QCOMPARE(QSettings().value(QStringLiteral("buttonConfig/crsfUnits")).toBool(), false);
    QCOMPARE(lines().first(), QStringLiteral("Horn - Button 3 -> CH3 (press 100%, release 0%)"));
}

// Tab walks the form top to bottom, then Cancel, Apply and the close X;
// the focus starts at the info button.
void TstButtonConfigDialog::tabOrderFollowsTheForm()
{
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    // QSpinBox contains a line edit with this internal name, which is why an extra entry follows
    // each spin box in the expected list.
    const QString line = QStringLiteral("qt_spinbox_lineedit");
    // The expected list includes the rate boxes hidden in press mode and buttons that are disabled
    // at the start, so it pins the order for all modes at once. Widgets without an object name are
    // given by class and text; the last entry has no text after the space because the close button
    // has none.
    QCOMPARE(kivotest::describeTabOrder(m_dialog.get()),
             (QStringList{"infoButton", "QPushButton Clear Buttons", "QPushButton Reset / Capture Another",
                          "actionName", "channelBox", "behaviourBox", "unitBox", "valueSpin", line, "speedSpin", line,
                          "lowestSpin", line, "highestSpin", line, "startSpin", line, "pitLimiterCheck", "addButton",
                          "mappingList", "removeButton", "clearAllButton", "cancelButton", "applyButton",
                          "QPushButton "}));
}

void TstButtonConfigDialog::storedUnitIsShownAtStart()
{
    QVERIFY(!m_dialog->showsCrsfUnits());
    // Needs settings that do not carry over between tests, since
    // unitSwitchCarriesTheValuesAndIsStored writes the same key.
    QVERIFY(!QSettings().contains(QStringLiteral("buttonConfig/crsfUnits")));
    QSettings().setValue(QStringLiteral("buttonConfig/crsfUnits"), true);
    // The setting is written before the dialog is opened again; the checks below are about what a
    // new dialog reads at its start, without any switch of the box.
    open(&m_rig->controller());
    QVERIFY(m_dialog->showsCrsfUnits());
    QCOMPARE(child<QComboBox>("unitBox")->currentIndex(), 1);
    // The opening values are the usual 100 %, 50 %/s and 50 %, shown converted.
    QCOMPARE(child<QSpinBox>("valueSpin")->value(), 2047);
    QCOMPARE(child<QSpinBox>("speedSpin")->value(), 1024);
    QCOMPARE(child<QSpinBox>("startSpin")->value(), 1024);
    QCOMPARE(child<QSpinBox>("speedSpin")->maximum(), 10235);
    QCOMPARE(child<QSpinBox>("startSpin")->suffix(), QStringLiteral("  (0 = off, 2047 = on)"));
    m_dialog->setButtonMappings(fourMappings());
    QCOMPARE(lines().at(3), QStringLiteral("Winch - Hat 1 Down -> CH5 (+512/s, 205..1842, start 1024)"));
}

void TstButtonConfigDialog::percentShownValuesGoThroughPercentAgain()
{
    // Kept as specified: a CRSF value looked at in percent comes back rounded
    // through percent, on a unit switch and on Update alike.
    child<QComboBox>("unitBox")->setCurrentIndex(1);
    // 1000 of 2047 is 48.85 %, shown as 49; 49 % is 1003.03, so switching back gives 1003 and not
    // 1000.
    child<QSpinBox>("valueSpin")->setValue(1000);
    child<QComboBox>("unitBox")->setCurrentIndex(0);
    QCOMPARE(child<QSpinBox>("valueSpin")->value(), 49);
    child<QComboBox>("unitBox")->setCurrentIndex(1);
    QCOMPARE(child<QSpinBox>("valueSpin")->value(), 1003);

    child<QComboBox>("unitBox")->setCurrentIndex(0);
    ButtonMappingSet set;
    // The start value 1 is 0.05 % and shows as 0, so an update stores 0 where 1 was, just as 1000
    // turns into 1003.
    set.mappings = {mapping("Exact", 3, {}, 2, ButtonMapping::Press, 1000, 1)};
    m_dialog->setButtonMappings(set);
    child<QListWidget>("mappingList")->setCurrentRow(0);
    // Selecting the row has put it under edit, so this writes the form back over it without any
    // field being touched. The loss comes from loading the values into percent boxes.
    invoke("onAddMapping");
    QCOMPARE(m_dialog->buttonMappings().mappings.first().outputValue, 1003);
    QCOMPARE(m_dialog->buttonMappings().mappings.first().startValue, 0);
}

// ---- list ----------------------------------------------------------------------

void TstButtonConfigDialog::listLines_data()
{
    QTest::addColumn<ButtonMapping>("m");
    QTest::addColumn<bool>("crsf");
    QTest::addColumn<bool>("heli");
    QTest::addColumn<QString>("line");

    // Channels are zero based in the record and one based on screen: 2 reads as CH3.
    const ButtonMapping horn = mapping("Horn", 3, {}, 2, ButtonMapping::Press, 2047, 0);
    // In percent, 512 is 25.01, 205 is 10.01, 1842 is 89.98 and 1024 is 50.02, which gives the
    // rounded 25, 10, 90 and 50 in the lines below.
    const ButtonMapping raise = rateMapping("Up", 128, ButtonMapping::HoldRaise, 512, 205, 1842, 1024);
    const ButtonMapping lower = rateMapping("Down", 130, ButtonMapping::HoldLower, 512, 205, 1842, 1024);
    // The start value 1 tells the units apart: it shows as 0% in percent and as 1 in CRSF.
    const ButtonMapping toggle = mapping("Lights", 4, {}, 3, ButtonMapping::Toggle, 2047, 1);
    // 1500 is 73.3 % and shows as 73. The start value 172 must not appear, because a position line
    // names only the position's own value.
    const ButtonMapping position = mapping("Idle", 5, {}, 11, ButtonMapping::SwitchPosition, 1500, 172);

    QTest::newRow("press %") << horn << false << false << "Horn - Button 3 -> CH3 (press 100%, release 0%)";
    QTest::newRow("press crsf") << horn << true << false << "Horn - Button 3 -> CH3 (press 2047, release 0)";
    QTest::newRow("raise %") << raise << false << false << "Up - Hat 1 Up -> CH5 (+25%/s, 10%..90%, start 50%)";
    QTest::newRow("raise crsf") << raise << true << false << "Up - Hat 1 Up -> CH5 (+512/s, 205..1842, start 1024)";
    QTest::newRow("lower %") << lower << false << false
                             << "Down - Hat 1 Down -> CH5 (-25%/s, 10%..90%, start 50%)";
    QTest::newRow("lower crsf") << lower << true << false
                                << "Down - Hat 1 Down -> CH5 (-512/s, 205..1842, start 1024)";
    // A toggle line puts the start value first and the output value second, the reverse of the
    // press line.
    QTest::newRow("toggle: off, then on") << toggle << false << false
                                          << "Lights - Button 4 -> CH4 (Toggle: 0% / 100%)";
    QTest::newRow("toggle crsf") << toggle << true << false << "Lights - Button 4 -> CH4 (Toggle: 1 / 2047)";
    QTest::newRow("position %") << position << false << false << "Idle - Button 5 -> CH12 (Position: 73%)";
    QTest::newRow("position crsf") << position << true << false << "Idle - Button 5 -> CH12 (Position: 1500)";
    QTest::newRow("pit") << mapping("Pit", 9, {}, 5, ButtonMapping::Press, 2047, 0, true) << true << false
                         << "Pit - Button 9 -> CH6 (press 2047, release 0) [PIT]";
    QTest::newRow("unknown mode reads as press")
        << mapping("Odd", 9, {}, 5, 42, 2047, 0) << true << false << "Odd - Button 9 -> CH6 (press 2047, release 0)";
    QTest::newRow("no code") << mapping("None", -1, {}, 2, 0, 2047, 0) << true << false
                             << "None - (none) -> CH3 (press 2047, release 0)";
    // Negative codes mean no button and are dropped from the middle of the list without leaving an
    // empty separator; 128 and 145 remain.
    QTest::newRow("extras, negatives skipped")
        << mapping("Multi", 3, {-1, 128, -5, 145}, 2, 0, 2047, 0) << true << false
        << "Multi - Button 3 / Hat 1 Up / Axis 1 " + Minus + " -> CH3 (press 2047, release 0)";
    // The text for no code appears only when nothing at all is left to name; here the extra button
    // stands alone.
    QTest::newRow("extras without a first code")
        << mapping("Extra", -1, {5}, 2, 0, 2047, 0) << true << false << "Extra - Button 5 -> CH3 (press 2047, release 0)";
    // Each device has a block of 160 codes, so 500 is 3 * 160 + 20. Without device names only the
    // local part is shown, which is Button 20.
    QTest::newRow("car: code of another device by its local name")
        << mapping("Far", 500, {}, 2, 0, 2047, 0) << true << false << "Far - Button 20 -> CH3 (press 2047, release 0)";
    // 162 is 160 + 2, the second device's Button 2; 330 is 2 * 160 + 10, the third device's Button
    // 10; 128 lies in the first block and is a hat of the joystick.
    QTest::newRow("heli: device names")
        << mapping("Heli", 162, {330, 128}, 6, 0, 2047, 0) << true << true
        << "Heli - Throttle" + Dot + "Button 2 / Pedals" + Dot + "Button 10 / Joystick" + Dot
               + "Hat 1 Up -> CH7 (press 2047, release 0)";
    // Code 500 falls into the fourth block while only three names are given, so the device is
    // named by its number, counted from one.
    QTest::newRow("heli: past the names")
        << mapping("Far", 500, {}, 2, 0, 2047, 0) << true << true
        << "Far - Device 4" + Dot + "Button 20 -> CH3 (press 2047, release 0)";
    // The line shows what is stored and does not clamp it: 3000 is 146.6 % and reads 147%. The
    // spin boxes do clamp, as selectingKeepsBoxesOnUnknownChannelsAndModes shows.
    QTest::newRow("values outside the channel range")
        << mapping("Wild", 3, {}, 14, 0, 3000, -2047) << false << false
        << "Wild - Button 3 -> CH15 (press 147%, release -99%)";
    // Guards how the line is put together: with chained QString::arg calls, a %1 or %4 inside an
    // already inserted name would be taken as a placeholder and replaced by a later value.
    QTest::newRow("a name with placeholders stays as typed")
        << mapping("50%1 mix %4", 3, {}, 2, 0, 2047, 0) << false << false
        << "50%1 mix %4 - Button 3 -> CH3 (press 100%, release 0%)";
}

void TstButtonConfigDialog::listLines()
{
    QFETCH(ButtonMapping, m);
    QFETCH(bool, crsf);
    QFETCH(bool, heli);
    QFETCH(QString, line);

    if (crsf)
        child<QComboBox>("unitBox")->setCurrentIndex(1);
    // The names alone decide how codes are written, so null devices are enough here; nothing is
    // polled after this.
    if (heli)
        m_dialog->setInputDevices({nullptr, nullptr, nullptr},
                                  {QStringLiteral("Joystick"), QStringLiteral("Throttle"), QStringLiteral("Pedals")});
    ButtonMappingSet set;
    set.mappings = {m};
    m_dialog->setButtonMappings(set);
    QCOMPARE(lines(), QStringList{line});
}

// ---- add and update --------------------------------------------------------------

void TstButtonConfigDialog::validation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("refusal");

    // Expected texts are compared in full, so a change of wording in the dialog has to be made
    // here as well. An empty refusal in a row means the mapping is accepted.
    const QString noName = QStringLiteral("Please enter an action name.");
    const QString minMax = QStringLiteral("Min must be less than Max.");
    const QString startRange = QStringLiteral("Start must be between Min and Max.");
    const int raise = ButtonMapping::HoldRaise;
    const int lower = ButtonMapping::HoldLower;

    QTest::newRow("blank name") << 0 << "   " << 0 << 100 << 50 << noName;
    // Both the name and the range are bad here; the single message has to be the one about the
    // name, which fixes the order of the checks.
    QTest::newRow("name before the range") << raise << "" << 50 << 50 << 50 << noName;
    // Minimum and maximum must differ: 50 and 50 is refused, not only a minimum above the maximum.
    QTest::newRow("raise: min equals max") << raise << "Up" << 50 << 50 << 50 << minMax;
    QTest::newRow("lower: min above max") << lower << "Down" << 60 << 40 << 50 << minMax;
    QTest::newRow("raise: start above max") << raise << "Up" << 10 << 90 << 95 << startRange;
    QTest::newRow("lower: start below min") << lower << "Down" << 10 << 90 << 5 << startRange;
    // The bounds belong to the range, so a start equal to the maximum of 90 is accepted.
    QTest::newRow("start on the bounds") << raise << "Up" << 10 << 90 << 90 << QString();
    // The range fields are hidden outside the hold modes, so what is left in them must not block
    // an add: 50 to 50 with start 95 passes here.
    QTest::newRow("press skips the range") << 0 << "Horn" << 50 << 50 << 95 << QString();
    QTest::newRow("toggle skips the range") << int(ButtonMapping::Toggle) << "Lights" << 90 << 10 << 0 << QString();
    QTest::newRow("position skips the range")
        << int(ButtonMapping::SwitchPosition) << "Idle" << 90 << 10 << 0 << QString();
    QTest::newRow("trimmed name") << 0 << "  Horn  " << 0 << 100 << 50 << QString();
}

void TstButtonConfigDialog::validation()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QFETCH(int, start);
    QFETCH(QString, refusal);

    m_dialog->setButtonMappings(fourMappings());
    // 11 is no mapping's first code in the list, so an accepted add appends and the size goes from
    // 4 to 5. A captured code is also needed because the add button is disabled without one.
    capture({11});
    QCOMPARE(m_dialog->capturedCodes(), QList<int>{11});
    setMode(mode);
    child<QLineEdit>("actionName")->setText(name);
    child<QSpinBox>("lowestSpin")->setValue(lowest);
    child<QSpinBox>("highestSpin")->setValue(highest);
    child<QSpinBox>("startSpin")->setValue(start);

    // Has to exist before the click: a modal box runs its own event loop inside click(), which
    // would not return until something answers the box.
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    child<QPushButton>("addButton")->click();
    // An accepted mapping shows no box and empties the name and the captured codes, ready for the
    // next one.
    if (refusal.isEmpty()) {
        QCOMPARE(answer.seen().count, 0);
        QCOMPARE(m_dialog->buttonMappings().mappings.size(), 5);
        QCOMPARE(m_dialog->buttonMappings().mappings.last().name, name.trimmed());
        QVERIFY(child<QLineEdit>("actionName")->text().isEmpty());
        QVERIFY(m_dialog->capturedCodes().isEmpty());
        return;
    }
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("Error"));
    QCOMPARE(answer.seen().text, refusal);
    QCOMPARE(answer.seen().icon, QMessageBox::Warning);
    // A refusal must change nothing: the list, the untrimmed name, the start value and the
    // captured code all stay, so the user can correct one field and click again.
    QCOMPARE(m_dialog->buttonMappings(), fourMappings());
    QCOMPARE(child<QLineEdit>("actionName")->text(), name);
    QCOMPARE(child<QSpinBox>("startSpin")->value(), start);
    QCOMPARE(m_dialog->capturedCodes(), QList<int>{11});
    QVERIFY(child<QPushButton>("addButton")->isEnabled());
}

void TstButtonConfigDialog::mappingIsBuiltFromTheWholeForm()
{
    capture({3});
    // The hat is set by angle: 90 degrees is right, which gives code 129 (128 + 1), and -1 is the
    // centre. It is centred and polled again so that it counts as released.
    m_rig->setPov(m_rig->wheel, 0, 90);
    polls();
    m_rig->setPov(m_rig->wheel, 0, -1);
    polls();
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3, 129}));

    // Press mode: the hidden speed and range go in too, converted.
    child<QLineEdit>("actionName")->setText(QStringLiteral("Beam"));
    // Index 0 of the box is CH3, so index 4 is CH7, stored zero based as channel 6.
    child<QComboBox>("channelBox")->setCurrentIndex(4);
    child<QSpinBox>("valueSpin")->setValue(50);
    child<QSpinBox>("startSpin")->setValue(1);
    child<QCheckBox>("pitLimiterCheck")->setChecked(true);
    child<QPushButton>("addButton")->click();

    ButtonMapping expected = mapping("Beam", 3, {129}, 6, ButtonMapping::Press, 1024, 20, true);
    // The untouched rate fields hold 50 %/s and 0 to 100 %, stored as 1024 and 0 to 2047. They are
    // set by hand because mapping() leaves them at the record's own defaults.
    expected.rateUnitsPerSec = 1024;
    expected.minValue = 0;
    expected.maxValue = 2047;
    QCOMPARE(m_dialog->buttonMappings().mappings.size(), 1);
    QVERIFY(m_dialog->buttonMappings().mappings.first() == expected);
    // The stored 1024 and 20 turn back into the typed 50% and 1%.
    QCOMPARE(lines(), QStringList{"Beam - Button 3 / Hat 1 Right -> CH7 (press 50%, release 1%) [PIT]"});

    // Everything back to capturing; the pit box unticked.
    QVERIFY(!child<QCheckBox>("pitLimiterCheck")->isChecked());
    QVERIFY(!child<QPushButton>("addButton")->isEnabled());
    QCOMPARE(child<QLabel>("captureLabel")->text(), QStringLiteral("Press a button or hat on your wheel..."));

    // CRSF units go in exactly.
    child<QComboBox>("unitBox")->setCurrentIndex(1);
    capture({8});
    setMode(ButtonMapping::HoldLower);
    child<QLineEdit>("actionName")->setText(QStringLiteral("Zoom out"));
    child<QSpinBox>("speedSpin")->setValue(777);
    child<QSpinBox>("lowestSpin")->setValue(100);
    child<QSpinBox>("highestSpin")->setValue(1900);
    child<QSpinBox>("startSpin")->setValue(991);
    child<QPushButton>("addButton")->click();
    const ButtonMapping added = m_dialog->buttonMappings().mappings.last();
    QCOMPARE(added.mode, int(ButtonMapping::HoldLower));
    QCOMPARE(added.rateUnitsPerSec, 777);
    QCOMPARE(added.minValue, 100);
    QCOMPARE(added.maxValue, 1900);
    QCOMPARE(added.startValue, 991);
    // The values of the form outlive an add: 50 % carried into CRSF.
    QCOMPARE(added.outputValue, 1024);
    // The channel box keeps its choice across an add as well; it was set to CH7 for the first
    // mapping and not touched since.
    QCOMPARE(added.channel, 6);
}

void TstButtonConfigDialog::addPlacesOverTheSameFirstCodeElseAppends()
{
    m_dialog->setButtonMappings(fourMappings());
    // Button 3 is Horn's first code: Horn's row is replaced.
    capture({3, 12});
    child<QLineEdit>("actionName")->setText(QStringLiteral("Beep"));
    child<QPushButton>("addButton")->click();
    QList<ButtonMapping> now = m_dialog->buttonMappings().mappings;
    QCOMPARE(now.size(), 4);
    QCOMPARE(now.at(0).name, QStringLiteral("Beep"));
    QCOMPARE(now.at(0).extraButtons, QList<int>{12});
    QCOMPARE(now.at(1).name, QStringLiteral("Lights"));

    // Button 5 is only Lights' extra code: a new mapping at the end.
    capture({5});
    child<QLineEdit>("actionName")->setText(QStringLiteral("Wiper"));
    child<QPushButton>("addButton")->click();
    now = m_dialog->buttonMappings().mappings;
    QCOMPARE(now.size(), 5);
    QCOMPARE(now.last().name, QStringLiteral("Wiper"));
    QCOMPARE(now.at(1).name, QStringLiteral("Lights"));
    QCOMPARE(lines().size(), 5);
}

void TstButtonConfigDialog::selectingLoadsTheFormAndEntersEditing()
{
    ButtonMappingSet set = fourMappings();
    // Code 6 is the first code and occurs twice more among the extras, to check below that loading
    // drops repeats and keeps the order.
    set.mappings.append(mapping("Twice", 6, {6, 2, 6}, 2, 0, 2047, 0));
    m_dialog->setButtonMappings(set);
    auto *list = child<QListWidget>("mappingList");
    auto *remove = child<QPushButton>("removeButton");
    auto *add = child<QPushButton>("addButton");
    QVERIFY(!remove->isEnabled());

    list->setCurrentRow(1);
    QCOMPARE(m_dialog->editingIndex(), 1);
    QVERIFY(remove->isEnabled());
    // The first code comes before the extras, so an update without a new capture stores the same
    // first code again.
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{128, 5}));
    QCOMPARE(child<QLineEdit>("actionName")->text(), QStringLiteral("Lights"));
    QCOMPARE(child<QComboBox>("channelBox")->currentText(), QStringLiteral("CH4"));
    QCOMPARE(child<QComboBox>("behaviourBox")->currentData().toInt(), int(ButtonMapping::Toggle));
    // Loaded through percent: 1500 is 73.3 % and shows as 73, and the start value 100 is 4.9 % and
    // shows as 5.
    QCOMPARE(child<QSpinBox>("valueSpin")->value(), 73);
    QCOMPARE(child<QSpinBox>("startSpin")->value(), 5);
    QVERIFY(child<QCheckBox>("pitLimiterCheck")->isChecked());
    QCOMPARE(add->text(), QStringLiteral("Update Mapping"));
    QVERIFY(add->isEnabled());
    auto *label = child<QLabel>("captureLabel");
    QCOMPARE(label->text(), QStringLiteral("Editing — Hat 1 Up  +  Button 5") + More);
    // The green colour marks that codes are captured; only this part of the style sheet is
    // checked.
    QVERIFY(label->styleSheet().contains(QStringLiteral("#12A66A")));

    list->setCurrentRow(3);
    // Going from a toggle to a raise must switch the layout as well as the values: the speed row
    // appears and the start suffix changes to the bottom, middle and top wording.
    QCOMPARE(child<QComboBox>("behaviourBox")->currentData().toInt(), int(ButtonMapping::HoldRaise));
    QVERIFY(!child<QSpinBox>("speedSpin")->isHidden());
    QCOMPARE(child<QSpinBox>("speedSpin")->value(), 25);
    QCOMPARE(child<QSpinBox>("lowestSpin")->value(), 10);
    QCOMPARE(child<QSpinBox>("highestSpin")->value(), 90);
    QCOMPARE(child<QSpinBox>("startSpin")->value(), 50);
    QCOMPARE(child<QSpinBox>("startSpin")->suffix(), QStringLiteral(" %  (0 = bottom, 50 = middle, 100 = top)"));

    // A stored list that names a code twice is captured once each.
    list->setCurrentRow(4);
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{6, 2}));

    // A code held while selecting waits for its release.
    m_rig->setWheelButton(9, true);
    polls();
    list->setCurrentRow(0);
    polls();
    QCOMPARE(m_dialog->capturedCodes(), QList<int>{3});
    m_rig->setWheelButton(9, false);
    polls();
    m_rig->setWheelButton(9, true);
    polls();
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{3, 9}));
    QCOMPARE(label->text(), QStringLiteral("Editing — Button 3  +  Button 9") + More);
}

void TstButtonConfigDialog::selectingKeepsBoxesOnUnknownChannelsAndModes()
{
    m_dialog->setButtonMappings(fourMappings());
    auto *list = child<QListWidget>("mappingList");
    // Row 1 is selected first to put known values, CH4 and Toggle, into the two boxes; that they
    // are still there after row 2 shows the boxes were left alone.
    list->setCurrentRow(1);
    list->setCurrentRow(2); // channel 0 and mode 9, values outside 0..2047
    QCOMPARE(child<QComboBox>("channelBox")->currentText(), QStringLiteral("CH4"));
    QCOMPARE(child<QComboBox>("behaviourBox")->currentData().toInt(), int(ButtonMapping::Toggle));
    // The spin boxes clamp to 0..100: 3000 would be 147 % and becomes 100, and -5 becomes 0.
    QCOMPARE(child<QSpinBox>("valueSpin")->value(), 100);
    QCOMPARE(child<QSpinBox>("startSpin")->value(), 0);
    QCOMPARE(child<QLineEdit>("actionName")->text(), QStringLiteral("Odd"));
    // The list can name a channel that the box cannot: channel 0 is written as CH1.
    QCOMPARE(lines().at(2), QStringLiteral("Odd - Button 7 -> CH1 (press 147%, release 0%)"));
}

void TstButtonConfigDialog::clearButtonsKeepsTheRowUnderEdit()
{
    m_dialog->setButtonMappings(fourMappings());
    child<QListWidget>("mappingList")->setCurrentRow(1);
    // Clearing the codes differs from a reset: the row stays under edit and the button still reads
    // Update Mapping, but it is disabled until a new code is captured.
    invoke("onClearCapturedButtons");
    auto *add = child<QPushButton>("addButton");
    QCOMPARE(m_dialog->editingIndex(), 1);
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    QVERIFY(!add->isEnabled());
    QCOMPARE(add->text(), QStringLiteral("Update Mapping"));
    QCOMPARE(child<QLabel>("captureLabel")->text(), QStringLiteral("Press a button or hat on your wheel..."));

    capture({9});
    QCOMPARE(child<QLabel>("captureLabel")->text(), QStringLiteral("Editing — Button 9") + More);
    // The row under edit decides where the mapping goes, not the first code. The code changes from
    // 128 to 9, which no row has, and still row 1 is replaced and nothing is appended.
    add->click();
    const QList<ButtonMapping> now = m_dialog->buttonMappings().mappings;
    QCOMPARE(now.size(), 4);
    QCOMPARE(now.at(1).name, QStringLiteral("Lights"));
    QCOMPARE(now.at(1).buttonIndex, 9);
    QVERIFY(now.at(1).extraButtons.isEmpty());
    QCOMPARE(now.at(1).mode, int(ButtonMapping::Toggle));
    // A finished update ends the editing, so the next capture starts a new mapping.
    QCOMPARE(m_dialog->editingIndex(), -1);
    QCOMPARE(add->text(), QStringLiteral("Add Mapping"));
    QVERIFY(!add->isEnabled());

    // Reset leaves editing the same way.
    child<QListWidget>("mappingList")->setCurrentRow(0);
    // Unlike onClearCapturedButtons, this drops the row under edit along with the codes.
    invoke("onResetCapture");
    QCOMPARE(m_dialog->editingIndex(), -1);
    QVERIFY(m_dialog->capturedCodes().isEmpty());
    QCOMPARE(add->text(), QStringLiteral("Add Mapping"));
    QVERIFY(!add->isEnabled());
}

void TstButtonConfigDialog::removeLeavesEditingAndKeepsTheForm()
{
    m_dialog->setButtonMappings(fourMappings());
    auto *list = child<QListWidget>("mappingList");
    auto *add = child<QPushButton>("addButton");
    list->setCurrentRow(1);
    // The row goes, but its codes and name stay in the form, and the button turns back to Add
    // Mapping and stays enabled. A mapping removed by mistake can be put back with one click.
    invoke("onRemoveMapping");
    QCOMPARE(m_dialog->buttonMappings().mappings.size(), 3);
    QCOMPARE(lines().size(), 3);
    QCOMPARE(m_dialog->editingIndex(), -1);
    QVERIFY(!child<QPushButton>("removeButton")->isEnabled());
    QCOMPARE(add->text(), QStringLiteral("Add Mapping"));
    QVERIFY(add->isEnabled());
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{128, 5}));
    QCOMPARE(child<QLineEdit>("actionName")->text(), QStringLiteral("Lights"));
    // The same codes as before without the editing prefix, since no row is under edit any more.
    QCOMPARE(child<QLabel>("captureLabel")->text(), QStringLiteral("Hat 1 Up  +  Button 5") + More);

    // Adding again appends: the mapping that moved into row 2 stays.
    add->click();
    const QList<ButtonMapping> now = m_dialog->buttonMappings().mappings;
    QCOMPARE(now.size(), 4);
    QCOMPARE(now.at(1).name, QStringLiteral("Odd"));
    QCOMPARE(now.last().name, QStringLiteral("Lights"));
    QCOMPARE(now.last().buttonIndex, 128);
    QCOMPARE(now.last().extraButtons, QList<int>{5});
}

void TstButtonConfigDialog::clearAllAsks_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes empties the list") << true;
    QTest::newRow("no keeps it") << false;
}

void TstButtonConfigDialog::clearAllAsks()
{
    QFETCH(bool, yes);
    m_dialog->setButtonMappings(fourMappings());
    // A row is put under edit so that the checks after the question can tell whether the editor
    // was touched.
    child<QListWidget>("mappingList")->setCurrentRow(2);
    {
        // The inner block ends this answer's life before the second one further down is made, so
        // the two never wait for a box at the same time.
        ModalAnswer answer(ModalAnswer::click(yes ? QMessageBox::Yes : QMessageBox::No));
        child<QPushButton>("clearAllButton")->click();
        QCOMPARE(answer.seen().count, 1);
        QCOMPARE(answer.seen().title, QStringLiteral("Clear All"));
        QCOMPARE(answer.seen().text, QStringLiteral("Are you sure you want to remove all button mappings?"));
        QCOMPARE(answer.seen().buttons, QMessageBox::Yes | QMessageBox::No);
    }
    QCOMPARE(m_dialog->buttonMappings().mappings.size(), yes ? 0 : 4);
    QCOMPARE(lines().size(), yes ? 0 : 4);
    // The editor keeps what it had.
    QCOMPARE(m_dialog->editingIndex(), 2);
    QCOMPARE(child<QLineEdit>("actionName")->text(), QStringLiteral("Odd"));

    if (!yes)
        return;
    // An empty list asks nothing.
    ModalAnswer again(ModalAnswer::click(QMessageBox::Yes));
    child<QPushButton>("clearAllButton")->click();
    QCOMPARE(again.seen().count, 0);
}

// ---- help, devices, opener ----------------------------------------------------------

void TstButtonConfigDialog::helpNamesTheChannelsTheDialogOffers()
{
    ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
    m_dialog->findChild<QPushButton *>(QStringLiteral("infoButton"))->click();
    QCOMPARE(answer.seen().count, 1);
    QCOMPARE(answer.seen().title, QStringLiteral("About Button Mappings"));
    QCOMPARE(answer.seen().icon, QMessageBox::Information);
    const QString text = answer.seen().text;
    QVERIFY(text.startsWith(QStringLiteral("<b>Button Mappings</b><br><br>Map buttons from your wheel base to RC car "
                                           "channels or special functions.")));
    for (const char *title : {"How to Map a Button:", "Button Behaviors:", "Pairing buttons:", "Output Channels:",
                              "Pit Limiter:"})
        QVERIFY2(text.contains(QLatin1String(title)), title);
    // The channels the dialog offers, and what CH1 and CH2 carry.
    const auto between = [&text](const char *from, const char *to) {
        return text.section(QLatin1String(from), 1).section(QLatin1String(to), 0, 0);
    };
    const QString how = between("How to Map a Button:", "Button Behaviors:");
    const QString out = between("Output Channels:", "Pit Limiter:");
    // The channel rules are given in two sections of the help; both must carry the same facts, so
    // that neither can be changed alone.
    for (const QString &section : {how, out}) {
        QVERIFY2(section.contains(QStringLiteral("CH3 to CH12")), qPrintable(section));
        QVERIFY2(section.contains(QStringLiteral("CH1 carries steering")), qPrintable(section));
        QVERIFY2(section.contains(QStringLiteral("CH2 throttle and brake")), qPrintable(section));
    }
    QVERIFY(out.contains(QStringLiteral("helicopter only CH5")));
    // Wordings that would contradict the channel box must not occur anywhere in the text.
    for (const char *wrong : {"CH4-CH12", "4-12", "1-3", "reserved"})
        QVERIFY2(!text.contains(QLatin1String(wrong)), wrong);
    // And the channel box offers exactly those.
    QCOMPARE(child<QComboBox>("channelBox")->itemText(0), QStringLiteral("CH3"));
    QCOMPARE(child<QComboBox>("channelBox")->itemText(9), QStringLiteral("CH12"));
    QCOMPARE(child<QComboBox>("channelBox")->count(), 10);
}

void TstButtonConfigDialog::helicopterDevicesQualifyNamesAndPrompt()
{
    QVERIFY(m_rig->connectHelicopter());
    velarc::VelarcController &c = m_rig->controller();
    // A joystick button held when the list changes waits for its release.
    m_rig->setButton(m_rig->heliJoystick, 1, true);
    // The device itself is polled here, six times for the debounce, so that it already reports the
    // button as down when the dialog receives it.
    for (int i = 0; i < 6; ++i)
        c.heliJoystick()->poll();
    // The position in the list decides a device's code block: the joystick has 0 to 159, the
    // throttle 160 to 319 and the pedals 320 to 479. The names are matched to devices by the same
    // position.
    m_dialog->setInputDevices({c.heliJoystick(), c.heliThrottle(), c.heliPedals()},
                              {QStringLiteral("Joystick"), QStringLiteral("Throttle"), QStringLiteral("Pedals")});
    auto *label = child<QLabel>("captureLabel");
    QCOMPARE(label->text(), QStringLiteral("Press a button or hat on your joystick or throttle..."));
    polls();

    m_rig->setButton(m_rig->heliThrottle, 2, true);
    polls();
    QVERIFY(m_dialog->isCodePressed(162));
    // Code 2 is the joystick's Button 2; pressing that number on the throttle must not set it.
    QVERIFY(!m_dialog->isCodePressed(2));
    m_rig->setPov(m_rig->heliPedals, 1, 180);
    polls();
    // The joystick button held all along is missing here. The pedal code is 320 for the third
    // device plus 134: 128 for hats, 4 for the second hat and 2 for down.
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{162, 320 + 134}));
    QCOMPARE(label->text(), "Throttle" + Dot + "Button 2  +  Pedals" + Dot + "Hat 2 Down" + More);
    QCOMPARE(m_dialog->buttonName(162), "Throttle" + Dot + "Button 2");
    QCOMPARE(m_dialog->buttonName(128), "Joystick" + Dot + "Hat 1 Up");
    // 480 is the first code past the three devices. It still gets a name, by number, and asking
    // for its state gives false.
    QCOMPARE(m_dialog->buttonName(480), "Device 4" + Dot + "Button 0");
    QVERIFY(!m_dialog->isCodePressed(480 + 2));

    // After a release that is polled through, the same button counts as a new press and is
    // captured last.
    m_rig->setButton(m_rig->heliJoystick, 1, false);
    polls();
    m_rig->setButton(m_rig->heliJoystick, 1, true);
    polls();
    QCOMPARE(m_dialog->capturedCodes(), (QList<int>{162, 454, 1}));

    child<QLineEdit>("actionName")->setText(QStringLiteral("Idle up"));
    child<QPushButton>("addButton")->click();
    const ButtonMapping m = m_dialog->buttonMappings().mappings.first();
    QCOMPARE(m.buttonIndex, 162);
    QCOMPARE(m.extraButtons, (QList<int>{454, 1}));
    QCOMPARE(label->text(), QStringLiteral("Press a button or hat on your joystick or throttle..."));

    // Names past the list fall back to the device number.
    m_dialog->setInputDevices({c.heliJoystick(), c.heliThrottle()}, {QStringLiteral("Joystick")});
    QCOMPARE(m_dialog->buttonName(162), "Device 2" + Dot + "Button 2");
}

void TstButtonConfigDialog::openerStoresTheCopyOnlyOnApply()
{
    velarc::VelarcController &c = m_rig->controller();
    ButtonMappingSet stored = fourMappings();
    c.setButtonMappings(stored);
    // Read back so that the comparisons below are against what the controller holds, not against
    // what was passed to it.
    stored = c.buttonMappings();

    // Cancel: nothing reaches the controller.
    m_dialog->setButtonMappings(c.buttonMappings());
    capture({11});
    child<QLineEdit>("actionName")->setText(QStringLiteral("Winch out"));
    child<QPushButton>("addButton")->click();
    QCOMPARE(m_dialog->buttonMappings().mappings.size(), 5);
    // The dialog edits its own copy: five mappings there, four still in the controller.
    QCOMPARE(c.buttonMappings().mappings, stored.mappings);
    // exec() blocks, so the click is queued beforehand and runs once the dialog's event loop has
    // started. With the dialog as context, the timer does nothing if the dialog is gone.
    QTimer::singleShot(0, m_dialog.get(), [this] { child<QPushButton>("cancelButton")->click(); });
    QCOMPARE(m_dialog->exec(), int(QDialog::Rejected));
    QCOMPARE(c.buttonMappings().mappings, stored.mappings);

    // Apply: the opener hands the edited copy to the setter, once.
    open(&c);
    m_dialog->setButtonMappings(c.buttonMappings());
    child<QListWidget>("mappingList")->setCurrentRow(0);
    invoke("onRemoveMapping");
    QTimer::singleShot(0, m_dialog.get(), [this] { child<QPushButton>("applyButton")->click(); });
    QCOMPARE(m_dialog->exec(), int(QDialog::Accepted));
    // Apply only closes the dialog as accepted. Storing is the job of the opener, who has to read
    // buttonMappings() and pass it to the controller.
    QCOMPARE(c.buttonMappings().mappings, stored.mappings);
    c.setButtonMappings(m_dialog->buttonMappings());
    // Everything except the first entry, Horn, which was removed.
    QCOMPARE(c.buttonMappings().mappings, stored.mappings.mid(1));
}

void TstButtonConfigDialog::withoutAControllerTheListIsStillEdited()
{
    // Replaces the dialog from init() with one that has no controller. The rig still exists and
    // its wheel can still be pressed, but the dialog has no device to read.
    open(nullptr);
    QCOMPARE(child<QLabel>("captureLabel")->text(), QStringLiteral("Press a button on your wheel..."));
    m_dialog->setButtonMappings(fourMappings());
    m_rig->setWheelButton(4, true);
    polls();
    QVERIFY(!m_dialog->isCodePressed(4));

    // Selecting a row supplies its codes without any capture, which is what enables the update
    // here.
    child<QListWidget>("mappingList")->setCurrentRow(0);
    child<QLineEdit>("actionName")->setText(QStringLiteral("Siren"));
    child<QPushButton>("addButton")->click();
    QCOMPARE(m_dialog->buttonMappings().mappings.first().name, QStringLiteral("Siren"));
    QCOMPARE(m_dialog->buttonMappings().mappings.first().buttonIndex, 3);
    child<QListWidget>("mappingList")->setCurrentRow(3);
    // Winch is the last of four rows; its removal leaves three.
    invoke("onRemoveMapping");
    QCOMPARE(m_dialog->buttonMappings().mappings.size(), 3);
    QTimer::singleShot(0, m_dialog.get(), [this] { child<QPushButton>("applyButton")->click(); });
    QCOMPARE(m_dialog->exec(), int(QDialog::Accepted));
    QCOMPARE(lines().first(), QStringLiteral("Siren - Button 3 -> CH3 (press 100%, release 0%)"));
}

// Provides main() with a QApplication, needed for widgets. The two test functions defined after it
// are still part of the run, since Qt Test finds them through the slots declared in the class.
QTEST_MAIN(TstButtonConfigDialog)
// A window's first size is at most two thirds of the screen (720 on a 1080
// screen): the form must not be squeezed below what it needs there, in both
// the press and the rate layout, nor after switching between them.
void TstButtonConfigDialog::formFitsAtAWindowsFirstHeight_data()
{
    QTest::addColumn<QList<int>>("modes");
    // Each row lists the modes to set one after the other; only the state after the last one is
    // measured.
    QTest::newRow("press") << QList<int>{ButtonMapping::Press};
    QTest::newRow("rate") << QList<int>{ButtonMapping::HoldRaise};
    QTest::newRow("press to rate") << QList<int>{ButtonMapping::Press, ButtonMapping::HoldLower};
}

void TstButtonConfigDialog::formFitsAtAWindowsFirstHeight()
{
    QFETCH(QList<int>, modes);
    // The narrowest allowed width is the hard case: wrapped text needs the most height there.
    m_dialog->resize(m_dialog->minimumWidth(), 720);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    for (int mode : modes) {
        setMode(mode);
        // Handles the pending layout requests of this mode before the next one is set, so that the
        // switching row really goes from one finished layout to another.
        QCoreApplication::processEvents();
    }
    // Forces the outer layout first, then the form's, so that the geometry read below is final and
    // not left from an earlier pass.
    m_dialog->layout()->activate();
    auto *content = m_dialog->findChild<QWidget *>(QStringLiteral("kivoDialogContent"));
    QVERIFY(content && content->layout());
    QLayout *form = content->layout();
    form->activate();
    // The first free pixel row; each item has to start at or below it. This assumes that the
    // form's items are stacked from top to bottom in index order.
    int below = form->contentsRect().top();
    for (int i = 0; i < form->count(); ++i) {
        QLayoutItem *item = form->itemAt(i);
        // Spacers and items whose widget is hidden count as empty and have no size to check.
        if (item->isEmpty())
            continue;
        const QRect r = item->geometry();
        // A wrapped text has no single minimum height; what it needs depends on the width it was
        // given, so it is asked with that width.
        const int need = item->hasHeightForWidth() ? item->heightForWidth(r.width()) : item->minimumSize().height();
        QVERIFY2(r.width() >= item->minimumSize().width(), qPrintable(QStringLiteral("item %1 is too narrow").arg(i)));
        QVERIFY2(r.height() >= need, qPrintable(QStringLiteral("item %1: %2 < %3").arg(i).arg(r.height()).arg(need)));
        QVERIFY2(r.top() >= below, qPrintable(QStringLiteral("item %1 overlaps the one above").arg(i)));
        // QRect::bottom() is the last row inside the rectangle: an item at top 10 with height 20
        // has bottom 29, so the next may start at 30.
        below = r.bottom() + 1;
    }
    // Catches a form that is correctly stacked but runs out of the bottom of its area; the added 1
    // matches the way below is counted.
    QVERIFY(below <= form->contentsRect().bottom() + 1);
}

#include "tst_buttonconfigdialog.moc"
