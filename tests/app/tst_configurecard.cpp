// The RC-car page's Configure card and the debug console card.

#include "app/logrouter.h"
#include "kivoui/listrow.h"
#include "kivoui/segmented.h"
#include "windowrig.h"

#include <QStackedWidget>
#include <QTextEdit>
#include <QtTest>

using apptest::WindowRig;

// Widgets are looked up by object name, so renaming one in the page makes findChild return null
// here even when the page still works. Each test opens its own window through WindowRig and keeps
// nothing in members of the class.
class TestConfigureCard : public QObject
{
    Q_OBJECT

private slots:
    void init() { WindowRig::acceptDisclaimer(); }

    void theStoredTabIsClamped_data()
    {
        // The column is a QVariant so that one table can hold an absent value, numbers and text.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("missing") << QVariant() << 0;
        QTest::newRow("extras") << QVariant(1) << 1;
        // The card has three tabs, 0 to 2, so 7 comes down to 2 and -3 in the next row comes up to
        // 0.
        QTest::newRow("too high") << QVariant(7) << 2;
        QTest::newRow("negative") << QVariant(-3) << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 0;
    }
    void theStoredTabIsClamped()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        WindowRig w(false);
        // The invalid QVariant of the "missing" row means that the key must not exist at all.
        // Either way the setting is in place before open(), because the page picks its tab while
        // it is being built.
        if (stored.isValid())
            QSettings().setValue(QStringLiteral("ui/carConfigureTab"), stored);
        else
            QSettings().remove(QStringLiteral("ui/carConfigureTab"));
        MainWindow &win = w.open();
        auto *tabs = win.findChild<kivo::Segmented *>(QStringLiteral("configureTabs"));
        auto *stack = win.findChild<QStackedWidget *>(QStringLiteral("configureStack"));
        QVERIFY(tabs && stack);
        QCOMPARE(tabs->currentIndex(), shown);
        QCOMPARE(stack->currentIndex(), shown);
        // Building the page never writes the key.
        QCOMPARE(QSettings().value(QStringLiteral("ui/carConfigureTab")), stored);

        // Picks the next tab and wraps round, so 2 leads to 0. It always differs from the shown
        // tab, which makes the call below a real change that has to move the stack and store the
        // index.
        const int other = (shown + 1) % 3;
        tabs->setCurrentIndex(other);
        QCOMPARE(stack->currentIndex(), other);
        QCOMPARE(QSettings().value(QStringLiteral("ui/carConfigureTab")).toInt(), other);
    }

    void theRowsStandInTheirTabs()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        auto *stack = win.findChild<QStackedWidget *>(QStringLiteral("configureStack"));
        // Entry i lists the row titles of stack page i. The lists are compared whole, so adding,
        // renaming, reordering or moving a row to another tab means changing this table too.
        const QStringList expected[] = {
            {"Axis config", "Drive settings", "Button mapping", "Force feedback"},
            {"LED strip", "Dashboard", "Motion rig output", "FFB and motion calibration", "FFB and motion preview",
             "Setup guide", "Debug console"},
            {"ORN Transmitter", "ORN Receiver V4", "ORN Receiver", "Transmitter SoC", "Transmitter SoC (V2)"},
        };
        for (int i = 0; i < 3; ++i) {
            QStringList titles;
            for (kivo::ListRow *row : stack->widget(i)->findChildren<kivo::ListRow *>())
                titles << row->text();
            QCOMPARE(titles, expected[i]);
        }
    }

    void theDebugRowShowsAndHidesTheConsole()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        win.show();
        auto *row = win.findChild<kivo::ListRow *>(QStringLiteral("toggleDebugBtn"));
        QWidget *card = win.findChild<QWidget *>(QStringLiteral("debugConsoleCard"));
        QVERIFY(row && card);
        // isHidden() reports the card's own state only. isVisible() would also depend on whether
        // the page around the card is the one on show, which this test does not arrange.
        QVERIFY(card->isHidden());
        row->click();
        QVERIFY(!card->isHidden());
        // The row's text names what the next click will do, so it changes together with the card.
        QCOMPARE(row->text(), QStringLiteral("Hide debug console"));
        row->click();
        QVERIFY(card->isHidden());
        QCOMPARE(row->text(), QStringLiteral("Debug console"));
    }

    void logLinesReachTheConsoleAsText()
    {
        WindowRig w(false);
        MainWindow &win = w.open();
        auto *console = win.findChild<QTextEdit *>(QStringLiteral("consoleOutput"));
        QVERIFY(console);
        // Sent before the window is shown, so the line has to survive the wait until the console
        // can be seen.
        velarc::LogRouter::deliverQueued(QtInfoMsg, QStringLiteral("<b>not bold</b> from the log"));
        // Lines wait while the console is out of sight, and show with it.
        win.show();
        win.showPage(MainWindow::CarPage);
        // The card starts hidden, so one toggle opens it. The car page must be the current one as
        // well, or the console would stay invisible.
        win.onToggleDebugPanel();
        QTRY_VERIFY(console->isVisible());
        // Had the line been taken as rich text, the tags would be missing from the plain text.
        QTRY_VERIFY(console->toPlainText().contains(QStringLiteral("<b>not bold</b> from the log")));
    }
};

QTEST_MAIN(TestConfigureCard)
#include "tst_configurecard.moc"
