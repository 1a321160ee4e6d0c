/*
 * Checks the light theme from its resources up to painted pixels: fonts and images load, palette
 * and stylesheet reach the application, and buttons, labels and fields get their sizes and
 * colours. The theme is applied once before the first test, and the other tests read that shared
 * application state. Tests that write the theme choice remove the stored key again, while the
 * motion test leaves motion unreduced, which the animation test after it checks for. A small proxy
 * style plays a desktop that wants icons on dialog buttons, to compare with the kit's own style.
 */
#include "kittest.h"

#include "kivoui/components.h"
#include "kivoui/kivostyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

namespace {

// A desktop whose theme asks for stock icons on dialog buttons, as the Linux
// desktops' themes do.
class IconsWantedStyle : public QProxyStyle
{
public:
    // Fusion ships with Qt on every platform, so the base does not depend on the desktop the test
    // runs on. The proxy takes ownership of it.
    IconsWantedStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Only this hint is forced; the others go to the base style, so a difference in the result
        // can come from nothing else.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Returns how many of the two buttons carry an icon, from 0 to 2. The box only borrows the style,
// so the caller keeps it alive for the length of the call.
int iconsOnOkAndCancel(QStyle *style)
{
    QDialogButtonBox box;
    // Set before the buttons are made, so that they are created under this style's hint.
    box.setStyle(style);
    box.setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    int icons = 0;
    for (const QAbstractButton *b : box.buttons())
        icons += b->icon().isNull() ? 0 : 1;
    return icons;
}

} // namespace

// The light theme as applied at start-up: fonts, resources, palette,
// stylesheet, theme choice and motion settings.
class TestTheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }

    void fontsRegisterTheirFamilies_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::newRow("regular") << ":/fonts/Geist-Regular.ttf" << "Geist";
        // The medium and semibold files must register under the plain family name too, so that a
        // weight is enough to pick them.
        QTest::newRow("medium") << ":/fonts/Geist-Medium.ttf" << "Geist";
        QTest::newRow("semibold") << ":/fonts/Geist-SemiBold.ttf" << "Geist";
        QTest::newRow("mono") << ":/fonts/GeistMono-Regular.ttf" << "Geist Mono";
        QTest::newRow("mono medium") << ":/fonts/GeistMono-Medium.ttf" << "Geist Mono";
    }
    void fontsRegisterTheirFamilies()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        // Returns -1 when the file is missing or is not a usable font, which the next check turns
        // into a failure naming the path.
        const int id = QFontDatabase::addApplicationFont(file);
        QVERIFY2(id >= 0, qPrintable(file));
        // Asks for membership, not equality, because one font file may register several family
        // names.
        QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(family),
                 qPrintable(QFontDatabase::applicationFontFamilies(id).join(QLatin1Char(','))));
    }

    void fontsResolve()
    {
        // Sizes go in as pixels and come out as points at three quarters: 14 gives 10.5, and 13
        // below gives 9.75.
        const QFont ui = kivo::uiFont(14, 600);
        // QFontInfo names the font that was really matched. QFont::family() would only repeat the
        // request and hide a fallback.
        QCOMPARE(QFontInfo(ui).family(), QStringLiteral("Geist"));
        QCOMPARE(ui.pointSizeF(), 10.5);
        QCOMPARE(ui.weight(), QFont::Weight(600));
        QCOMPARE(ui.hintingPreference(), QFont::PreferNoHinting);
        const QFont mono = kivo::monoFont(13, 500);
        QCOMPARE(QFontInfo(mono).family(), QStringLiteral("Geist Mono"));
        QCOMPARE(mono.styleHint(), QFont::Monospace);
        QCOMPARE(mono.pointSizeF(), 9.75);
        QCOMPARE(QApplication::font().family(), QStringLiteral("Geist"));
        QCOMPARE(QApplication::font().pointSizeF(), 10.5);
    }

    void resourcesAreCompiledIn()
    {
        QVERIFY(QFile::exists(QStringLiteral(":/theme/kivo.qss")));
        // Each mark is needed at normal and at double size, since Qt looks for the @2x file on
        // dense screens. The two dark marks are checked here too, because they are compiled in
        // whichever theme runs.
        for (const char *image : {"chevron-down", "chevron-down-disabled", "chevron-up", "check", "radio-dot",
                                  "check-dark", "radio-dot-dark"}) {
            for (const char *suffix : {".png", "@2x.png"}) {
                const QString path = QStringLiteral(":/theme/%1%2").arg(QLatin1String(image), QLatin1String(suffix));
                // Loading the image also shows that it decodes, which a check for existence would
                // not.
                QVERIFY2(!QImage(path).isNull(), qPrintable(path));
            }
        }
    }

    void applicationLookIsSet()
    {
        QVERIFY(!kivo::isDarkTheme());
        QCOMPARE(QApplication::palette().color(QPalette::Window), kivo::theme::background);
        QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Text), kivo::theme::inkDisabled);
        const QString sheet = qApp->styleSheet();
        // A rule that exists only in the kit's sheet shows that it was really installed on the
        // application.
        QVERIFY(sheet.contains(QStringLiteral("QPushButton[primary=\"true\"]")));
        // The light sheet is used as written.
        QVERIFY(sheet.contains(QStringLiteral("#F3F5F8")));
        QVERIFY(sheet.contains(QStringLiteral(":/theme/check.png")));
    }

    void dialogButtonsCarryNoStockIcons()
    {
        auto *desktop = new IconsWantedStyle;
        QCOMPARE(iconsOnOkAndCancel(desktop), 2);
        kivo::KivoStyle kit(desktop);
        QCOMPARE(iconsOnOkAndCancel(&kit), 0);
        // The program runs on the kit's style, under the stylesheet's.
        QStyle *app = QApplication::style();
        // With an application stylesheet set, Qt wraps the style in an internal one. The cast then
        // fails on the outer object, and the kit's style is looked for among its children.
        QVERIFY(qobject_cast<kivo::KivoStyle *>(app) || app->findChild<kivo::KivoStyle *>());
        QCOMPARE(app->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    }

    // A variable that is set decides alone, even when its value is unknown: "night" with a stored
    // "dark" gives light. Only the exact lower-case "dark" counts in either place, so "Dark" gives
    // light as well.
    void themeChoice_data()
    {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("dark");
        QTest::newRow("nothing") << QByteArray() << QString() << false;
        QTest::newRow("setting dark") << QByteArray() << "dark" << true;
        QTest::newRow("setting light") << QByteArray() << "light" << false;
        QTest::newRow("setting other") << QByteArray() << "Dark" << false;
        QTest::newRow("env Dark beats setting") << QByteArray("Dark") << "dark" << false;
        QTest::newRow("env dark beats setting") << QByteArray("dark") << "light" << true;
        QTest::newRow("env junk") << QByteArray("night") << "dark" << false;
    }
    void themeChoice()
    {
        QFETCH(QByteArray, env);
        QFETCH(QString, stored);
        QFETCH(bool, dark);
        const QByteArray saved = qgetenv("ORNKIVO_THEME");
        // An empty value in a row means that the variable is not set at all, so that the stored
        // setting gets its turn.
        if (env.isEmpty())
            qunsetenv("ORNKIVO_THEME");
        else
            qputenv("ORNKIVO_THEME", env);
        {
            QSettings settings;
            // A null string means that the key must be absent, so it is removed instead of being
            // stored as empty text.
            if (stored.isNull())
                settings.remove(QStringLiteral("ui/theme"));
            else
                settings.setValue(QStringLiteral("ui/theme"), stored);
        }
        QCOMPARE(kivo::loadThemeChoice(), dark);
        qputenv("ORNKIVO_THEME", saved);
        QSettings().remove(QStringLiteral("ui/theme"));
    }

    void saveThemeChoiceStoresOnlyTheSetting()
    {
        kivo::saveThemeChoice(true);
        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("dark"));
        // Saving is meant for the next start: the theme already applied must not change under the
        // open widgets.
        QVERIFY(!kivo::isDarkTheme());
        kivo::saveThemeChoice(false);
        QCOMPARE(QSettings().value(QStringLiteral("ui/theme")).toString(), QStringLiteral("light"));
        QSettings().remove(QStringLiteral("ui/theme"));
    }

    void remapIsIdentityInLightTheme()
    {
        // Mixes colours that the dark theme replaces, in six and three digits, with one it does
        // not know. In the light theme even the known ones must come back unchanged.
        const QString sheet = QStringLiteral("QLabel { color: #0F1720; background: #fff; border: 1px solid #abcdef; }");
        QCOMPARE(kivo::remapStyleSheet(sheet), sheet);
        QCOMPARE(kivo::remapStyleSheet(QString()), QString());
    }

    void toneOutOfRangeIsNeutral()
    {
        // Values cast from outside the enum, above and below it, must fall back to the neutral
        // colours instead of reading past a table.
        QCOMPARE(kivo::toneText(kivo::Tone(7)), kivo::theme::inkSecondary);
        QCOMPARE(kivo::toneBackground(kivo::Tone(-1)), kivo::theme::neutralSoft);
        QCOMPARE(kivo::toneSolid(kivo::Tone(5)), kivo::theme::inkDisabled);
    }

    void colorNameIsLowerHex()
    {
        // The byte 0x0C must keep its leading zero, and the letters come out in lower case.
        QCOMPARE(kivo::colorName(QColor(0xAB, 0x0C, 0xEF)), QStringLiteral("#ab0cef"));
    }

    void motionSetting()
    {
        kivo::Motion *motion = kivo::Motion::instance();
        QCOMPARE(kivo::Motion::instance(), motion);
        QSignalSpy spy(motion, &kivo::Motion::reducedChanged);
        const bool initial = motion->isReduced();
        // The counts below assume a start from false; a true left in the settings would shift them
        // all.
        QVERIFY(!initial);
        // Setting the value it already has must do nothing: no signal, and no key written to the
        // settings.
        motion->setReduced(initial);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QSettings().contains(QStringLiteral("ui/reduceMotion")));

        motion->setReduced(true);
        QCOMPARE(spy.count(), 1);
        // The signal carries the new value as its first argument.
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(QSettings().value(QStringLiteral("ui/reduceMotion")).toBool(), true);
        motion->setReduced(false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(QSettings().value(QStringLiteral("ui/reduceMotion")).toBool(), false);
    }

    void animationsOffOnOffscreen()
    {
        // The rest holds only on this platform. Animations are off here although reduced motion is
        // not set, so the two conditions are told apart.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        QVERIFY(!kivo::Motion::instance()->isReduced());
        QVERIFY(!kivo::animationsEnabled());
        // With animations off, a duration becomes 0, so a change arrives at its end value at once.
        QCOMPARE(kivo::motionDuration(250), 0);
    }

    void easingCurve()
    {
        const QEasingCurve curve = kivo::kitEasing();
        QCOMPARE(curve.type(), QEasingCurve::BezierSpline);
        QCOMPARE(curve.valueForProgress(0.0), 0.0);
        QCOMPARE(curve.valueForProgress(1.0), 1.0);
        // A fast start that settles softly.
        QVERIFY(curve.valueForProgress(0.25) > 0.7);
        QVERIFY(curve.valueForProgress(0.5) < curve.valueForProgress(0.75));
    }

    void repolishReevaluatesRoles()
    {
        // A null widget is accepted and ignored, so callers need no check of their own.
        kivo::setPropertyAndRepolish(nullptr, "role", QStringLiteral("title")); // no crash
        QScopedPointer<QWidget> w(kittest::host(300, 100));
        auto *label = kivo::makeLabel(QStringLiteral("Text"), nullptr, w.data());
        w->show();
        const qreal before = label->font().pointSizeF();
        // Qt does not evaluate property selectors again when a property changes after polishing.
        // Without the repolish the label would have the role but keep its old font size.
        kivo::setPropertyAndRepolish(label, "role", QStringLiteral("title"));
        QCOMPARE(label->property("role").toString(), QStringLiteral("title"));
        QCOMPARE(label->font().pointSizeF(), 21.0);
        QVERIFY(label->font().pointSizeF() != before);
    }

    // Sizes the stylesheet promises for standard widgets.
    void stylesheetSizes()
    {
        QScopedPointer<QWidget> w(kittest::host(600, 400));
        auto *plain = kivo::makeButton(QStringLiteral("Button"), false, w.data());
        auto *big = kivo::makeButton(QStringLiteral("Big"), true, w.data());
        // The properties are set before the window is shown, so that the sheet's selectors already
        // match when the widgets are first polished.
        big->setProperty("big", true);
        auto *small = kivo::makeButton(QStringLiteral("Small"), false, w.data());
        small->setProperty("small", true);
        auto *round = new QPushButton(w.data());
        round->setProperty("iconRound", true);
        auto *edit = new QLineEdit(w.data());
        auto *combo = new QComboBox(w.data());
        auto *chip = kivo::makeLabel(QStringLiteral("chip"), "chip", w.data());
        // Showing polishes the children, and only then do their size hints include the sheet's
        // padding and heights.
        w->show();
        QCOMPARE(plain->sizeHint().height(), 34);
        QCOMPARE(big->sizeHint().height(), 50);
        QCOMPARE(small->sizeHint().height(), 28);
        QCOMPARE(round->sizeHint(), QSize(32, 32));
        QCOMPARE(edit->sizeHint().height(), 36);
        QCOMPARE(combo->sizeHint().height(), 36);
        QCOMPARE(chip->sizeHint().height(), 28);
    }

    void primaryButtonPixels()
    {
        QScopedPointer<QWidget> w(kittest::host(300, 120));
        auto *primary = kivo::makeButton(QStringLiteral("Go"), true, w.data());
        primary->setGeometry(10, 10, 120, 40);
        auto *tx = new kivo::TxButton(w.data());
        tx->setGeometry(10, 60, 200, 50);
        tx->setState(kivo::TxButton::Go);
        w->show();
        // The button covers x 10 to 130 and y 10 to 50. The sample at (70, 14) is halfway across
        // but only 4 pixels below the top edge, so it meets the fill and not a centred caption.
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 60, 10 + 4), kivo::theme::ink);
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 100, 60 + 4), QColor(18, 166, 106));
        // The new state must show in the next grab without the window being shown again.
        tx->setState(kivo::TxButton::Stop);
        KIT_COMPARE_COLOR(kittest::pixel(w.data(), 10 + 100, 60 + 4), QColor(229, 38, 43));
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
