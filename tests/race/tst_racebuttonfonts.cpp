// Under the program's style sheet, whose button rule sets a font of its own:
// the race buttons that ask for a font of their own must still get it.

#include "../kivoui/kittest.h"

#include "race/racecontrol.h"
#include "race/ui/racecardialog.h"
#include "race/ui/racecontrolpage.h"

#include <QPushButton>
#include <QTest>

#include <cmath>
#include <memory>

// Checks the fonts of race buttons after the program's theme has been applied once for the whole
// run. Each test builds its own race control and window, finds the buttons by object name and
// compares the resolved font with exact sizes and weights. Race control is shut down while the
// widgets that point to it still exist.
class TestRaceButtonFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }
    void stopAllIsBoldSpacedAndLarge();
    void stepperButtonsAreLarge();
};

void TestRaceButtonFonts::stopAllIsBoldSpacedAndLarge()
{
    velarc::RaceControl control;
    QWidget window;
    auto *page = new velarc::RaceControlPage(&control, &window);
    window.resize(900, 600);
    window.show();
    auto *stopAll = page->findChild<QPushButton *>(QStringLiteral("stopAllButton"));
    QVERIFY(stopAll);
    // Style sheet fonts are settled when a widget is polished, so polishing is forced before the
    // font is read. The size must come out as 17 * 0.75 = 12.75 points.
    stopAll->ensurePolished();
    const QFont f = stopAll->font();
    QCOMPARE(f.pointSizeF(), 17 * 0.75);
    QCOMPARE(f.weight(), QFont::Weight(700));
    QCOMPARE(f.letterSpacingType(), QFont::AbsoluteSpacing);
    QVERIFY(std::abs(f.letterSpacing() - 1.5) < 0.02);
    control.shutdown();
}

void TestRaceButtonFonts::stepperButtonsAreLarge()
{
    velarc::RaceControl control;
    QWidget window;
    // No station is set up for the id "none", so the dialog has to create its step buttons without
    // one.
    auto *dialog = new velarc::RaceCarDialog(&control, QStringLiteral("none"), 0, &window);
    window.show();
    dialog->show();
    const QStringList names{QStringLiteral("capMinus"), QStringLiteral("capPlus"), QStringLiteral("trimMinus"),
                            QStringLiteral("trimPlus"), QStringLiteral("strengthPlus")};
    for (const QString &name : names) {
        auto *b = dialog->findChild<QPushButton *>(name);
        QVERIFY2(b, qPrintable(name));
        b->ensurePolished();
        QCOMPARE(b->font().pointSizeF(), 18 * 0.75);
        QCOMPARE(b->font().weight(), QFont::Weight(600));
    }
    control.shutdown();
}

QTEST_MAIN(TestRaceButtonFonts)
#include "tst_racebuttonfonts.moc"
