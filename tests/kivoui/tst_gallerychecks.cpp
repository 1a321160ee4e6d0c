/*
 * Runs gallerycheck::isFlat, textOverflows and squeezedWidgets against images and small widget
 * trees whose faults are known beforehand. In the table-driven tests a row picks a kind of widget
 * and a size, and says whether a finding is due. The widget is built on a host from kittest, the
 * window is shown and waited for, and only then is the tree checked, because textOverflows leaves
 * hidden widgets out. A finding must point at the widget at fault, and a row without a fault must
 * give an empty list.
 */
#include "gallerychecks.h"
#include "kittest.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtTest>

// The gallery's own checks: each must fail on the fault it is there for, and
// stay quiet on a widget that shows its text whole.
class TestGalleryChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { kittest::applyThemeOnce(false); }

    void flatImages()
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(kivo::theme::background);
        QVERIFY(gallerycheck::isFlat(image));
        QVERIFY(gallerycheck::isFlat(QImage()));
        // The last pixel of the last row: one odd pixel among 1200 must be enough, so a check that
        // only samples the image fails here.
        image.setPixelColor(39, 29, kivo::theme::ink);
        QVERIFY(!gallerycheck::isFlat(image));
        image.fill(Qt::transparent);
        QVERIFY(gallerycheck::isFlat(image));
        // A grab of a widget that draws nothing is flat too.
        QScopedPointer<QWidget> w(kittest::host(60, 40));
        QVERIFY(gallerycheck::isFlat(w->grab().toImage()));
    }

    void textWiderThanItsWidget_data()
    {
        QTest::addColumn<QString>("kind");
        // The width of the widget itself; the host is made 20 px wider.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("label, room to spare") << "label" << 400 << false;
        QTest::newRow("label, too narrow") << "label" << 40 << true;
        QTest::newRow("wrapping label, words fit") << "wrapping" << 120 << false;
        QTest::newRow("wrapping label, a word does not") << "wrapping" << 30 << true;
        QTest::newRow("button, room to spare") << "button" << 300 << false;
        QTest::newRow("button, too narrow") << "button" << 40 << true;
        QTest::newRow("busy button, spinner and text fit") << "busy" << 300 << false;
        QTest::newRow("combo, room to spare") << "combo" << 300 << false;
        QTest::newRow("combo, too narrow") << "combo" << 50 << true;
        QTest::newRow("check box, too narrow") << "check" << 40 << true;
    }

    void textWiderThanItsWidget()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(bool, cut);
        // The widget starts at x = 10, so a width of 40 gives a 60 px host with 10 px free on
        // either side. The host never clips it, and a finding can come only from the widget's own
        // width.
        QScopedPointer<QWidget> w(kittest::host(width + 20, 60));
        const QString text = QStringLiteral("Steering and force feedback");
        QWidget *shown = nullptr;
        if (kind == QLatin1String("label") || kind == QLatin1String("wrapping")) {
            auto *label = new QLabel(text, w.data());
            label->setWordWrap(kind == QLatin1String("wrapping"));
            shown = label;
        } else if (kind == QLatin1String("button")) {
            shown = new QPushButton(text, w.data());
        } else if (kind == QLatin1String("busy")) {
            auto *busy = new kivo::BusyButton(QStringLiteral("Refresh ports"), w.data());
            busy->setBusy(true, QStringLiteral("Scanning"));
            shown = busy;
        } else if (kind == QLatin1String("combo")) {
            auto *combo = new QComboBox(w.data());
            combo->addItem(text);
            shown = combo;
        } else {
            shown = new QCheckBox(text, w.data());
        }
        shown->setGeometry(10, 10, width, 40);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        const QList<gallerycheck::Overflow> found = gallerycheck::textOverflows(w.data());
        // The host is searched as a whole, so a count of one also shows that neither the host nor
        // a second entry for the same widget is reported.
        QCOMPARE(found.size(), cut ? 1 : 0);
        if (cut) {
            QCOMPARE(found.first().widget, shown);
            QVERIFY(found.first().textWidth > found.first().room);
            QVERIFY(found.first().describe().contains(found.first().text));
        }
    }

    // The busy button needs room for the spinner beside its text: a width
    // that holds the text alone is not enough.
    void busyButtonCountsItsSpinner()
    {
        QScopedPointer<QWidget> w(kittest::host(400, 60));
        auto *busy = new kivo::BusyButton(QStringLiteral("Scanning"), w.data());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        // initFrom copies the button's present rectangle into the option, so this width and the
        // 300 in the padding sum must stay the same number.
        busy->resize(300, 40);
        QStyleOptionButton option;
        option.initFrom(busy);
        option.text = busy->text();
        // What the style keeps back on both sides. If the contents come out 280 px wide, the
        // padding is 20, and a 60 px text then gets an 80 px button with nothing to spare.
        const int padding = 300 - busy->style()->subElementRect(QStyle::SE_PushButtonContents, &option, busy).width();
        // Exactly the text's width inside the button's padding.
        const int width = busy->fontMetrics().horizontalAdvance(busy->text()) + padding;
        busy->resize(width, 40);
        QVERIFY(gallerycheck::textOverflows(w.data()).isEmpty());
        busy->setBusy(true);
        // Sets the width again, so that both checks see the same button width whatever setBusy
        // does to the size.
        busy->resize(width, 40);
        QCOMPARE(gallerycheck::textOverflows(w.data()).size(), 1);
    }

    // A layout that gives a widget less height than it needs lays it over
    // its neighbours: a wrapping label below its height for its width, a
    // one-line label below its minimum.
    void widgetsLaidOutTooLow_data()
    {
        QTest::addColumn<QString>("kind");
        // The height of the window, which the label under test shares with a second label below
        // it.
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("squeezed");
        QTest::newRow("wrapping label, room to spare") << "wrapping" << 400 << false;
        QTest::newRow("wrapping label, too low") << "wrapping" << 60 << true;
        QTest::newRow("one-line label, room to spare") << "plain" << 400 << false;
        QTest::newRow("one-line label, too low") << "plain" << 8 << true;
    }

    void widgetsLaidOutTooLow()
    {
        QFETCH(QString, kind);
        QFETCH(int, height);
        QFETCH(bool, squeezed);
        QScopedPointer<QWidget> w(kittest::host(160, height));
        auto *layout = new QVBoxLayout(w.data());
        layout->setContentsMargins(0, 0, 0, 0);
        // With the default constraint the layout raises the window's minimum size to its own, and
        // the rows of 8 and 60 px could not squeeze anything.
        layout->setSizeConstraint(QLayout::SetNoConstraint); // a window allowed below its content
        QWidget *shown = nullptr;
        if (kind == QLatin1String("wrapping")) {
            auto *label = new QLabel(QStringLiteral("A hint of many words that wraps onto several lines in a narrow "
                                                    "window, and then some more words."),
                                     w.data());
            label->setWordWrap(true);
            shown = label;
        } else {
            shown = new QLabel(QStringLiteral("Enable OSD"), w.data());
        }
        layout->addWidget(shown);
        layout->addWidget(new QLabel(QStringLiteral("Below"), w.data()));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        // Showing a window may change its size, so the row's height is set once more. The posted
        // layout requests then run before the geometry is checked.
        w->resize(160, height);
        QApplication::processEvents();
        const QList<gallerycheck::Squeeze> found = gallerycheck::squeezedWidgets(w.data());
        // The label below can be squeezed as well, so the finding is looked up by its widget and
        // not by its place in the list.
        const auto of = std::find_if(found.begin(), found.end(),
                                     [shown](const gallerycheck::Squeeze &q) { return q.widget == shown; });
        QCOMPARE(of != found.end(), squeezed);
        // QCOMPARE above leaves the function when it fails, so here the iterator points at a real
        // entry and may be followed.
        if (squeezed) {
            QVERIFY(of->height < of->needed);
            QVERIFY(of->describe().contains(QStringLiteral("needs")));
        }
        if (!squeezed)
            QVERIFY(found.isEmpty());
    }

    void hiddenWidgetsAreNotChecked()
    {
        QScopedPointer<QWidget> w(kittest::host(100, 60));
        auto *label = new QLabel(QStringLiteral("A text far wider than its label"), w.data());
        label->setGeometry(10, 10, 20, 20);
        // At 20 px the label would count as cut if it were visible. Hidden explicitly, it stays
        // hidden when the host is shown.
        label->hide();
        w->show();
        QVERIFY(gallerycheck::textOverflows(w.data()).isEmpty());
    }
};

QTEST_MAIN(TestGalleryChecks)
#include "tst_gallerychecks.moc"
