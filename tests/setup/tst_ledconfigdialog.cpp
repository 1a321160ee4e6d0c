/*
 * Drives the LED strip dialog through its widgets and compares both what it shows and the record
 * it would hand back. Most tests build a record, pass it to the opening helper, act on the
 * controls and then read the record again, so a fault in loading, editing or display shows up as a
 * difference between the two. The dialog and its widget lookup live in two members shared by the
 * tests and torn down after each one, so no state passes from test to test. Table-driven tests
 * encode user actions as short step strings that a small loop plays back.
 */
#include "ledparts.h"
#include "sim/modalanswer.h"
#include "setup/colorwheelwidget.h"
#include "setup/ledconfigdialog.h"

#include <QtTest>

#include <climits>
#include <memory>

using kivotest::LedParts;
using kivotest::ModalAnswer;
using velarc::LedColor;
using velarc::LedConfigDialog;
using velarc::LedSettings;
using velarc::LedZone;
using velarc::RgbColor;

namespace {

// The casts are needed because brace initialisation rejects a narrowing from int to quint8. They
// also wrap silently: 256 would become 0, so callers keep to 0 to 255.
RgbColor rgb(int r, int g, int b)
{
    return RgbColor{quint8(r), quint8(g), quint8(b)};
}

// The wheel and the list brushes report QColor while records hold RgbColor, and QCOMPARE wants the
// same type on both sides. The result is opaque, as QColor's alpha defaults to 255.
QColor qc(const RgbColor &c)
{
    return QColor(c.r, c.g, c.b);
}

const RgbColor Red = rgb(255, 0, 0);
const RgbColor Blue = rgb(0, 0, 255);
const RgbColor Green = rgb(0, 255, 0);
const RgbColor Purple = rgb(146, 0, 170);   // palette colours, so the wheel shows them unchanged
const RgbColor Orange = rgb(255, 146, 0);

// The zones join without gaps, 0 to 30, 30 to 70 and 70 to 100, and have three different colours,
// so a wrong row shows up in both the bounds and the colour. Each call returns a new list, so
// tests may slice it freely.
QList<LedZone> threeZones()
{
    return {LedZone{0, 30, Red}, LedZone{30, 70, Green}, LedZone{70, 100, Blue}};
}

} // namespace

// The zones table has QList<LedZone> columns, for which the element type must be known to Qt's
// meta-type system. The macro specialises a global template, so it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(velarc::LedZone)

// The LED strip dialog without a controller: its controls, modes, LED
// navigation, zones, the colours it stores by mode and how it loads a record.
class TstLedConfigDialog : public QObject
{
    Q_OBJECT

private:
    // Declared before m_ui so that, if the fixture itself is destroyed with both set, the lookup
    // goes first and the dialog it was built from goes last.
    std::unique_ptr<LedConfigDialog> m_dialog;
    std::unique_ptr<LedParts> m_ui;

    // Loads the record before showing, so the tests see the state a user would find on opening.
    // The returned reference points into m_ui and stays valid until cleanup() or another open(),
    // which replaces the dialog too; a test that loads a second record calls setLedSettings() on
    // the open dialog instead.
    LedParts &open(const LedSettings &s = LedSettings{})
    {
        m_dialog = std::make_unique<LedConfigDialog>(nullptr);
        m_dialog->setLedSettings(s);
        m_dialog->show();
        // Lets the pending show and layout events run. Later checks depend on it: isVisible() is
        // true only once the ancestors are shown, and sizes are final only after layout.
        QCoreApplication::processEvents();
        m_ui = std::make_unique<LedParts>(m_dialog.get());
        return *m_ui;
    }
    // Takes a new snapshot on every call, so a copy kept in a local variable does not follow later
    // edits.
    LedSettings settings() const { return m_dialog->ledSettings(); }

private slots:
    // QtTest runs this after each test function and each data row, also when a check failed. The
    // lookup is released before the dialog whose widgets it refers to.
    void cleanup()
    {
        m_ui.reset();
        m_dialog.reset();
    }

    // Neither loads a record nor shows the dialog, so it tests what the constructor alone sets up.
    // That is why the groups are checked with isHidden(): isVisible() would be false for any child
    // of an unshown window and prove nothing.
    void freshDialogShowsTheDefaults()
    {
        m_dialog = std::make_unique<LedConfigDialog>(nullptr);
        LedParts ui(m_dialog.get());
        // Comes before any widget is used, because a failed QVERIFY leaves the function and so
        // keeps the lines below from dereferencing a widget that was not found.
        QVERIFY(ui.found());
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Configure LED Strip"));
        QCOMPARE(m_dialog->ledSettings(), LedSettings{});
        QCOMPARE(ui.count->minimum(), 1);
        QCOMPARE(ui.count->maximum(), 300);
        QCOMPARE(ui.count->value(), 8);
        QVERIFY(ui.power->isChecked());
        QCOMPARE(ui.brightness->maximum(), 99);
        QCOMPARE(ui.brightness->value(), 99);
        QCOMPARE(ui.brightnessValue->text(), QStringLiteral("99%"));
        QCOMPARE(ui.active->value(), 100);
        QCOMPARE(ui.activeValue->text(), QStringLiteral("100%"));
        QCOMPARE(ui.mode->count(), 3);
        QCOMPARE(ui.mode->itemText(0), QStringLiteral("Global (All LEDs same color)"));
        QCOMPARE(ui.mode->itemData(1).toString(), QStringLiteral("per_led"));
        QCOMPARE(ui.mode->itemData(2).toString(), QStringLiteral("range"));
        // One row for "None" plus buttons 0 to 31 makes 33. The row is therefore the button index
        // plus one, and the stored value comes from the item data: row 0 holds -1, row 32 holds
        // 31.
        QCOMPARE(ui.powerButton->count(), 33);
        QCOMPARE(ui.powerButton->itemText(0), QStringLiteral("None"));
        QCOMPARE(ui.powerButton->itemData(0).toInt(), -1);
        QCOMPARE(ui.powerButton->itemText(32), QStringLiteral("Button 31"));
        QCOMPARE(ui.powerButton->itemData(32).toInt(), 31);
        QCOMPARE(ui.wheel->size(), QSize(200, 200));
        QCOMPARE(ui.wheel->color(), QColor(0, 255, 0));
        QCOMPARE(ui.swatch->size(), QSize(60, 40));
        QCOMPARE(ui.swatch->styleSheet(),
                 QStringLiteral("background: rgb(0, 255, 0); border: 2px solid #E6EAF0; border-radius: 6px;"));
        // Unpadded here, unlike the label after a colour has been loaded or picked, where each
        // number takes three places ("R:   0  G:   0  B: 255" in colourPreview).
        QCOMPARE(ui.rgb->text(), QStringLiteral("R: 0  G: 255  B: 0"));
        QVERIFY(ui.ledGroup->isHidden());
        QVERIFY(ui.zoneGroup->isHidden());
        QCOMPARE(ui.ledLabel->text(), QStringLiteral("LED 1 / 8"));
        QCOMPARE(ui.zones->height(), 120);
        QCOMPARE(ui.zoneStart->value(), 0);
        QCOMPARE(ui.zoneEnd->value(), 100);
        QVERIFY(!ui.removeZone->isEnabled());
        QCOMPARE(ui.addZone->property("primary").toBool(), true);
        QCOMPARE(ui.save->property("primary").toBool(), true);
        QCOMPARE(ui.info->size(), QSize(20, 20));
        QCOMPARE(ui.info->toolTip(), QStringLiteral("About LED Strip Control"));
        QCOMPARE(m_dialog->property("kivoDialog").toBool(), true);
    }

    // Edits reach the dialog's record at once, without pressing save. Combo row 6 must be stored
    // as button 5, since row 0 is "None", and row 0 must be stored as -1. The new count also has
    // to reach the LED label, although its group is not on screen in this mode.
    void simpleControlsEditTheCopy()
    {
        LedParts &ui = open();
        ui.count->setValue(42);
        ui.brightness->setValue(17);
        ui.active->setValue(60);
        ui.power->setChecked(false);
        ui.powerButton->setCurrentIndex(6);
        const LedSettings s = settings();
        QCOMPARE(s.ledCount, 42);
        QCOMPARE(s.brightness, 17);
        QCOMPARE(ui.brightnessValue->text(), QStringLiteral("17%"));
        QCOMPARE(s.activePercentage, 60);
        QCOMPARE(ui.activeValue->text(), QStringLiteral("60%"));
        QCOMPARE(s.powerOn, false);
        QCOMPARE(s.powerButtonIndex, 5);
        QCOMPARE(ui.ledLabel->text(), QStringLiteral("LED 1 / 42"));
        ui.powerButton->setCurrentIndex(0);
        QCOMPARE(settings().powerButtonIndex, -1);
    }

    void modesAndTheirGroups_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mode");
        QTest::newRow("global") << 0 << 0;
        QTest::newRow("per LED") << 1 << 1;
        QTest::newRow("range") << 2 << 2;
    }

    void modesAndTheirGroups()
    {
        QFETCH(int, index);
        QFETCH(int, mode);
        LedParts &ui = open();
        ui.mode->setCurrentIndex(index);
        QCOMPARE(settings().mode, mode);
        QCOMPARE(ui.ledGroup->isVisible(), mode == 1);
        QCOMPARE(ui.zoneGroup->isVisible(), mode == 2);
        // Leaves the tested mode again, to prove that groups are hidden as well as shown. From
        // global it goes to per LED, so the LED group appears; from the other two it goes to
        // global, so both groups are gone. The zone group is hidden in either case.
        ui.mode->setCurrentIndex(index == 0 ? 1 : 0);
        QCOMPARE(ui.ledGroup->isVisible(), index == 0);
        QCOMPARE(ui.zoneGroup->isHidden(), true);
    }

    // Picks colours in the three modes one after the other on the same dialog and rechecks the
    // other stores after later picks, so a colour written to the wrong place is caught. The order
    // matters: the per LED part relies on the red global colour picked first.
    void coloursAreStoredByMode()
    {
        LedSettings s;
        s.ledCount = 4;
        s.rangeZones = threeZones();
        LedParts &ui = open(s);

        // Global.
        ui.pickRed();
        QCOMPARE(settings().globalColor, Red);
        QCOMPARE(settings().ledColors, QList<LedColor>{});

        // Per LED: the selected LED gets an entry; the global colour stays.
        ui.mode->setCurrentIndex(1);
        QCOMPARE(ui.wheel->color(), qc(Red)); // no entry: the global colour
        // Moves from LED index 0 to index 1. The indexes are zero-based, so the entry expected
        // below is {1, Blue} although the label would read LED 2.
        ui.next->click();
        ui.pickBlue();
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        QCOMPARE(settings().ledColors, (QList<LedColor>{{1, Blue}}));
        ui.pickRed();
        // A second pick for the same LED replaces its entry; a list of two entries for index 1
        // would fail here.
        QCOMPARE(settings().ledColors, (QList<LedColor>{{1, Red}}));
        QCOMPARE(settings().globalColor, Red);

        // Range: the selected zone's colour, shown in its list item.
        ui.mode->setCurrentIndex(2);
        QCOMPARE(ui.zones->currentRow(), 0);
        ui.zones->setCurrentRow(1);
        QCOMPARE(ui.wheel->color(), qc(Green));
        ui.pickBlue();
        QCOMPARE(settings().rangeZones.at(1).color, Blue);
        QCOMPARE(ui.zones->item(1)->background().color(), qc(Blue));
        // Recolouring the list item must not move the selection, or the next pick would go to
        // another zone.
        QCOMPARE(ui.zones->currentRow(), 1);
        QCOMPARE(settings().rangeZones.at(0).color, Red);
        QCOMPARE(settings().globalColor, Red);
        QCOMPARE(settings().ledColors, (QList<LedColor>{{1, Red}}));
    }

    void colourPreview_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("label");
        QTest::newRow("blue") << QColor(0, 0, 255) << QStringLiteral("R:   0  G:   0  B: 255");
        QTest::newRow("mixed") << QColor(36, 146, 85) << QStringLiteral("R:  36  G: 146  B:  85");
    }

    // The colour arrives through the loaded global colour, not through a pick, so this covers the
    // path from record to label, swatch and wheel. The label pads to three places, so 36 becomes "
    // 36" and the text keeps its length when the colour changes.
    void colourPreview()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, label);
        LedSettings s;
        s.globalColor = rgb(colour.red(), colour.green(), colour.blue());
        LedParts &ui = open(s);
        QCOMPARE(ui.rgb->text(), label);
        QCOMPARE(ui.swatch->styleSheet(), QStringLiteral("background: rgb(%1, %2, %3); border: 2px solid #E6EAF0; "
                                                         "border-radius: 6px;")
                                              .arg(colour.red())
                                              .arg(colour.green())
                                              .arg(colour.blue()));
        QCOMPARE(m_dialog->wheelColor(), colour);
    }

    // The label counts from 1 and the index from 0. Stepping stops at either end: "nnnn" with
    // three LEDs goes 1, 2, 2, 2. Lowering the count moves the selection only if it no longer
    // fits: with index 6, a count of 4 gives index 3, while index 2 survives a count of 5.
    void ledNavigation_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("steps"); // n next, b back, c<k> count
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("next");
        QTest::newRow("start") << 8 << 0 << "" << 0 << "LED 1 / 8" << false << true;
        QTest::newRow("two on") << 8 << 0 << "nn" << 2 << "LED 3 / 8" << true << true;
        QTest::newRow("to the end and past it") << 3 << 0 << "nnnn" << 2 << "LED 3 / 3" << true << false;
        QTest::newRow("back at the start") << 8 << 1 << "bbb" << 0 << "LED 1 / 8" << false << true;
        QTest::newRow("count lowered below the selection") << 8 << 6 << "c4" << 3 << "LED 4 / 4" << true << false;
        QTest::newRow("count lowered above the selection") << 8 << 2 << "c5" << 2 << "LED 3 / 5" << true << true;
        QTest::newRow("single LED") << 8 << 5 << "c1" << 0 << "LED 1 / 1" << false << false;
    }

    void ledNavigation()
    {
        QFETCH(int, count);
        QFETCH(int, selected);
        QFETCH(QString, steps);
        QFETCH(int, index);
        QFETCH(QString, label);
        QFETCH(bool, back);
        QFETCH(bool, next);
        LedSettings s;
        s.mode = LedSettings::PerLed;
        s.ledCount = count;
        s.selectedLedIndex = selected;
        LedParts &ui = open(s);
        // The slots are invoked by name because click() does nothing on a disabled button, and
        // steps past either end must reach the slot itself. Renaming a slot would still compile,
        // and the call would then have no effect. A count step reads the rest of the string as its
        // number, so it has to come last in a row.
        for (int i = 0; i < steps.size(); ++i) {
            if (steps.at(i) == QLatin1Char('n'))
                QMetaObject::invokeMethod(m_dialog.get(), "onNextLed");
            else if (steps.at(i) == QLatin1Char('b'))
                QMetaObject::invokeMethod(m_dialog.get(), "onPreviousLed");
            else if (steps.at(i) == QLatin1Char('c'))
                ui.count->setValue(steps.mid(++i).toInt());
        }
        QCOMPARE(settings().selectedLedIndex, index);
        QCOMPARE(ui.ledLabel->text(), label);
        QCOMPARE(ui.previous->isEnabled(), back);
        QCOMPARE(ui.next->isEnabled(), next);
    }

    // Loading shows the global colour even though the selected LED has an entry of its own; only
    // moving to an LED looks its entry up. The entries are stored out of order, so the lookup must
    // go by LED index: index 1 finds Orange and index 0 finds Blue, whatever their places in the
    // list.
    void perLedShowsTheGlobalColourUntilItMoves()
    {
        LedSettings s;
        s.mode = LedSettings::PerLed;
        s.globalColor = Purple;
        s.selectedLedIndex = 1;
        s.ledColors = {LedColor{1, Orange}, LedColor{0, Blue}};
        LedParts &ui = open(s);
        QCOMPARE(ui.wheel->color(), qc(Purple));
        ui.next->click();
        QCOMPARE(ui.wheel->color(), qc(Purple)); // LED 3 has no entry
        ui.previous->click();
        QCOMPARE(ui.wheel->color(), qc(Orange));
        ui.previous->click();
        QCOMPARE(ui.wheel->color(), qc(Blue));
        QCOMPARE(ui.rgb->text(), QStringLiteral("R:   0  G:   0  B: 255"));
        // Changing the count leaves the wheel alone.
        ui.count->setValue(1);
        QCOMPARE(ui.wheel->color(), qc(Blue));
        // The expected record starts from the loaded one and changes two fields, so everything
        // else must be untouched. The entry for LED index 1 has to survive even though the count
        // is now 1. The lambda is called on the spot and builds this value inside the comparison.
        QCOMPARE(settings(), [&] {
            LedSettings e = s;
            e.ledCount = 1;
            e.selectedLedIndex = 0;
            return e;
        }());
    }

    // A new zone runs from the end of the last one to 100 in the global colour, so adding after a
    // zone that ends at 100 gives 100 to 100. After a removal the row number stays if it still
    // exists and otherwise drops to the new last row: removing row 2 of three selects row 1,
    // removing row 1 keeps row 1, and removing the only zone gives -1.
    void zones_data()
    {
        QTest::addColumn<QList<LedZone>>("stored");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("steps"); // a add, r remove, s<k> select row k, b<k> start, e<k> end
        QTest::addColumn<QList<LedZone>>("zones");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("texts");
        const RgbColor g = Purple; // the global colour
        QTest::newRow("first zone") << QList<LedZone>{} << 0 << "a" << QList<LedZone>{{0, 100, g}} << 0
                                    << QStringList{"Zone 1: 0% - 100%"};
        QTest::newRow("second starts where the last ends")
            << QList<LedZone>{} << 0 << "aa" << QList<LedZone>{{0, 100, g}, {100, 100, g}} << 1
            << QStringList{"Zone 1: 0% - 100%", "Zone 2: 100% - 100%"};
        QTest::newRow("after an edited end") << QList<LedZone>{{0, 40, Red}} << 0 << "a"
                                             << QList<LedZone>{{0, 40, Red}, {40, 100, g}} << 1
                                             << QStringList{"Zone 1: 0% - 40%", "Zone 2: 40% - 100%"};
        QTest::newRow("removing the last of three selects the second")
            << threeZones() << 2 << "r" << threeZones().mid(0, 2) << 1
            << QStringList{"Zone 1: 0% - 30%", "Zone 2: 30% - 70%"};
        QTest::newRow("removing the first selects the one that was second")
            << threeZones() << 0 << "r" << threeZones().mid(1) << 0
            << QStringList{"Zone 1: 30% - 70%", "Zone 2: 70% - 100%"};
        QTest::newRow("removing the middle one")
            << threeZones() << 0 << "s1r" << QList<LedZone>{threeZones().at(0), threeZones().at(2)} << 1
            << QStringList{"Zone 1: 0% - 30%", "Zone 2: 70% - 100%"};
        QTest::newRow("removing the only zone") << QList<LedZone>{{5, 6, Red}} << 0 << "r" << QList<LedZone>{}
                                                << -1 << QStringList{};
        // The two bounds do not push each other. Start becomes 80 while end is still 100, then end
        // becomes 20, and the zone is kept as 80 to 20 without being swapped.
        QTest::newRow("start after end accepted")
            << QList<LedZone>{{0, 100, Red}} << 0 << "b80e20" << QList<LedZone>{{80, 20, Red}} << 0
            << QStringList{"Zone 1: 80% - 20%"};
        QTest::newRow("bounds of the selected zone only")
            << threeZones() << 0 << "s2b10" << QList<LedZone>{threeZones().at(0), threeZones().at(1), {10, 100, Blue}}
            << 2 << QStringList{"Zone 1: 0% - 30%", "Zone 2: 30% - 70%", "Zone 3: 10% - 100%"};
        QTest::newRow("no zones: bounds change nothing")
            << QList<LedZone>{} << 0 << "b40e60r" << QList<LedZone>{} << -1 << QStringList{};
    }

    void zones()
    {
        QFETCH(QList<LedZone>, stored);
        QFETCH(int, selected);
        QFETCH(QString, steps);
        QFETCH(QList<LedZone>, zones);
        QFETCH(int, row);
        QFETCH(QStringList, texts);
        LedSettings s;
        s.mode = LedSettings::Range;
        s.globalColor = Purple;
        s.rangeZones = stored;
        s.selectedZoneIndex = selected;
        LedParts &ui = open(s);
        // Each step is a letter with an optional number. For "b80e20", j stops at 3, n is 80 and i
        // is set to 2, so the loop's own increment lands on the "e". A letter without digits gives
        // n = 0, which add and remove ignore.
        for (int i = 0; i < steps.size(); ++i) {
            const QChar c = steps.at(i);
            int j = i + 1;
            while (j < steps.size() && steps.at(j).isDigit())
                ++j;
            const int n = steps.mid(i + 1, j - i - 1).toInt();
            // Removal goes through the slot and not the button, because the button is disabled
            // while there are no zones and the last row of the table needs the call to arrive
            // anyway.
            if (c == QLatin1Char('a'))
                ui.addZone->click();
            else if (c == QLatin1Char('r'))
                QMetaObject::invokeMethod(m_dialog.get(), "onRemoveZone");
            else if (c == QLatin1Char('s'))
                ui.zones->setCurrentRow(n);
            else if (c == QLatin1Char('b'))
                ui.zoneStart->setValue(n);
            else if (c == QLatin1Char('e'))
                ui.zoneEnd->setValue(n);
            i = j - 1;
        }
        QCOMPARE(settings().rangeZones, zones);
        QCOMPARE(ui.zoneTexts(), texts);
        QCOMPARE(ui.zones->currentRow(), row);
        // Removing the only stored zone does run this check and expects the stored index to become
        // -1.
        if (!stored.isEmpty()) // without any zone the stored index stays
            QCOMPARE(settings().selectedZoneIndex, row);
        QCOMPARE(ui.removeZone->isEnabled(), !zones.isEmpty());
        // Row -1 means an empty list, where zones.at(row) would be out of range. Otherwise the
        // wheel and both bounds must follow the zone that ended up selected, not the one that was
        // added, removed or left.
        if (row >= 0) {
            QCOMPARE(ui.wheel->color(), qc(zones.at(row).color));
            QCOMPARE(ui.zoneStart->value(), zones.at(row).startPercent);
            QCOMPARE(ui.zoneEnd->value(), zones.at(row).endPercent);
        }
    }

    // With no zone to take the colour, a pick in this mode changes the display only. It must not
    // fall back to the global colour, which the comparison of the whole record would reveal.
    void rangeWithoutZonesOnlyMovesTheSwatch()
    {
        LedSettings s;
        s.mode = LedSettings::Range;
        LedParts &ui = open(s);
        QVERIFY(!ui.removeZone->isEnabled());
        ui.pickRed();
        QCOMPARE(ui.rgb->text(), QStringLiteral("R: 255  G:   0  B:   0"));
        QCOMPARE(settings(), s);
    }

    // Text turns black when the mean of the three channels, divided as integers, is above 128.
    // (255 + 130 + 0) / 3 is 385 / 3, cut to 128, so white; (255 + 132 + 0) / 3 is 129, so black.
    void zoneTextContrast_data()
    {
        QTest::addColumn<RgbColor>("colour");
        QTest::addColumn<QColor>("text");
        QTest::newRow("mean 128") << rgb(128, 128, 128) << QColor(Qt::white);
        QTest::newRow("mean 129") << rgb(129, 129, 129) << QColor(Qt::black);
        QTest::newRow("mean 128 by integer division") << rgb(255, 130, 0) << QColor(Qt::white);
        QTest::newRow("mean 129 by integer division") << rgb(255, 132, 0) << QColor(Qt::black);
        QTest::newRow("black") << rgb(0, 0, 0) << QColor(Qt::white);
        QTest::newRow("white") << rgb(255, 255, 255) << QColor(Qt::black);
    }

    void zoneTextContrast()
    {
        QFETCH(RgbColor, colour);
        QFETCH(QColor, text);
        LedSettings s;
        s.mode = LedSettings::Range;
        s.rangeZones = {LedZone{0, 100, colour}, LedZone{0, 100, Red}};
        s.selectedZoneIndex = 1;
        LedParts &ui = open(s);
        QCOMPARE(ui.zones->item(0)->background().color(), qc(colour));
        // A brush also reports a colour when its style is NoBrush, and then paints nothing, so the
        // colour check alone would not show that the background is filled.
        QCOMPARE(ui.zones->item(0)->background().style(), Qt::SolidPattern);
        QCOMPARE(ui.zones->item(0)->foreground().color(), text);
    }

    // The list's style sheet draws item borders, which by itself would paint
    // over the zone colours: they must show in the list as drawn.
    void zoneColoursAreDrawn()
    {
        LedSettings s;
        s.mode = LedSettings::Range;
        s.rangeZones = {LedZone{0, 50, Red}, LedZone{50, 100, Blue}};
        // Selects the second zone so that the selection highlight does not cover the first one,
        // whose pixel is sampled below.
        s.selectedZoneIndex = 1;
        LedParts &ui = open(s);
        // Grabs the viewport and not the whole list, because visualItemRect() returns viewport
        // coordinates; the list's frame would shift the sampled point.
        const QImage image = ui.zones->viewport()->grab().toImage();
        const QRect first = ui.zones->visualItemRect(ui.zones->item(0));
        QCOMPARE(image.pixelColor(first.left() + 3, first.center().y()), qc(Red));
    }

    // Every group gets the height it needs; what does not fit the screen scrolls.
    void groupsAreNotSquashed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("global") << 0;
        QTest::newRow("per LED") << 1;
        QTest::newRow("range") << 2;
    }

    void groupsAreNotSquashed()
    {
        QFETCH(int, mode);
        LedSettings s;
        s.mode = mode;
        s.rangeZones = threeZones();
        open(s);
        QCoreApplication::processEvents();
        // The search is recursive, so nested group boxes count as well. Hidden ones are skipped,
        // since a layout gives them no height, and the title in the failure message tells which
        // group was too low.
        for (QGroupBox *g : m_dialog->findChildren<QGroupBox *>()) {
            if (g->isVisible())
                QVERIFY2(g->height() >= g->minimumSizeHint().height(), qPrintable(g->title()));
        }
        QVERIFY(m_dialog->height() >= 650);
        QVERIFY(m_dialog->width() >= 420);
    }

    // Tab walks the settings top to bottom, then the dialog's buttons and the
    // close X.
    void tabOrderFollowsTheForm()
    {
        open();
        // From the window round: the first one is where the focus starts.
        QStringList names;
        QWidget *window = m_dialog.get();
        // The focus chain is a ring that holds widgets whatever their focus policy, so the walk
        // ends when it is back at the window and keeps only those that accept Tab. Hidden and
        // disabled widgets are in the ring too, which is why the LED and zone controls are
        // expected here although the dialog opens in global mode.
        for (QWidget *at = window->nextInFocusChain(); at != window; at = at->nextInFocusChain()) {
            if (at->focusPolicy() & Qt::TabFocus) {
                const auto *button = qobject_cast<QAbstractButton *>(at);
                // Buttons without an object name are listed by their text, such as "?" or
                // "Cancel". The empty string that ends the expected list stands for a widget that
                // has neither.
                names << (at->objectName().isEmpty() && button ? button->text() : at->objectName());
            }
        }
        // The name Qt gives the line edit inside a spin box. That line edit is a focus widget of
        // its own, so the name follows each of the three spin boxes.
        const QString spin = QStringLiteral("qt_spinbox_lineedit");
        const QStringList expected = {QStringLiteral("ledScroll"), QStringLiteral("?"), QStringLiteral("ledCount"), spin,
                                      QStringLiteral("ledPower"), QStringLiteral("ledBrightness"),
                                      QStringLiteral("ledActive"), QStringLiteral("ledMode"),
                                      QStringLiteral("ledPowerButton"), QStringLiteral("ledPrevious"),
                                      QStringLiteral("ledNext"), QStringLiteral("ledZoneList"),
                                      QStringLiteral("ledAddZone"), QStringLiteral("ledRemoveZone"),
                                      QStringLiteral("ledZoneStart"), spin, QStringLiteral("ledZoneEnd"), spin,
                                      QStringLiteral("ledApplyToReceiver"), QStringLiteral("Cancel"),
                                      QStringLiteral("Save Settings"), QString()};
        QCOMPARE(names, expected);
    }

    // The wheel's colour depends on the mode: the global one, or in range mode the selected
    // zone's, here row 1 and so Green. Without zones, range mode falls back to the global colour.
    void loading_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withZones");
        QTest::addColumn<QColor>("wheel");
        QTest::newRow("global with stored zones") << 0 << true << qc(Purple);
        QTest::newRow("per LED with an entry for the selected LED") << 1 << true << qc(Purple);
        QTest::newRow("range with zones: the selected zone") << 2 << true << qc(Green);
        QTest::newRow("range without zones: the global colour") << 2 << false << qc(Purple);
    }

    void loading()
    {
        QFETCH(int, mode);
        QFETCH(bool, withZones);
        QFETCH(QColor, wheel);
        LedSettings s;
        s.mode = mode;
        s.ledCount = 12;
        s.brightness = 40;
        s.activePercentage = 75;
        s.powerOn = false;
        s.powerButtonIndex = 7;
        s.globalColor = Purple;
        s.ledColors = {LedColor{0, Orange}};
        if (withZones)
            s.rangeZones = threeZones();
        s.selectedZoneIndex = 1;
        s.pushState = 5; // the controller's run-time words pass through untouched
        s.pushActive = true;
        s.pushItem = 3;
        LedParts &ui = open(s);
        // Filling the controls fires the same change signals as a user's edit, so this guards
        // against loading that writes back into the record.
        QCOMPARE(settings(), s);
        QCOMPARE(ui.count->value(), 12);
        QCOMPARE(ui.brightness->value(), 40);
        QCOMPARE(ui.brightnessValue->text(), QStringLiteral("40%"));
        QCOMPARE(ui.active->value(), 75);
        QCOMPARE(ui.activeValue->text(), QStringLiteral("75%"));
        QVERIFY(!ui.power->isChecked());
        QCOMPARE(ui.mode->currentIndex(), mode);
        QCOMPARE(ui.powerButton->currentText(), QStringLiteral("Button 7"));
        QCOMPARE(ui.ledLabel->text(), QStringLiteral("LED 1 / 12"));
        QCOMPARE(ui.zones->count(), withZones ? 3 : 0);
        QCOMPARE(ui.wheel->color(), wheel);
        // Both sides are cut to 26 characters to leave out the border part of the style. That is
        // exactly the length of "background: rgb(0, 255, 0)"; for Purple the cut falls inside the
        // last number, on both sides alike.
        QCOMPARE(ui.swatch->styleSheet().left(26),
                 QStringLiteral("background: rgb(%1, %2, %3)").arg(wheel.red()).arg(wheel.green()).arg(wheel.blue())
                     .left(26));
        QCOMPARE(ui.ledGroup->isVisible(), mode == 1);
        QCOMPARE(ui.zoneGroup->isVisible(), mode == 2);
    }

    // Button 40 has no row, so the combo can only show "None". Opening and saving must still keep
    // 40, and the value changes only when the user picks a row: row 3 stores button 2.
    void powerButtonWithoutAnItemKeepsItsValue()
    {
        LedSettings s;
        s.powerButtonIndex = 40;
        LedParts &ui = open(s);
        QCOMPARE(ui.powerButton->currentText(), QStringLiteral("None"));
        QCOMPARE(settings().powerButtonIndex, 40);
        ui.powerButton->setCurrentIndex(3);
        QCOMPARE(settings().powerButtonIndex, 2);
    }

    // Loads a default record over a range record in the same dialog, so leftover list rows, a
    // visible zone group or an old button would show. The widget references stay valid because the
    // dialog is not rebuilt.
    void loadingTwiceReplacesEverything()
    {
        LedSettings first;
        first.mode = LedSettings::Range;
        first.rangeZones = threeZones();
        first.powerButtonIndex = 3;
        LedParts &ui = open(first);
        LedSettings second;
        second.powerButtonIndex = -1;
        m_dialog->setLedSettings(second);
        QCOMPARE(settings(), second);
        QCOMPARE(ui.zones->count(), 0);
        QVERIFY(!ui.zoneGroup->isVisible());
        QCOMPARE(ui.powerButton->currentText(), QStringLiteral("None"));
    }

    // The shown ranges are 1 to 300 LEDs, brightness 0 to 99 and active share 0 to 100. The
    // selection is limited after the count: 1000 LEDs become 300, so index 500 becomes 299 and
    // reads LED 300 / 300.
    void badRecordsAreShownClamped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("selectedLed");
        QTest::addColumn<int>("shownCount");
        QTest::addColumn<int>("shownBrightness");
        QTest::addColumn<int>("shownActive");
        QTest::addColumn<QString>("label");
        QTest::newRow("no LEDs") << 0 << 99 << 100 << 0 << 1 << 99 << 100 << "LED 1 / 1";
        QTest::newRow("a thousand LEDs") << 1000 << 99 << 100 << 500 << 300 << 99 << 100 << "LED 300 / 300";
        QTest::newRow("too bright") << 8 << 150 << 100 << 0 << 8 << 99 << 100 << "LED 1 / 8";
        QTest::newRow("negative") << -4 << -20 << -5 << -3 << 1 << 0 << 0 << "LED 1 / 1";
        QTest::newRow("over 100 percent") << 8 << 99 << 250 << 0 << 8 << 99 << 100 << "LED 1 / 8";
        QTest::newRow("selection past the end") << 8 << 99 << 100 << 40 << 8 << 99 << 100 << "LED 8 / 8";
    }

    void badRecordsAreShownClamped()
    {
        QFETCH(int, count);
        QFETCH(int, brightness);
        QFETCH(int, active);
        QFETCH(int, selectedLed);
        QFETCH(int, shownCount);
        QFETCH(int, shownBrightness);
        QFETCH(int, shownActive);
        QFETCH(QString, label);
        LedSettings s;
        s.mode = LedSettings::PerLed;
        s.ledCount = count;
        s.brightness = brightness;
        s.activePercentage = active;
        s.selectedLedIndex = selectedLed;
        LedParts &ui = open(s);
        QCOMPARE(ui.count->value(), shownCount);
        QCOMPARE(ui.brightness->value(), shownBrightness);
        QCOMPARE(ui.brightnessValue->text(), QStringLiteral("%1%").arg(shownBrightness));
        QCOMPARE(ui.active->value(), shownActive);
        QCOMPARE(ui.ledLabel->text(), label);
        // What is saved is what the dialog showed.
        QCOMPARE(settings().ledCount, shownCount);
        QCOMPARE(settings().brightness, shownBrightness);
        QCOMPARE(settings().activePercentage, shownActive);
        // With a count of 1 both buttons are disabled and the clicks do nothing, so in the
        // "negative" row the loaded -3 must already have been brought to 0.
        ui.next->click();
        ui.previous->click();
        QVERIFY(settings().selectedLedIndex >= 0 && settings().selectedLedIndex < shownCount);
    }

    // Unlike the count and the percentages, zones and LED entries are not corrected on loading.
    // The bounds -50 and 400 appear as 0 and 100 in the spin boxes, but that clamping must not be
    // written back. An invalid zone index goes to the first row, not to the last as an LED index
    // past the end does.
    void oddZonesAndEntriesAreListedAsStored()
    {
        LedSettings s;
        s.mode = LedSettings::Range;
        s.rangeZones = {LedZone{-50, 400, Red}, LedZone{INT_MAX, INT_MIN, Blue}, LedZone{90, 10, Green}};
        s.ledColors = {LedColor{-7, Red}, LedColor{INT_MAX, Blue}};
        s.selectedZoneIndex = 77;
        LedParts &ui = open(s);
        QCOMPARE(ui.zoneTexts(),
                 (QStringList{"Zone 1: -50% - 400%", QStringLiteral("Zone 2: %1% - %2%").arg(INT_MAX).arg(INT_MIN),
                              "Zone 3: 90% - 10%"}));
        QCOMPARE(ui.zones->currentRow(), 0); // an invalid selection falls back to the first zone
        QCOMPARE(ui.zoneStart->value(), 0);   // shown clamped ...
        QCOMPARE(ui.zoneEnd->value(), 100);
        QCOMPARE(settings().rangeZones, s.rangeZones); // ... kept as stored
        QCOMPARE(settings().ledColors, s.ledColors);
        ui.mode->setCurrentIndex(1);
        QCOMPARE(ui.wheel->color(), qc(s.globalColor));
    }

    void thousandsOfZones()
    {
        LedSettings s;
        s.mode = LedSettings::Range;
        // The last stored zone has i = 2999 and so runs from 99 to 100, which makes the added one
        // 100 to 100. It is selected on being added, so the removal takes it away again and the
        // selection returns to row 2999.
        for (int i = 0; i < 3000; ++i)
            s.rangeZones << LedZone{i % 100, 100, i % 2 ? Red : Blue};
        s.selectedZoneIndex = 2999;
        LedParts &ui = open(s);
        QCOMPARE(ui.zones->count(), 3000);
        QCOMPARE(ui.zones->currentRow(), 2999);
        ui.addZone->click();
        QCOMPARE(ui.zones->count(), 3001);
        QCOMPARE(settings().rangeZones.last(), (LedZone{100, 100, s.globalColor}));
        QMetaObject::invokeMethod(m_dialog.get(), "onRemoveZone");
        QCOMPARE(ui.zones->count(), 3000);
        QCOMPARE(ui.zones->currentRow(), 2999);
    }

    void infoBox()
    {
        LedParts &ui = open();
        QString style;
        // Must exist before the click: the result is read straight afterwards without waiting, so
        // the box has to open and be answered while click() is still running. The style sheet is
        // copied inside the callback, before OK closes the box. The cast assumes that the widget
        // is a QMessageBox.
        ModalAnswer answer([&style](QWidget *w) {
            style = w->styleSheet();
            static_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click();
        });
        ui.info->click();
        const kivotest::ModalSeen &seen = answer.seen();
        QCOMPARE(seen.count, 1);
        QVERIFY(style.contains(QLatin1String("#F3F5F8")));
        QVERIFY(style.contains(QLatin1String("padding: 8px 24px")));
        QCOMPARE(seen.title, QStringLiteral("About LED Strip Control"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        QVERIFY(seen.text.startsWith(
            QStringLiteral("<b>LED Strip Control</b><br><br>Control an addressable LED strip (WS2812/NeoPixel) "
                           "connected to the RP2040 receiver.")));
        for (const char *section :
             {"<b>Basic Settings:</b>", "<b>Color Wheel:</b>", "<b>Mode:</b>", "<b>Power Button:</b>",
              "<b>Apply to Receiver (USB):</b>", "1-300", "0-99%", "CH12"})
            QVERIFY2(seen.text.contains(QLatin1String(section)), section);
    }

    // Without a controller "Apply to Receiver (USB)" does nothing at all.
    void applyWithoutControllerDoesNothing()
    {
        LedParts &ui = open();
        // Stands ready to press OK, so an unexpected message box would be closed and counted
        // instead of blocking the run. The short wait afterwards gives a box opened later through
        // the event loop time to appear.
        ModalAnswer answer(ModalAnswer::click(QMessageBox::Ok));
        ui.apply->click();
        QTest::qWait(30);
        QCOMPARE(answer.seen().count, 0);
        QVERIFY(ui.apply->isEnabled());
    }
};

// Creates the application object that widgets need and runs the private slots as tests, apart from
// cleanup() and the _data functions. The moc output is included below because the Q_OBJECT class
// is defined in this source and not in a header.
QTEST_MAIN(TstLedConfigDialog)
#include "tst_ledconfigdialog.moc"
