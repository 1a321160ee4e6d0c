/*
 * Checks the dark theme: replaced colour tokens, the recoloured application sheet, and inline
 * sheets that are rewritten as soon as a widget sets them. The dark theme is applied once before
 * the first test, and all tests share that application state. The text replacement is first tested
 * alone on strings, then through real labels, where a property on the widget or an ancestor can
 * switch it off. An event counter shows that the rewriting, which itself sets a sheet, does not go
 * round in circles. The last tests compare painted pixels with the tokens.
 */
#include "kittest.h"

#include "kivoui/components.h"

#include <QDialog>
#include <QLabel>
#include <QtTest>

namespace {

// Counts the StyleChange events a widget receives.
class StyleChangeCounter : public QObject
{
public:
    int count = 0;
    // Only watches: returning false lets the event go on to the widget, so counting does not
    // change what is counted.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

// The dark theme: re-coloured tokens, stylesheets and inline sheets.
class TestThemeDark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(true); }

    void darkTokensAreApplied()
    {
        QVERIFY(kivo::isDarkTheme());
        QCOMPARE(kivo::theme::background, QColor(0x0B, 0x10, 0x16));
        // The switch track turns to the accent; the solid colours stay.
        QCOMPARE(kivo::theme::toggleOn, kivo::theme::accent);
        QCOMPARE(kivo::theme::accent, QColor(0x4C, 0xC2, 0xFF));
        QCOMPARE(kivo::theme::danger, QColor(0xE5, 0x26, 0x2B));
        // The same value that replaces #fff in sheets, so palette and stylesheet agree on the
        // colour of surfaces.
        QCOMPARE(QApplication::palette().color(QPalette::Base), QColor(0x14, 0x1B, 0x23));
    }

    void darkPairsAreDistinct()
    {
        const auto &pairs = kivo::darkColorPairs();
        // A fixed count, so adding or dropping a pair has to be done here as well.
        QCOMPARE(pairs.size(), 33);
        // Each light colour may appear once as a source; with two entries for it, the result would
        // depend on which one is met first.
        QSet<QString> light;
        for (const auto &pair : pairs) {
            QVERIFY(!light.contains(pair.first));
            light.insert(pair.first);
        }
    }

    // Only runs of exactly three or six hex digits are colours to replace, in upper or lower case.
    // #F3F5F8AA starts with a listed colour but has eight digits, so it stays whole, and an object
    // name after a hash is left alone too.
    void remap_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("six and three digits") << "background: #f3f5f8; color: #fff;"
                                              << "background: #0B1016; color: #141B23;";
        QTest::newRow("not in the list") << "border: 1px solid #abcdef;" << "border: 1px solid #abcdef;";
        QTest::newRow("eight digits") << "color: #F3F5F8AA;" << "color: #F3F5F8AA;";
        QTest::newRow("four digits") << "color: #FFFF;" << "color: #FFFF;";
        QTest::newRow("tooltip text token") << "color:#0F1720" << "color:#E8EDF3";
        QTest::newRow("selection colour") << "#CDEBFF" << "#16405C";
        QTest::newRow("accent stays") << "#4CC2FF #000000 #0A67A8" << "#4CC2FF #000000 #0A67A8";
        QTest::newRow("object names untouched") << "#kivoDialogHeader { }" << "#kivoDialogHeader { }";
        QTest::newRow("rgb untouched") << "rgb(255, 255, 255)" << "rgb(255, 255, 255)";
        QTest::newRow("text around kept") << "a #E6EAF0 b #e6eaf0 c" << "a #26303B b #26303B c";
        QTest::newRow("greys of inline sheets") << "#D4D4D4;#ECECEC" << "#3A4553;#222B36";
    }
    void remap()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(kivo::remapStyleSheet(in), out);
    }

    void globalSheetIsDark()
    {
        const QString sheet = qApp->styleSheet();
        QVERIFY(!sheet.isEmpty());
        // The light background must be gone from the whole sheet; a single leftover would show as
        // a bright patch.
        QVERIFY(!sheet.contains(QStringLiteral("#F3F5F8")));
        QVERIFY(sheet.contains(QStringLiteral("#0B1016")));
        // The marks on the light ink fill of checked indicators are dark.
        QVERIFY(sheet.contains(QStringLiteral(":/theme/check-dark.png")));
        QVERIFY(sheet.contains(QStringLiteral(":/theme/radio-dot-dark.png")));
    }

    void inlineSheetsAreRecoloured()
    {
        QLabel label;
        label.setStyleSheet(QStringLiteral("color: #0F1720;"));
        // The label is neither shown nor given a parent, so the recolouring has to happen within
        // setStyleSheet() itself.
        QCOMPARE(label.styleSheet(), QStringLiteral("color: #E8EDF3;"));
    }

    void keepColorsOnAncestorKeepsSheet()
    {
        QWidget parent;
        // Set before the label gets its sheet, because the sheet is rewritten at once and the
        // property is looked up at that moment.
        parent.setProperty("kivoKeepColors", true);
        auto *label = new QLabel(&parent);
        label->setStyleSheet(QStringLiteral("color: #0F1720;"));
        QCOMPARE(label->styleSheet(), QStringLiteral("color: #0F1720;"));
        QLabel own;
        own.setProperty("kivoKeepColors", true);
        own.setStyleSheet(QStringLiteral("color: #0F1720;"));
        QCOMPARE(own.styleSheet(), QStringLiteral("color: #0F1720;"));
    }

    void aDialogOverAKeepColorsWindowIsRecoloured()
    {
        QWidget window;
        window.setProperty("kivoKeepColors", true);
        // The dialog is a child of the window but a window of its own. The search for the property
        // must stop there, so the label inside is recoloured.
        QDialog dialog(&window);
        auto *label = new QLabel(&dialog);
        label->setStyleSheet(QStringLiteral("color: #0F1720;"));
        QCOMPARE(label->styleSheet(), QStringLiteral("color: #E8EDF3;"));
    }

    void darkSheetIsSetOnce()
    {
        QLabel label;
        StyleChangeCounter counter;
        label.installEventFilter(&counter);
        // This sheet is already dark, so there is nothing to replace and no second set: one event,
        // from this call alone.
        label.setStyleSheet(QStringLiteral("color: #E8EDF3;"));
        QCOMPARE(counter.count, 1);
        QCOMPARE(label.styleSheet(), QStringLiteral("color: #E8EDF3;"));

        QScopedPointer<QWidget> w(kittest::host(100, 100));
        auto *shown = new QLabel(w.data());
        w->show();
        shown->installEventFilter(&counter);
        // Showing and earlier calls do not belong to this part, so the count starts again just
        // before the sheet is set.
        counter.count = 0;
        shown->setStyleSheet(QStringLiteral("color: #0F1720;"));
        QCOMPARE(shown->styleSheet(), QStringLiteral("color: #E8EDF3;"));
        // One change from the owner, one from the re-colouring, no loop.
        QCOMPARE(counter.count, 2);
    }

    // Qt raises no StyleChange when a sheet changes again before the widget's
    // first polish; the light colours must not survive until it is shown.
    void sheetChangedBeforeFirstShowIsRecoloured()
    {
        QScopedPointer<QWidget> w(kittest::host(100, 100));
        auto *label = new QLabel(w.data());
        label->setStyleSheet(QStringLiteral("color: #5B6675;"));
        label->setStyleSheet(QStringLiteral("color: #0F1720;"));
        w->show();
        QCOMPARE(label->styleSheet(), QStringLiteral("color: #E8EDF3;"));
        // The sheet text could be right while the label still paints with the old colour, so the
        // colour resolved from it is checked as well.
        KIT_COMPARE_COLOR(label->palette().color(QPalette::WindowText), QColor(0xE8, 0xED, 0xF3));
    }

    void darkPixels()
    {
        QScopedPointer<QWidget> w(kittest::host(300, 200));
        auto *card = new kivo::Card(w.data(), 0);
        card->setGeometry(20, 20, 120, 80);
        auto *toggle = new kivo::Toggle(w.data());
        toggle->move(200, 20);
        toggle->setChecked(true);
        auto *segmented = new kivo::Segmented({QStringLiteral("A"), QStringLiteral("B")}, w.data());
        segmented->setGeometry(20, 120, 208, 52);
        w->show();
        // One grab serves all three samples, so they come from the same painted state.
        const QImage image = w->grab().toImage();
        // The card covers (20, 20) to (140, 100), so this is its centre, away from edge and
        // border.
        KIT_COMPARE_COLOR(image.pixelColor(80, 60), QColor(0x14, 0x1B, 0x23));
        // The toggle starts at x 200. Three pixels in lies on the left end of the track, which the
        // knob leaves free when it is on.
        KIT_COMPARE_COLOR(image.pixelColor(203, 30), kivo::theme::accent);
        // The selection plate is borderStrong in the dark theme.
        KIT_COMPARE_COLOR(image.pixelColor(20 + 10, 120 + 26), kivo::theme::borderStrong);
    }

    void dimOverlayIsStrongerInDark()
    {
        QScopedPointer<QWidget> window(kittest::host(200, 100));
        auto *overlay = new kivo::DimOverlay(window.data());
        overlay->setGeometry(window->rect());
        // Full opacity of the overlay does not mean a solid cover: it is the strongest dimming,
        // expected below as an even mix of background and shadow.
        overlay->setOpacity(1.0);
        window->show();
        KIT_COMPARE_COLOR(kittest::pixel(window.data(), 50, 50),
                          kittest::blend(kivo::theme::background, kivo::theme::shadow, 0.5));
    }
};

QTEST_MAIN(TestThemeDark)
#include "tst_theme_dark.moc"
